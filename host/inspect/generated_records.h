// The records a split writes around the copied ones, as the tools that read
// a split recognise them.
//
// The header of every piece after the first: the restated texts (1050, 1011,
// 1012 and 1013 always, then those of 1014, 1016, 1017, 1020 and 1025 that
// are restated, in that order), the rebuilt tool change (1001), then the
// moves back: the restated drill cycle (81) while one is in force, nothing in
// multi-axis mode, otherwise the rapid back (code 0, feed -1.) and, unless
// it is at the cut height already, a move down (code 1, the same X and Y).
//
// The trailer of every piece: an 80 record with an empty line while a drill
// cycle is in force, nothing in multi-axis mode, otherwise the retract
// (code 0, feed -2., at the current X and Y) unless the tool stands at the
// clearance; then always the end record (1003) with its home line.
#pragma once

#include <cstdint>
#include <iterator>
#include <span>
#include <string_view>

#include "host/inspect/toolpath_records.h"

// Every text a header may restate, in the order it restates them.
inline constexpr std::int16_t k_restated_texts[] = {
    k_code_text_1050, k_code_text_1011, k_code_text_1012, k_code_text_1013, k_code_text_1014,
    k_code_text_1016, k_code_text_1017, k_code_text_1020, k_code_text_1025};
inline constexpr std::size_t k_restated_text_count = std::size(k_restated_texts);
// The texts every header restates; the others follow when they are set.
inline constexpr std::span<const std::int16_t> k_header_texts{k_restated_texts, 4};
inline constexpr std::span<const std::int16_t> k_header_optional_texts{
    k_restated_texts + 4, k_restated_text_count - 4};

// The place of `code` in k_restated_texts; -1 for a code no header restates.
int restated_text_index(std::int16_t code);

// The parameter line of a generated move, "0 X Y Z FEED FLAG": six
// blank-separated numbers, the first 0. The texts point into the line.
struct GeneratedMove {
    std::string_view x, y, z, feed, flag;
    Point3 at;
};

// Whether `parameter_line` is a generated move; fills `move` if so.
bool read_generated_move(std::string_view parameter_line, GeneratedMove& move);

// The header's rapid back to the restart point (code 0, feed -1.).
bool is_restart_rapid(std::string_view code_line, std::string_view parameter_line,
                      GeneratedMove& move);
// The header's move down after `rapid`: code 1, the same X, Y and flag texts.
bool is_move_down(const GeneratedMove& rapid, std::string_view code_line,
                  std::string_view parameter_line, GeneratedMove& move);
// The trailer's retract (code 0, feed -2.).
bool is_retract(std::string_view code_line, std::string_view parameter_line, GeneratedMove& move);
// The trailer's end of a drill cycle: an 80 record with an empty line.
bool is_drill_cycle_end(std::string_view code_line, std::string_view parameter_line);
// The header's restated drill cycle: an 81 record whose numbers are each
// followed by a blank, as the header writes them.
bool is_restated_drill_cycle(std::string_view code_line, std::string_view parameter_line);
// The end record's code line, and its home line: three blank-separated numbers.
bool is_end_record(std::string_view code_line);
bool is_home_line(std::string_view parameter_line);
