// Reading TQX records the way the splitter reads them, for the tools that
// look at a split (plan, report, preview, verify, the round-trip check) and
// the tests: the code of a record, the numbers of its parameter line and
// its end point. The format's codes, unset value and code rounding are the
// engine's own (toolpath/record_format.h); numbers are read by the host's
// parser, as the engine reads them.
#pragma once

#include <cstdint>
#include <string_view>

#include "toolpath/record_format.h"

// Numbers read from one record: enough positions for every code the tools
// look at.
inline constexpr int k_record_numbers = 8;

struct RecordValues {
    std::int16_t code = 0;
    std::int16_t count = 0;            // numbers found (of at most k_record_numbers)
    double p[k_record_numbers] = {};   // positions beyond `count` hold 0.0
};

// The code of a record and the numbers of its parameter line. A code line
// holding exactly one number gives that number rounded half away from zero
// (low 16 bits); any other code line is code 0 with the code line's own
// numbers, as the splitter reads it.
RecordValues read_record(std::string_view code_line, std::string_view parameter_line);

// Whether `token` (no separators in it) is one number; sets `value` if so.
bool read_number_token(std::string_view token, double& value);

bool is_tool_change(std::int16_t code);

// A motion record: codes 0 to 3, a multi-axis move (11) or a drill cycle
// (81, 100), the records the splitter counts as moves.
bool is_motion(std::int16_t code);

// Whether `code_line` is a record code: its leading numbers are exactly one,
// and its value is whole.
bool is_record_code(std::string_view code_line);

// The end point of a move or drill record, when the code has one.
struct Point3 {
    double x = 0.0, y = 0.0, z = 0.0;
};
bool record_end_point(const RecordValues& record, Point3& point);
