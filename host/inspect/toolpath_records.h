// Reading TQX records the way the splitter reads them: the code of a record
// and the numbers of its parameter line, for the tools that look at a split
// (plan, report, preview, verify).
#pragma once

#include <cstdint>
#include <string_view>

// Codes these tools look at.
enum InspectCode : std::int16_t {
    k_rapid = 0,
    k_linear = 1,
    k_arc_cw = 2,
    k_arc_ccw = 3,
    k_multi_axis = 11,
    k_drill_end = 80,
    k_drill = 81,
    k_drill_unkept = 100,
    k_tool_change_0 = 1000,
    k_tool_change = 1001,
    k_tool_change_2 = 1002,
    k_end = 1003,
    k_text_1011 = 1011,
};

// Numbers read from one record: enough positions for every code above.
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

// Rounds half away from zero and keeps the low 16 bits as a signed value.
std::int16_t round_code(double value);

bool is_tool_change(std::int16_t code);

// The end point of a move or drill record, when the code has one.
struct Point3 {
    double x = 0.0, y = 0.0, z = 0.0;
};
bool record_end_point(const RecordValues& record, Point3& point);
