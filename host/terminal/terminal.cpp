/*
 * Writes messages to stderr, turns a typed answer into a path and keeps a one-row progress
 * display. Piece progress goes from set_piece or tick through draw, which takes its byte counts
 * from the open input; show_step brings its own counts. Both end in show, which needs shown_width_
 * from the last drawing to cover old text. They also share started_, so begin_timing has to be
 * called again when a run follows a show_step.
 */
#include "terminal/terminal.h"

#include <charconv>
#include <cstdio>

#include "common/host_common.h"
#include "common/platform.h"

namespace {

constexpr auto k_redraw_interval = std::chrono::milliseconds(100);
constexpr std::size_t k_default_width = 80;

void append_fixed(std::string& text, double value, int decimals) {
    char digits[64];
    const std::to_chars_result end =
        std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, decimals);
    if (end.ec == std::errc{}) text.append(digits, end.ptr);
}

std::size_t terminal_width() {
    const std::size_t columns = terminal_columns(2);
    return columns > 0 ? columns : k_default_width;
}

}  // namespace

void write_stderr(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

bool stdin_is_terminal() { return is_terminal(0); }

bool stderr_is_terminal() { return is_terminal(2); }

// The blanks go first, then one pair of matching quotes, then the tilde, so a ~ inside quotes is
// replaced too.
std::string path_from_answer(std::string answer) {
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!answer.empty() && blank(answer.back())) answer.pop_back();
    std::size_t first = 0;
    while (first < answer.size() && blank(answer[first])) ++first;
    answer.erase(0, first);
    // A path dragged onto a terminal comes quoted when it holds blanks.
    if (answer.size() >= 2 && (answer.front() == '\'' || answer.front() == '"') &&
        answer.back() == answer.front()) {
        answer = answer.substr(1, answer.size() - 2);
    }
    if (answer.empty() || answer.front() != '~') return answer;
    const std::size_t slash = answer.find('/');
    // For ~ann/x the slash is at 4 and the name is the 3 characters ann; ~ and ~/x ask with an
    // empty name.
    const std::string home = home_folder(answer.substr(1, slash == std::string::npos ? std::string::npos : slash - 1));
    // An unknown user leaves the name as typed, as a shell does.
    if (home.empty()) return answer;
    return home + (slash == std::string::npos ? std::string() : answer.substr(slash));
}

void print_error(const std::string& text) { write_stderr("tqxsplit: " + text + "\n"); }

void ProgressLine::begin_timing() {
    started_ = std::chrono::steady_clock::now();
    drawn_ = {};
}

void ProgressLine::set_piece(const char* path) {
    if (!enabled_) return;
    // Kept even when tick finds it too early to draw, so the next redraw shows the new name.
    piece_.assign(path);
    tick();
}

void ProgressLine::tick() {
    if (!enabled_) return;
    const auto now = std::chrono::steady_clock::now();
    if (now - drawn_ >= k_redraw_interval) draw(now);
}

void ProgressLine::show_step(const char* step, std::uint64_t done, std::uint64_t total) {
    if (!enabled_) return;
    const auto now = std::chrono::steady_clock::now();
    // A new name restarts the rate and is drawn at once; the same name waits for the interval.
    if (step_ != step) {
        step_.assign(step);
        started_ = now;
    } else if (now - drawn_ < k_redraw_interval) {
        return;
    }
    drawn_ = now;
    std::string figures;
    append_figures(figures, done, total, now - started_);
    show(step_, figures);
}

void ProgressLine::append_figures(std::string& figures, std::uint64_t done, std::uint64_t total,
                                  std::chrono::steady_clock::duration since) {
    // 5,000,000 of 20,000,000 bytes after 2 s give 25% and 2.5 MB/s; a count past the total stays
    // at 100%.
    if (total > 0) {
        const double share = static_cast<double>(done) / static_cast<double>(total);
        figures.append("  ");
        append_fixed(figures, 100.0 * (share < 1.0 ? share : 1.0), 0);
        figures.push_back('%');
    }
    const double seconds = std::chrono::duration<double>(since).count();
    // No time has passed at a step's first drawing, so it shows no rate.
    if (seconds > 0.0) {
        figures.append("  ");
        append_fixed(figures, static_cast<double>(done) / seconds / 1e6, 1);
        figures.append(" MB/s");
    }
}

void ProgressLine::draw(std::chrono::steady_clock::time_point now) {
    drawn_ = now;
    const HostInput* const input = host_open_input();
    std::string figures;
    if (input != nullptr) {
        const HostInputProgress& progress = host_input_progress(input);
        append_figures(figures, progress.bytes_read, progress.total_bytes, now - started_);
    }
    show(piece_, figures);
}

void ProgressLine::show(const std::string& label, const std::string& figures) {
    // The line must fit on one row, or the carriage return cannot redraw it:
    // a long label loses its beginning.
    const std::size_t width = terminal_width() - 1;
    std::string piece = label;
    if (piece.size() + figures.size() > width) {
        // With width 79 and 15 characters of figures, room is 61: the dots, the label's last 61
        // characters and the figures fill 79. Without room only the dots stay.
        const std::size_t room = width > figures.size() + 3 ? width - figures.size() - 3 : 0;
        piece = "..." + piece.substr(piece.size() - (room < piece.size() ? room : piece.size()));
    }
    line_.clear();
    line_.push_back('\r');
    line_.append(piece).append(figures);
    const std::size_t drawn_width = piece.size() + figures.size();
    // Blanks cover the rest of a longer line: 42 characters after 50 need 8.
    if (drawn_width < shown_width_) line_.append(shown_width_ - drawn_width, ' ');
    shown_width_ = drawn_width;
    write_stderr(line_);
}

void ProgressLine::wipe() {
    // Forgotten even when nothing is shown, so the same step name starts its rate afresh next
    // time.
    step_.clear();
    if (shown_width_ == 0) return;
    line_.clear();
    line_.push_back('\r');
    line_.append(shown_width_, ' ').push_back('\r');
    shown_width_ = 0;
    drawn_ = {};
    write_stderr(line_);
}
