// The records a split writes around the copied ones, as the tools that read
// a split recognise them.
//
// The header of every piece after the first: the restated texts
// (k_restated_texts, those that text_restated names, in that order), the
// rebuilt tool change (1001), then the moves back: the restated drill cycle
// (81) while one is in force, nothing in multi-axis mode, otherwise the
// rapid back (code 0, k_restart_feed) and, unless it is at the cut height
// already or stands over the last hole of a drill cycle that has ended, a
// move down (code 1, the same X and Y).
//
// The trailer of every piece: an 80 record with an empty line while a drill
// cycle is in force, nothing in multi-axis mode, otherwise the retract
// (code 0, k_retract_feed, at the current X and Y) unless the tool stands at
// the clearance; then always the end record (1003) with its home line.
#pragma once

#include <cstdint>
#include <string_view>

#include "inspect/toolpath_records.h"

// The parameter line of a generated move, "0 X Y Z FEED FLAG": six
// blank-separated numbers, the first k_generated_move_first. The texts
// point into the line.
struct GeneratedMove {
    std::string_view x, y, z, feed, flag;
    Point3 at;
};

// Whether `parameter_line` is a generated move; fills `move` if so.
bool read_generated_move(std::string_view parameter_line, GeneratedMove& move);

// The header's rapid back to the restart point (code 0, k_restart_feed).
bool is_restart_rapid(std::string_view code_line, std::string_view parameter_line,
                      GeneratedMove& move);
// The header's move down after `rapid`: code 1, the same X, Y and flag texts.
bool is_move_down(const GeneratedMove& rapid, std::string_view code_line,
                  std::string_view parameter_line, GeneratedMove& move);
// The trailer's retract (code 0, k_retract_feed).
bool is_retract(std::string_view code_line, std::string_view parameter_line, GeneratedMove& move);
// The trailer's end of a drill cycle: an 80 record with an empty line.
bool is_drill_cycle_end(std::string_view code_line, std::string_view parameter_line);
// The header's restated drill cycle: an 81 record whose numbers are each
// followed by a blank, as the header writes them.
bool is_restated_drill_cycle(std::string_view code_line, std::string_view parameter_line);
// The end record's code line, and its home line: three blank-separated numbers.
bool is_end_record(std::string_view code_line);
bool is_home_line(std::string_view parameter_line);
