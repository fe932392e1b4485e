// Number texts and line output for the records the module generates.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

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

// Writes `line` and a line end into the current piece and counts its length
// and the line end's into section_bytes.
void write_counted_line(std::string_view line);

// Writes `line` and a line end into the current piece without counting it.
// A failed write is remembered in section_state.write_failed.
void write_line(std::string_view line);
