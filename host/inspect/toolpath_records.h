// Reading TQX records the way the splitter reads them, for the tools that
// look at a split (plan, report, preview, verify, the round-trip check) and
// the tests: the code of a record, the numbers of its parameter line and
// its end point. The format's codes, unset value and code rounding are the
// format library's (seam/record_format.h); numbers are read by the host's
// parser, as the engine reads them.
#pragma once

#include <cstdint>
#include <string_view>

#include "seam/record_format.h"

// Numbers read from one record: enough positions for every code the tools
// look at.
inline constexpr int k_record_numbers = 8;

struct RecordValues {
    std::int16_t code = 0;
    std::int16_t count = 0;            // numbers found (of at most k_record_numbers)
    double p[k_record_numbers] = {};   // positions beyond `count` hold 0.0
};

// The code of a record and the numbers of its parameter line, as the
// splitter reads them (read_code_line): a code 0 read from a code line that
// does not hold exactly one number has the code line's own numbers.
RecordValues read_record(std::string_view code_line, std::string_view parameter_line);

// Whether `token` (no separators in it) is one number; sets `value` if so.
bool read_number_token(std::string_view token, double& value);

// Whether `code_line` is a record code (is_record_code_number).
bool is_record_code(std::string_view code_line);

// The end point of a move or drill record, when the code has one.
struct Point3 {
    double x = 0.0, y = 0.0, z = 0.0;
};
bool record_end_point(const RecordValues& record, Point3& point);
