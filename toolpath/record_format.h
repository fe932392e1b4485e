// The facts of the TQX toolpath format that the module and the tools that
// read its output share: record codes, the unset value, the code rounding.
#pragma once

#include <cmath>
#include <cstdint>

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

// Most numbers read from one parameter line.
inline constexpr std::int16_t k_max_numbers = 27;

// Decimals of the numbers the module writes (fixed point, trailing zeros
// dropped), and the step they resolve.
inline constexpr int k_written_decimals = 8;
inline constexpr double k_written_step = 1e-8;

// The value that marks a position, feed or home field as not set.
inline constexpr double k_unset = 1.0e38;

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

// Two coordinates match when they differ by less than |tolerance|.
// Inline: every move record takes this test three times.
inline bool coordinates_match(double a, double b, double tolerance) {
    return std::fabs(a - b) < std::fabs(tolerance);
}

// Whether a field holds the unset value (within the tolerance).
inline bool is_unset(double value, double tolerance) {
    return coordinates_match(value, k_unset, tolerance);
}
