// The facts of the TQX toolpath format that the module, its hosts and the
// tools that read its output share: record codes and how a code line is
// read, the positions each code is read at, the records the module
// generates, line ends, sizes, the default tolerance and the interface
// version. Everything here is a compile-time constant or an inline function,
// so that the record loop pays nothing for reading it from here.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <span>
#include <string_view>

// ---- Record codes.

enum RecordCode : std::int16_t {
    k_code_rapid = 0,
    k_code_linear = 1,
    k_code_arc_cw = 2,
    k_code_arc_ccw = 3,
    k_code_multi_axis = 11,
    k_code_drill_end = 80,
    k_code_drill = 81,
    k_code_drill_unkept = 100,
    k_code_tool_change_0 = 1000,
    k_code_tool_change = 1001,
    k_code_tool_change_2 = 1002,
    k_code_end = 1003,
    k_code_text_1011 = 1011,
    k_code_text_1012 = 1012,
    k_code_text_1013 = 1013,
    k_code_text_1014 = 1014,
    k_code_text_1016 = 1016,
    k_code_text_1017 = 1017,
    k_code_text_1020 = 1020,
    k_code_text_1025 = 1025,
    k_code_text_1050 = 1050,
};

// The tool-change codes 1000, 1001 and 1002.
constexpr bool is_tool_change_code(std::int16_t code) {
    return code == k_code_tool_change_0 || code == k_code_tool_change || code == k_code_tool_change_2;
}

// The motion records: codes 0 to 3, a multi-axis move (11) and the drill
// cycles (81, 100); the records a mode that cuts at tool changes counts.
constexpr bool is_motion_code(std::int16_t code) {
    switch (code) {
        case k_code_rapid:
        case k_code_linear:
        case k_code_arc_cw:
        case k_code_arc_ccw:
        case k_code_multi_axis:
        case k_code_drill:
        case k_code_drill_unkept: return true;
        default: return false;
    }
}

// The moves to an end point, dropped when they repeat the tracked
// position: codes 0 to 3, the motion records the line reader and the checks
// count.
constexpr bool is_droppable_move_code(std::int16_t code) {
    return code >= k_code_rapid && code <= k_code_arc_ccw;
}

// Whether the multi-axis mode is in force after a record of `code`, when
// `in_force` held before it: a multi-axis move (11) turns it on, a 1011
// text (a new setup) off.
constexpr bool multi_axis_after(std::int16_t code, bool in_force) {
    if (code == k_code_multi_axis) return true;
    if (code == k_code_text_1011) return false;
    return in_force;
}

// Whether a drill cycle is in force after a record of `code`, when
// `in_force` held before it: a drill cycle (81, 100) begins one, an 80
// record ends it.
constexpr bool drill_cycle_after(std::int16_t code, bool in_force) {
    if (code == k_code_drill || code == k_code_drill_unkept) return true;
    if (code == k_code_drill_end) return false;
    return in_force;
}

// The decimal text of a whole number as the module writes it: a code on
// its code line, or with `point` a whole number with its bare trailing
// point ("-2.").
class WholeText {
public:
    constexpr explicit WholeText(std::int32_t value, bool point = false) {
        char reversed[12] = {};
        std::size_t digits = 0;
        std::int64_t rest = value < 0 ? -std::int64_t{value} : value;
        do {
            reversed[digits++] = static_cast<char>('0' + rest % 10);
            rest /= 10;
        } while (rest != 0);
        if (value < 0) text_[size_++] = '-';
        while (digits > 0) text_[size_++] = reversed[--digits];
        if (point) text_[size_++] = '.';
    }
    constexpr std::string_view view() const { return {text_, size_}; }
    constexpr operator std::string_view() const { return view(); }

private:
    char text_[14] = {};
    std::size_t size_ = 0;
};

// The code line the module writes for `code`, as a constant: k_code_line<k_code_end>.
template <std::int16_t code>
inline constexpr WholeText k_code_line{code};

// ---- Line ends.

// A line ends at a line feed, and the one carriage return right before the
// feed belongs to the line end (one before that, or one alone, is part of
// the line); a last line without a line feed is still a line. The module
// ends every line it writes with CR LF and counts those two bytes into the
// size of its piece.
inline constexpr char k_line_feed = '\n';
inline constexpr std::string_view k_line_end = "\r\n";
inline constexpr std::size_t k_line_end_size = k_line_end.size();

// The length of the line whose `size` bytes at `line` run up to a line
// feed, without the carriage return that belongs to its line end.
constexpr std::size_t length_before_feed(const char* line, std::size_t size) {
    return size > 0 && line[size - 1] == k_line_end[0] ? size - 1 : size;
}

// ---- Reading a code line.

// Most digits of a plain code line.
inline constexpr std::size_t k_plain_code_digits = 4;

// The code of a code line that is a plain run of one to four digits, or -1.
// Nearly every code line is one; it is read without the number parser.
constexpr int plain_code(std::string_view line) {
    if (line.empty() || line.size() > k_plain_code_digits) return -1;
    int code = 0;
    for (const char c : line) {
        if (c < '0' || c > '9') return -1;
        code = code * 10 + (c - '0');
    }
    return code;
}

// Rounds half away from zero as ceil(v - 0.5) below zero and floor(v + 0.5)
// otherwise, and keeps the low 16 bits as a two's-complement value.
inline std::int16_t round_to_int16(double value) {
    const double rounded = value < 0.0 ? std::ceil(value - 0.5) : std::floor(value + 0.5);
    // fmod is exact, so this is the low 16 bits of any finite integer value.
    double low = std::fmod(rounded, 65536.0);
    if (low < 0.0) low += 65536.0;
    const auto bits = static_cast<std::int32_t>(low);
    return static_cast<std::int16_t>(bits >= 32768 ? bits - 65536 : bits);
}

// Whether a code line that is not plain, holding `count` numbers as
// parse_reals reads up to 2 or more of them, gives its record's code:
// exactly one number does; with none or several the record is a rapid
// (code 0) whose numbers are the code line's own.
constexpr bool numbers_give_code(std::int16_t count) { return count == 1; }

// The code of a code line that is not plain, from its numbers (see
// numbers_give_code): the one number rounded half away from zero (low 16
// bits), else code 0.
inline std::int16_t code_of_numbers(std::int16_t count, double first) {
    return numbers_give_code(count) ? round_to_int16(first) : std::int16_t{k_code_rapid};
}

// Reads `code_line` as the module reads it and returns the record's code.
// A plain run of digits is that code. Any other line holding exactly one
// number gives that number rounded half away from zero (low 16 bits); for
// both, `read_parameters(code)` is then called to read the parameter line's
// numbers. A line holding none or several is code 0, a rapid whose numbers
// are the code line's own: they are left in `numbers` (up to `max`, at
// least 2; later ones 0.0) with `*count` set, and the parameter line is not
// read. `numbers` and `*count` are scratch otherwise. The code line's
// numbers are read by `parse_numbers`, called as parse_reals is
// (seam/host_services.h): the module reads every number with the host's
// parser, and so does whoever reads a code line as the module does.
template <typename ParseNumbers, typename ReadParameters>
inline std::int16_t read_code_line(std::string_view code_line, std::int16_t max, double* numbers,
                                   std::int16_t* count, ParseNumbers&& parse_numbers,
                                   ReadParameters&& read_parameters) {
    std::int16_t code = 0;
    const int plain = plain_code(code_line);
    if (plain >= 0) {
        code = static_cast<std::int16_t>(plain);
    } else {
        // Two numbers tell one from several; the rest are read only for a rapid.
        parse_numbers(code_line.data(), code_line.size(), 2, numbers, count);
        if (!numbers_give_code(*count)) {
            parse_numbers(code_line.data(), code_line.size(), max, numbers, count);
            return k_code_rapid;
        }
        code = code_of_numbers(*count, numbers[0]);
    }
    read_parameters(code);
    return code;
}

// Whether a code line that is not plain, with `count` numbers as
// parse_reals reads up to 2 or more of them and the first `first`, is a
// record code: one number of a whole value (1001.0 and 65537 are; 1.5 and
// two numbers are not). Every plain code line is one. The module reads
// any code line, so a line that is no record code is most often a
// parameter line read as a code line after a line went missing.
inline bool is_record_code_number(std::int16_t count, double first) {
    return numbers_give_code(count) && std::floor(first) == first;
}

// ---- The positions each code is read at (from 0, on the parameter line).

// Most numbers read from one parameter line.
inline constexpr std::int16_t k_max_numbers = 27;

// Where a record's X, Y and Z stand on its parameter line.
struct PointPositions {
    std::int16_t x, y, z;
};

// Codes 0 and 1: the end point, the feed and the trailing flag.
inline constexpr PointPositions k_straight_end{1, 2, 3};
inline constexpr std::int16_t k_straight_feed = 4;
inline constexpr std::int16_t k_straight_flag = 5;
// Codes 2 and 3: the end point, the centre's offsets from the start and the feed.
inline constexpr PointPositions k_arc_end{2, 3, 6};
inline constexpr std::int16_t k_arc_centre_dx = 4;
inline constexpr std::int16_t k_arc_centre_dy = 5;
inline constexpr std::int16_t k_arc_feed = 7;
// Code 11: the end point and the feed.
inline constexpr PointPositions k_multi_axis_end{0, 1, 2};
inline constexpr std::int16_t k_multi_axis_feed = 6;
// Codes 81 and 100: the hole's position.
inline constexpr PointPositions k_drill_point{1, 2, 3};
// The tool changes: the tool number, the feed, the clearance point (its Z
// the clearance height) and the home position.
inline constexpr std::int16_t k_tool_number = 1;
inline constexpr std::int16_t k_tool_feed = 8;
inline constexpr PointPositions k_tool_clearance_point{10, 11, 12};
inline constexpr PointPositions k_tool_home{13, 14, 15};
// Code 1003: the home position.
inline constexpr PointPositions k_end_home{0, 1, 2};
// Code 1013: nonzero asks for the 1014 text to be restated.
inline constexpr std::int16_t k_text_1013_restate_1014 = 4;

// How many leading numbers of the parameter line the module reads for
// `code` (one past the last position it reads); 0 for a code it reads none of.
constexpr std::int16_t numbers_read(std::int16_t code) {
    switch (code) {
        case k_code_rapid:
        case k_code_linear: return k_straight_flag + 1;
        case k_code_arc_cw:
        case k_code_arc_ccw: return k_arc_feed + 1;
        case k_code_multi_axis: return k_multi_axis_feed + 1;
        case k_code_drill:
        case k_code_drill_unkept: return k_drill_point.z + 1;
        case k_code_tool_change_0:
        case k_code_tool_change:
        case k_code_tool_change_2: return k_tool_home.z + 1;
        case k_code_end: return k_end_home.z + 1;
        case k_code_text_1013: return k_text_1013_restate_1014 + 1;
        default: return 0;
    }
}

// The positions of the end point of a record of `code`: the moves and the
// drill cycles; false for a code without one.
constexpr bool end_point_positions(std::int16_t code, PointPositions& positions) {
    switch (code) {
        case k_code_rapid:
        case k_code_linear: positions = k_straight_end; return true;
        case k_code_arc_cw:
        case k_code_arc_ccw: positions = k_arc_end; return true;
        case k_code_multi_axis: positions = k_multi_axis_end; return true;
        case k_code_drill:
        case k_code_drill_unkept: positions = k_drill_point; return true;
        default: return false;
    }
}

// ---- The records the module generates.

// The texts a header restates, in the order it restates them: the first
// four always, the others when set since the last 1011 record, which
// clears them; 1014 only while the last 1013 asks for it.
inline constexpr std::int16_t k_restated_texts[] = {
    k_code_text_1050, k_code_text_1011, k_code_text_1012, k_code_text_1013, k_code_text_1014,
    k_code_text_1016, k_code_text_1017, k_code_text_1020, k_code_text_1025};
inline constexpr std::size_t k_restated_text_count = std::size(k_restated_texts);
inline constexpr std::size_t k_always_restated_texts = 4;
inline constexpr std::span<const std::int16_t> k_header_texts{k_restated_texts, k_always_restated_texts};
inline constexpr std::span<const std::int16_t> k_header_optional_texts{
    k_restated_texts + k_always_restated_texts, k_restated_text_count - k_always_restated_texts};

// The place of `code` in k_restated_texts; -1 for a code no header restates.
constexpr int restated_text_index(std::int16_t code) {
    for (std::size_t k = 0; k < k_restated_text_count; ++k) {
        if (k_restated_texts[k] == code) return static_cast<int>(k);
    }
    return -1;
}

// Whether a header restates the text of `code` (one of k_restated_texts):
// `text_set`, whether a text of that code is kept; `restate_1014`, the
// number the last 1013 record gave (0 for none).
constexpr bool text_restated(std::int16_t code, bool text_set, std::int16_t restate_1014) {
    if (restated_text_index(code) < static_cast<int>(k_always_restated_texts)) return true;
    return text_set && (code != k_code_text_1014 || restate_1014 != 0);
}

// A generated move's parameter line is "0 X Y Z FEED FLAG": its first
// number is written as this text.
inline constexpr std::string_view k_generated_move_first = "0";
// The feeds the generated moves carry: the header's rapid back to the
// restart point, and the trailer's retract to the clearance height; and
// their texts as the module writes them.
inline constexpr double k_restart_feed = -1.0;
inline constexpr double k_retract_feed = -2.0;
inline constexpr WholeText k_restart_feed_text{static_cast<std::int32_t>(k_restart_feed), true};
inline constexpr WholeText k_retract_feed_text{static_cast<std::int32_t>(k_retract_feed), true};
static_assert(k_restart_feed == static_cast<std::int32_t>(k_restart_feed) &&
              k_retract_feed == static_cast<std::int32_t>(k_retract_feed));

// ---- Sizes, the tolerance and the interface version.

// A piece's size is given in KB of 1000 bytes, from 1 to 1e35 KB; the
// module offers 10 KB until another size is chosen.
inline constexpr double k_bytes_per_kb = 1000.0;
inline constexpr double k_lowest_size_kb = 1.0;
inline constexpr double k_highest_size_kb = 1e35;
inline constexpr double k_default_size_kb = 10.0;

// Whether `size_kb` is a size the module accepts.
constexpr bool is_size_kb(double size_kb) {
    return size_kb >= k_lowest_size_kb && size_kb <= k_highest_size_kb;
}

// The system tolerance a host starts with.
inline constexpr double k_default_tolerance = 0.0001;

// The interface version that m_version answers.
inline constexpr int k_interface_version = 1000;

// The number a 1013 record gives for restating the 1014 text (0: not
// restated), from the numbers of its parameter line.
inline std::int16_t restate_1014_of(const double* numbers) {
    return round_to_int16(numbers[k_text_1013_restate_1014]);
}

// ---- Numbers.

// The bytes that separate the numbers of a line: blank, tab, carriage
// return, vertical tab and form feed. A line feed never stands inside a line.
inline constexpr std::string_view k_number_separators = " \t\r\v\f";
constexpr bool is_number_separator(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

// Decimals of the numbers the module writes (fixed point, trailing zeros
// dropped), and the step they resolve.
inline constexpr int k_written_decimals = 8;
inline constexpr double k_written_step = 1e-8;

// The value that marks a position, feed or home field as not set.
inline constexpr double k_unset = 1.0e38;

// Two coordinates match when they differ by less than |tolerance|.
// Inline: every move record takes this test three times.
inline bool coordinates_match(double a, double b, double tolerance) {
    return std::fabs(a - b) < std::fabs(tolerance);
}

// Whether a field holds the unset value (within the tolerance).
inline bool is_unset(double value, double tolerance) {
    return coordinates_match(value, k_unset, tolerance);
}
