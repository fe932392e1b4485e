/*
 * Builds motion records from the tracked state and writes them as counted lines, the code line
 * before its numbers. A restart move also advances the tracked position through move_to, while a
 * restated drill cycle takes its point from that position and replaces the kept drill line.
 */
#include "restate/restart_moves.h"

#include <algorithm>
#include <string>

#include "restate/text_output.h"
#include "seam/host_services.h"
#include "seam/record_format.h"

void write_restart_move(ToolpathState& s, PieceOutput& output, std::int16_t code, double x,
                        double y, double z, double feed) {
    std::string line(k_generated_move_first);
    for (const double value : {x, y, z, feed, s.move_flag}) {
        line.push_back(' ');
        append_real(line, value, false);
    }
    output.write_counted_line(WholeText(code));
    output.write_counted_line(line);
    move_to(s, x, y, z);
}

void write_drill_restart(ToolpathState& s, PieceOutput& output) {
    constexpr std::int16_t k_drill_numbers = 12;
    double values[k_drill_numbers];
    std::int16_t count = 0;
    parse_reals(s.drill_line.data(), s.drill_line.size(), k_drill_numbers, values, &count);
    values[k_drill_point.x] = s.cur_x;
    values[k_drill_point.y] = s.cur_y;
    values[k_drill_point.z] = s.cur_z;
    std::string line;
    for (int position = 0; position < k_drill_numbers; ++position) {
        append_real(line, values[position], position == 0);
        line.push_back(' ');
    }
    s.drill_line.assign(line);
    output.write_counted_line(k_code_line<k_code_drill>);
    output.write_counted_line(s.drill_line);
}

void raise_restart_z(ToolpathState& s) {
    // With cur_z 1.0 and prev_z 2.0, a restart_z of 1.5 becomes 2.25, while one of exactly 2.0
    // stays without the extra 0.25.
    if (s.restart_z < s.cur_z || s.restart_z < s.prev_z) {
        s.restart_z = std::max(s.cur_z, s.prev_z) + 0.25;
    }
}
