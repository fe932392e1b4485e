// Talking to the user at a terminal: answers read line by line, and the
// progress line that stands for the status bar.
#pragma once

#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <string>

bool stdin_is_terminal();
bool stderr_is_terminal();

// Shows `prompt` on stderr and reads one line from the terminal on stdin
// into `answer`, with line editing (on POSIX systems the answers given
// before as history and Tab completing file names; on Windows the
// console's own). Returns false when the input ended (Ctrl-D on
// an empty line), or when `interrupted` became nonzero while waiting.
bool read_answer(const std::string& prompt, std::string& answer,
                 const volatile std::sig_atomic_t& interrupted);

// The path a user means by `answer`: without the blanks around it and the
// quotes a terminal puts around a dragged-in path, a leading ~ or ~user
// replaced by that home folder where the system has one (not on Windows).
std::string path_from_answer(std::string answer);

// Writes `text` to stderr at once.
void write_stderr(const std::string& text);

// Writes `text` and a line end to stderr, prefixed with the program's name.
void print_error(const std::string& text);

// A one-line progress display on stderr, redrawn in place: the current piece,
// the share of the input read and the rate. Draws nothing when disabled.
class ProgressLine {
public:
    explicit ProgressLine(bool enabled = false) : enabled_(enabled) {}

    void enable(bool enabled) { enabled_ = enabled; }
    bool enabled() const { return enabled_; }
    // A run begins: the rate is measured from now.
    void begin_timing();
    // The piece being written changed.
    void set_piece(const char* path);
    // Redraws when the last drawing is at least a tenth of a second old.
    void tick();
    // Shows a step of other long work in the same way (a check after the
    // split): `step`, the share `done` of `total` bytes (none when `total`
    // is 0) and the rate since the step began; redrawn as tick() does.
    void show_step(const char* step, std::uint64_t done, std::uint64_t total);
    // Removes the line, so that other output starts on a clean line.
    void wipe();

private:
    void draw(std::chrono::steady_clock::time_point now);
    // Appends "  NN%  R MB/s" for `done` of `total` bytes since `since`.
    static void append_figures(std::string& figures, std::uint64_t done, std::uint64_t total,
                               std::chrono::steady_clock::duration since);
    // Draws `label` and `figures` over the line shown before.
    void show(const std::string& label, const std::string& figures);

    bool enabled_ = false;
    std::string piece_;
    std::string step_;  // of show_step
    std::string line_;
    std::size_t shown_width_ = 0;
    std::chrono::steady_clock::time_point started_{};
    std::chrono::steady_clock::time_point drawn_{};
};
