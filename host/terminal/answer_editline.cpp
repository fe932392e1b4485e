// Answers read on a POSIX terminal with libedit's line editing: the
// answers given before as history, Tab completing file names.
#include <cerrno>
#include <cstdlib>
#include <poll.h>
#include <unistd.h>

#include <editline/readline.h>

#include "terminal/terminal.h"

namespace {

// How long a prompt waits for a key before it looks for Ctrl-C again.
constexpr int k_answer_poll_ms = 100;

// What the line editor handed over for the question being asked.
struct AnswerState {
    bool done = false;
    bool given = false;  // false: the input ended (Ctrl-D on an empty line)
    std::string line;
};

AnswerState answer_state;

extern "C" void take_line(char* line) {
    answer_state.done = true;
    answer_state.given = line != nullptr;
    if (line != nullptr) {
        answer_state.line = line;
        std::free(line);
    }
    // One line per question: the terminal is given back until the next one.
    rl_callback_handler_remove();
}

// The line editor reads the terminal on stdin and draws on stderr, beside
// the other messages; the program's own handlers take the signals, so that
// Ctrl-C ends the wait as it ends a run. Tab completes file names.
void prepare_line_editor() {
    static bool prepared = false;
    if (prepared) return;
    prepared = true;
    rl_instream = stdin;
    rl_outstream = stderr;
    rl_catch_signals = 0;
    rl_readline_name = "tqxsplit";
    using_history();
}

}  // namespace

bool read_answer(const std::string& prompt, std::string& answer,
                 const volatile std::sig_atomic_t& interrupted) {
    prepare_line_editor();
    answer_state = AnswerState{};
    rl_callback_handler_install(prompt.c_str(), take_line);
    for (;;) {
        if (interrupted != 0) {
            rl_callback_handler_remove();
            write_stderr("\n");
            return false;
        }
        // poll is never restarted after a signal, so Ctrl-C ends the wait;
        // the signal may be taken by another thread (the input's reader),
        // so the wait also ends now and then to look at the flag.
        pollfd ready{STDIN_FILENO, POLLIN, 0};
        const int polled = poll(&ready, 1, k_answer_poll_ms);
        if (polled == 0) continue;
        if (polled < 0) {
            if (errno == EINTR) continue;
            rl_callback_handler_remove();
            return false;
        }
        rl_callback_read_char();
        if (answer_state.done) break;
    }
    if (!answer_state.given) {
        // The input ended on the prompt's line: what follows starts on a line of its own.
        write_stderr("\n");
        return false;
    }
    answer = answer_state.line;
    if (answer.find_first_not_of(" \t") != std::string::npos) add_history(answer.c_str());
    return true;
}
