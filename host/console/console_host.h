// The console host: the dialogue services of the host-service seam, answered
// from the command line and the terminal, and what it saw of each run.
#pragma once

#include <string>

#include "common/host_common.h"
#include "console/console_options.h"

// How one run of the module's command ended, as the host saw it.
enum class RunOutcome {
    completed,    // the completion message was shown
    interrupted,  // Ctrl-C or SIGTERM: the pieces so far are complete
    failed,       // input not opened, a piece refused or not writable, or cancelled
};

// Sets the answers the host gives for this call of the program.
// `interactive`: prompts and questions may be asked on the terminal.
// `show_progress`: the status bar is drawn as a progress line on stderr.
void configure_console_host(const ConsoleOptions& options, bool interactive, bool show_progress);

// How the host writes the pieces of each run: with a writer thread, synced,
// limited in size as the options say, its notices on stderr.
const PieceSettings& console_piece_settings();

// Makes Ctrl-C, SIGTERM and SIGHUP (on Windows Ctrl-C and Ctrl-Break)
// press the Escape key that the module polls. The handlers stay installed: a further signal changes nothing.
void install_interrupt_handlers();

// True once an interrupt signal arrived.
bool interrupt_requested();

// Prepares one run of the command. `input` is the file the file prompt is
// answered with; null asks for it on the terminal.
void begin_console_run(const std::string* input);

// How the run begun last ended.
RunOutcome end_console_run();

// True when the last run stopped at a piece: its overwrite was refused, or
// it could not be created, written or put in place.
bool console_run_stopped_at_piece();

// True once the user answered an overwrite question with "q": no further
// input is split.
bool console_quit_answered();

// The size in KB the last run split at; 0 when it ended before the size was set.
double console_run_size_kb();

// The file the last run's file prompt was answered with (empty before any).
const std::string& console_chosen_input();
