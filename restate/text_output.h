// Number texts for the records the module generates.
#pragma once

#include <cstddef>
#include <string>

// Room for the text of any finite double: 309 integer digits, sign, point,
// eight decimals and the terminator.
inline constexpr std::size_t k_real_text_size = 330;

// Writes `value` in fixed point with at most eight decimals, trailing zeros
// removed, into `text` (k_real_text_size bytes, terminated). A whole number
// keeps a bare trailing point unless `drop_point` is set.
// Returns the length of the text.
std::size_t format_real(double value, char* text, bool drop_point);

// Appends the format_real text of `value` to `line`.
void append_real(std::string& line, double value, bool drop_point);
