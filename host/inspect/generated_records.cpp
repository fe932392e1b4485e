/*
 * Classifies pairs of code line and parameter line by exact text, without keeping state between
 * calls. The move tests share one parser, which checks that the fields are numbers but keeps their
 * texts, and feeds and coordinates are then compared as text. A move down is judged against the
 * rapid read before it, so the line behind that rapid must still be in memory.
 */
#include "inspect/generated_records.h"

namespace {

// Splits `line` at single blanks into exactly `count` fields; false when it
// has another number of fields.
template <std::size_t count>
bool split_fields(std::string_view line, std::string_view (&fields)[count]) {
    std::size_t begin = 0;
    for (std::size_t k = 0; k < count; ++k) {
        const std::size_t blank = line.find(' ', begin);
        // A blank must be missing at the last field and only there. For three fields, "1 2" fails
        // at the second and "1 2 3 " at the third, because of its trailing blank.
        if ((blank == std::string_view::npos) != (k + 1 == count)) return false;
        // For the last field `blank` is npos; the huge length is clipped to the end of the line.
        fields[k] = line.substr(begin, blank - begin);
        begin = blank + 1;
    }
    return true;
}

bool is_move_with_feed(std::string_view code_line, std::string_view expected_code,
                       std::string_view parameter_line, std::string_view feed,
                       GeneratedMove& move) {
    return code_line == expected_code && read_generated_move(parameter_line, move) &&
           move.feed == feed;
}

}  // namespace

bool read_generated_move(std::string_view parameter_line, GeneratedMove& move) {
    std::string_view f[6];
    if (!split_fields(parameter_line, f) || f[0] != k_generated_move_first) return false;
    double feed = 0.0;
    double flag = 0.0;
    // A failure midway can leave some of `move.at` already overwritten, so `move` counts only
    // after true.
    if (!read_number_token(f[1], move.at.x) || !read_number_token(f[2], move.at.y) ||
        !read_number_token(f[3], move.at.z) || !read_number_token(f[4], feed) ||
        !read_number_token(f[5], flag)) {
        return false;
    }
    move.x = f[1];
    move.y = f[2];
    move.z = f[3];
    move.feed = f[4];
    move.flag = f[5];
    return true;
}

bool is_restart_rapid(std::string_view code_line, std::string_view parameter_line,
                      GeneratedMove& move) {
    return is_move_with_feed(code_line, k_code_line<k_code_rapid>, parameter_line, k_restart_feed_text, move);
}

bool is_move_down(const GeneratedMove& rapid, std::string_view code_line,
                  std::string_view parameter_line, GeneratedMove& move) {
    // Equal numbers written differently, such as 1.0 and 1.00, do not match.
    return code_line == k_code_line<k_code_linear>.view() && read_generated_move(parameter_line, move) && move.x == rapid.x &&
           move.y == rapid.y && move.flag == rapid.flag;
}

// Differs from the restart rapid in the feed text alone.
bool is_retract(std::string_view code_line, std::string_view parameter_line, GeneratedMove& move) {
    return is_move_with_feed(code_line, k_code_line<k_code_rapid>, parameter_line, k_retract_feed_text, move);
}

bool is_drill_cycle_end(std::string_view code_line, std::string_view parameter_line) {
    return code_line == k_code_line<k_code_drill_end>.view() && parameter_line.empty();
}

bool is_restated_drill_cycle(std::string_view code_line, std::string_view parameter_line) {
    return code_line == k_code_line<k_code_drill>.view() && !parameter_line.empty() && parameter_line.back() == ' ';
}

bool is_end_record(std::string_view code_line) { return code_line == k_code_line<k_code_end>.view(); }

bool is_home_line(std::string_view parameter_line) {
    std::string_view f[3];
    double value = 0.0;
    // `value` is overwritten each time; only whether each field parses matters.
    return split_fields(parameter_line, f) && read_number_token(f[0], value) &&
           read_number_token(f[1], value) && read_number_token(f[2], value);
}
