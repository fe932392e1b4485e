#include "console/console_host.h"

#include <algorithm>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <exception>
#include <string_view>

#include "common/host_common.h"
#include "common/platform.h"
#include "inspect/input_check.h"
#include "inspect/output_file.h"
#include "inspect/piece_clash.h"
#include "seam/host_services.h"
#include "seam/record_format.h"
#include "terminal/terminal.h"

double tol = k_default_tolerance;

namespace {

constexpr std::int16_t k_escape_key = 27;
// KeyPress comes after every record; the clock is read every this many calls.
constexpr unsigned k_polls_per_clock_check = 1024;

volatile std::sig_atomic_t interrupt_flag = 0;

// What the host answers with, set once per call of the program.
struct HostSettings {
    OverwritePolicy overwrite = OverwritePolicy::ask;
    bool interactive = false;
    bool quiet = false;
    bool size_given = false;
    double size_kb = 0.0;
    double max_size_kb = 0.0;  // --max-size; 0: none
    std::string report_path;   // --report and --preview: never an input
    std::string preview_path;
    PieceNaming naming;  // how the pieces are named (--from, --digits, --separator)
    double size_below_max_kb = 0.0;  // without --size, the size --max-size sets; 0: none
    PieceSettings pieces;            // how the pieces of each run are written
};

// What the host saw of the current run.
struct RunRecord {
    const std::string* input = nullptr;
    bool completion_next = false;  // write_int came: the next message is the completion
    bool completed = false;
    bool stopped_at_piece = false;  // an overwrite refused, or a piece error shown
    bool overwrite_all = false;     // answered "a": every later question of the run is yes
    double size_kb = 0.0;           // the size the run splits at; 0 before it is known
};

HostSettings settings;
RunRecord run;
ProgressLine progress;
unsigned polls = 0;
bool quit_answered = false;
std::string working_directory;
std::string chosen_path;

// A number as the user would write it: twelve significant digits hide the
// last-place error of a size turned from KB to bytes and back.
std::string number_text(double value) {
    char digits[64];
    const std::to_chars_result end =
        std::to_chars(digits, digits + sizeof digits, value, std::chars_format::general, 12);
    std::string text(digits, end.ptr);
    // 1e+35 reads better as 1e35.
    const std::size_t exponent = text.find("e+");
    if (exponent != std::string::npos) text.erase(exponent + 1, 1);
    return text;
}

// An answer to the overwrite question; `unknown` is asked again.
enum class OverwriteAnswer { yes, no, all, quit, unknown };

OverwriteAnswer overwrite_answer(std::string_view answer) {
    while (!answer.empty() && (answer.front() == ' ' || answer.front() == '\t')) answer.remove_prefix(1);
    while (!answer.empty() && (answer.back() == ' ' || answer.back() == '\t')) answer.remove_suffix(1);
    // Enter answers no, the default the question shows.
    if (answer.empty()) return OverwriteAnswer::no;
    std::string word(answer);
    for (char& c : word) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    if (word == "y" || word == "yes") return OverwriteAnswer::yes;
    if (word == "n" || word == "no") return OverwriteAnswer::no;
    if (word == "a" || word == "all") return OverwriteAnswer::all;
    if (word == "q" || word == "quit") return OverwriteAnswer::quit;
    return OverwriteAnswer::unknown;
}

// Asks on the terminal for a size between `lower` and `upper`, offering
// `*value`; asks again after an answer that is not one.
bool ask_size(const char* prompt, double lower, double upper, double* value) {
    const std::string question = std::string(prompt) + "[" + number_text(*value) + "]: ";
    std::string answer;
    for (;;) {
        if (!read_answer(question, answer, interrupt_flag)) return false;
        if (answer.find_first_not_of(" \t") == std::string::npos) return true;
        const std::size_t first = answer.find_first_not_of(" \t");
        const std::size_t last = answer.find_last_not_of(" \t");
        double entered = 0.0;
        if (parse_finite_number(answer.substr(first, last - first + 1), entered) &&
            entered >= lower && entered <= upper) {
            *value = entered;
            return true;
        }
        print_error("enter a number from " + number_text(lower) + " to " + number_text(upper) +
                    ", or just Enter to keep " + number_text(*value));
    }
}

// What the file services did on their own, on stderr.
void print_notice(const std::string& text) {
    try {
        progress.wipe();
        print_error(text);
    } catch (const std::exception&) {
    }
}

// True when `path` names a file the run can read; otherwise says why.
bool readable_input(const std::string& path) {
    HostInput* const input = fopen_input(path.c_str());
    if (input == nullptr) {
        const std::string reason = host_take_input_error();
        print_error(reason.empty() ? "cannot open " + path : reason);
        return false;
    }
    fclose_input(input);
    return true;
}

// True unless `path` is plainly no toolpath (empty, or its first line is no
// record code); then says why. Nothing is written for such an input.
bool toolpath_input(const std::string& path) {
    const std::string refusal = toolpath_refusal(path);
    if (refusal.empty()) return true;
    print_error(refusal);
    return false;
}

// True unless the pieces of `path` would be named as those of another
// program in the piece folder; then says so. An input given on the command
// line is judged before any run (main.cpp), one answered at the prompt here.
bool pieces_kept_apart(const std::string& path) {
    const PieceSetClash clash = find_piece_set_clashes({path}, settings.naming).front();
    if (clash.other.empty()) return true;
    print_error(piece_set_clash_text(path, clash, settings.naming));
    return false;
}

// Asks on the terminal for the file to split, offering `offered`, until the
// answer names a readable file; the answer goes to chosen_path. False when
// the user cancelled (Ctrl-D) or pressed Ctrl-C.
bool ask_input_file(const char* offered) {
    const std::string question = std::string("Toolpath file to split [") + offered + "]: ";
    for (;;) {
        std::string answer;
        if (!read_answer(question, answer, interrupt_flag)) {
            chosen_path.clear();
            // Ctrl-C is told once the run has ended.
            if (interrupt_flag == 0) print_error("cancelled");
            return false;
        }
        const std::string path = path_from_answer(answer);
        chosen_path = path.empty() ? std::string(offered) : path;
        const std::string output = input_names_an_output(chosen_path, settings.report_path, settings.preview_path);
        if (!output.empty()) {
            print_error(output);
            continue;
        }
        if (readable_input(chosen_path) && toolpath_input(chosen_path) && pieces_kept_apart(chosen_path)) {
            return true;
        }
    }
}

}  // namespace

void configure_console_host(const ConsoleOptions& options, bool interactive, bool show_progress) {
    settings.overwrite = options.overwrite;
    settings.interactive = interactive;
    settings.quiet = options.quiet;
    settings.size_given = options.size_kb.has_value();
    settings.size_kb = options.size_kb.value_or(0.0);
    settings.max_size_kb = options.max_size_kb.value_or(0.0);
    settings.report_path = options.report_path;
    settings.preview_path = options.preview_path;
    settings.naming.from_line = options.from_line;
    settings.naming.digits = options.piece_digits;
    settings.naming.separator = options.piece_separator;
    settings.size_below_max_kb = options.size_below_max_kb.value_or(0.0);
    tol = options.tolerance;
    const unsigned threads = options.threads != 0 ? options.threads : usable_processors();
    settings.pieces = PieceSettings{};
    settings.pieces.threads = threads;
    settings.pieces.sync = options.sync;
    settings.pieces.size_limit = max_piece_bytes(options);
    settings.pieces.notice = print_notice;
    progress.enable(show_progress);
    host_set_threads(threads);
}

const PieceSettings& console_piece_settings() { return settings.pieces; }

void install_interrupt_handlers() { catch_interrupts(&interrupt_flag); }

bool interrupt_requested() { return interrupt_flag != 0; }

// Says why a piece file failed, when the file services know it.
void print_piece_error() {
    const std::string error = host_take_piece_error();
    if (error.empty()) return;
    run.stopped_at_piece = true;
    print_error(error);
}

void begin_console_run(const std::string* input) {
    host_take_piece_error();
    host_take_input_error();
    run = RunRecord{};
    run.input = input;
}

const std::string& console_chosen_input() { return chosen_path; }

bool console_run_stopped_at_piece() { return run.stopped_at_piece; }

bool console_quit_answered() { return quit_answered; }

double console_run_size_kb() { return run.size_kb; }

RunOutcome end_console_run() {
    progress.wipe();
    // Every piece is in place or given up by now. A completed run has no
    // piece error; should the writer thread report one after all, it fails.
    const std::string error = host_take_piece_error();
    if (!error.empty()) print_error(error);
    // Ctrl-C ends a run however it stops: at a prompt, at a question, or
    // after the current record.
    if (interrupt_flag != 0) return RunOutcome::interrupted;
    return run.completed && error.empty() ? RunOutcome::completed : RunOutcome::failed;
}

// --- The dialogue services.

extern "C" const char* current_dir(void) {
    try {
        working_directory = host_working_directory();
    } catch (const std::exception&) {
        working_directory.clear();
    }
    return working_directory.c_str();
}

extern "C" void UpdateStatusBarText(const char* text) {
    // The text names the current piece after a fixed lead-in.
    try {
        const std::string_view status(text);
        const std::size_t path = status.find(" = ");
        progress.set_piece(path == std::string_view::npos ? text : text + path + 3);
    } catch (const std::exception&) {
    }
}

namespace {

// Answers the Escape key: the run stops after the current record. Kept out
// of line, so that the poll after every record sets up no stack frame.
#if defined(__GNUC__)
__attribute__((noinline))
#endif
unsigned char answer_escape() {
    host_pieces_run_ends();
    return 1;
}

}  // namespace

extern "C" unsigned char KeyPress(std::int16_t key) {
    if (key != k_escape_key) return 0;
    if (++polls % k_polls_per_clock_check == 0) progress.tick();
    if (interrupt_flag == 0) return 0;
    return answer_escape();
}

extern "C" unsigned char PromptForFileToOpen(const char* offered, const char*, const char*, int,
                                             int, void*, void*, const char** chosen) {
    try {
        if (run.input != nullptr) {
            chosen_path = *run.input;
            // Refused before the module opens it: no piece, no question.
            if (!toolpath_input(chosen_path)) return 0;
        } else {
            if (!settings.interactive) return 0;
            progress.wipe();
            if (!ask_input_file(offered)) return 0;
        }
        *chosen = chosen_path.c_str();
        return 1;
    } catch (const std::exception&) {
        return 0;
    }
}

extern "C" void get_b_real(const char* prompt, double lower, double upper, double* value,
                           unsigned char* ok) {
    *ok = 0;
    try {
        if (settings.size_given) {
            *value = settings.size_kb;
            run.size_kb = *value;
            *ok = 1;
            return;
        }
        // The size --max-size sets is the first one used or offered; later
        // inputs are offered the last size, as without it.
        if (settings.size_below_max_kb > 0.0) {
            *value = settings.size_below_max_kb;
            settings.size_below_max_kb = 0.0;
        }
        if (settings.interactive) {
            progress.wipe();
            // Above --max-size every piece would be refused.
            const double highest =
                settings.max_size_kb > 0.0 && settings.max_size_kb < upper ? settings.max_size_kb : upper;
            if (!ask_size(prompt, lower, highest, value)) {
                if (interrupt_flag == 0) print_error("cancelled");
                return;
            }
        }
        run.size_kb = *value;
        *ok = 1;
    } catch (const std::exception&) {
        *ok = 0;
    }
}

extern "C" void message_box_ok(const char* text, const char*, std::int16_t, void*) {
    progress.wipe();
    if (run.completion_next) {
        // The completion message: the run's result, on stdout.
        run.completion_next = false;
        run.completed = true;
        if (!settings.quiet) {
            host_write_stdout(std::string(text) + "\n");
        }
        return;
    }
    try {
        print_piece_error();
        print_error(text);
        // The module names the input it could not open; the system says why.
        const std::string input_error = host_take_input_error();
        if (!input_error.empty()) print_error(input_error);
    } catch (const std::exception&) {
    }
}

extern "C" unsigned char message_box_yes_no(const char* question, const char*, std::int16_t,
                                            void*) {
    try {
        switch (settings.overwrite) {
            case OverwritePolicy::always: return 1;
            case OverwritePolicy::never:
                run.stopped_at_piece = true;
                progress.wipe();
                print_error(std::string(question) + " no (--no-clobber)");
                return 0;
            case OverwritePolicy::ask: break;
        }
        progress.wipe();
        if (!settings.interactive) {
            run.stopped_at_piece = true;
            print_error(std::string(question) + " no (no terminal to ask; --yes overwrites)");
            return 0;
        }
        if (run.overwrite_all) return 1;
        std::string answer;
        OverwriteAnswer answered = OverwriteAnswer::unknown;
        while (answered == OverwriteAnswer::unknown) {
            // Ctrl-D or Ctrl-C: the file is not replaced.
            if (!read_answer(std::string(question) + " [y/N/a/q] ", answer, interrupt_flag)) {
                answered = OverwriteAnswer::no;
                break;
            }
            answered = overwrite_answer(answer);
            if (answered == OverwriteAnswer::unknown) {
                print_error("answer y (yes), n (no, as Enter), a (all) or q (quit)");
            }
        }
        switch (answered) {
            case OverwriteAnswer::all: run.overwrite_all = true; return 1;
            case OverwriteAnswer::yes: return 1;
            case OverwriteAnswer::quit: quit_answered = true; break;
            case OverwriteAnswer::no:
            case OverwriteAnswer::unknown: break;
        }
        run.stopped_at_piece = true;
        return 0;
    } catch (const std::exception&) {
        return 0;
    }
}

extern "C" void cleartextall(void) {
    // A console keeps what it printed; a new run restarts the progress count.
    polls = 0;
    progress.begin_timing();
}

extern "C" void write_int(std::int32_t, std::int16_t) {
    // The count comes again in the completion message that follows at once.
    run.completion_next = true;
}
