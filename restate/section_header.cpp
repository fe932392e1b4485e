#include "restate/section_header.h"

#include <algorithm>
#include <string>

#include "restate/restart_moves.h"
#include "restate/text_output.h"
#include "seam/host_services.h"
#include "seam/record_format.h"
#include "toolpath/section_facts.h"

namespace {

void fill_if_unset(double& field, double value) {
    if (is_unset(field, tol)) field = value;
}

void restate_text(PieceOutput& output, std::string_view code, const std::string& text) {
    record_generated(output, k_generated_text);
    output.write_counted_line(code);
    output.write_counted_line(text);
}

}  // namespace

void write_restated_texts(ToolpathState& s, PieceOutput& output) {
    for (const std::int16_t code : k_restated_texts) {
        const std::string& text = kept_text(s, code);
        if (text_restated(code, !text.empty(), s.restate_1014)) {
            restate_text(output, WholeText(code), text);
        }
    }
}

namespace {

// The numbers of a rebuilt tool-change line, and which of them are written
// without a bare trailing point when whole.
constexpr std::size_t k_rebuilt_tool_numbers = 18;
constexpr bool k_rebuilt_drop_point[k_rebuilt_tool_numbers] = {
    true, true, true, true, true, true, true, true, false,
    true, false, false, false, false, false, false, true, false};

// The tool-change line with the current feed and the restart point in place.
void rebuild_tool_line(ToolpathState& s, const double* tool) {
    double values[k_rebuilt_tool_numbers];
    std::copy(tool, tool + k_rebuilt_tool_numbers, values);
    values[k_tool_feed] = s.feed_rate;
    values[k_tool_clearance_point.x] = s.restart_x;
    values[k_tool_clearance_point.y] = s.restart_y;
    values[k_tool_clearance_point.z] = s.restart_z;
    std::string line;
    for (std::size_t position = 0; position < k_rebuilt_tool_numbers; ++position) {
        append_real(line, values[position], k_rebuilt_drop_point[position]);
        line.push_back(' ');
    }
    s.tool_line = std::move(line);
}

}  // namespace

void write_section_header(ToolpathState& s, PieceOutput& output) {
    write_restated_texts(s, output);

    double tool[k_max_numbers];
    std::int16_t count = 0;
    parse_reals(s.tool_line.data(), s.tool_line.size(), k_max_numbers, tool, &count);

    const PointPositions clearance = k_tool_clearance_point;
    const PointPositions home = k_tool_home;
    fill_if_unset(s.cur_x, tool[clearance.x]);
    fill_if_unset(s.cur_y, tool[clearance.y]);
    fill_if_unset(s.cur_z, tool[clearance.z]);
    fill_if_unset(s.plunge_feed, tool[k_tool_feed]);
    fill_if_unset(s.feed_rate, tool[k_tool_feed]);
    fill_if_unset(s.prev_x, tool[clearance.x]);
    fill_if_unset(s.prev_y, tool[clearance.y]);
    fill_if_unset(s.prev_z, tool[clearance.z]);
    fill_if_unset(s.home_x, tool[home.x]);
    fill_if_unset(s.home_y, tool[home.y]);
    fill_if_unset(s.home_z, tool[home.z]);

    // Inside a drill cycle or the multi-axis mode the trailer wrote no
    // retract, so the tracked Z is a hole bottom or a cutting height, not a
    // height the tool may travel at: the clearance in force is kept unless
    // the current height is above it. So it is after a drill cycle's end
    // while no move has left its last hole: the tracked Z is that hole's
    // bottom, where the cycle's own retract has taken the tool out of it.
    // Elsewhere the restart height starts from where the tool is (the top
    // of the retract after a cut).
    const bool over_ended_cycle = s.at_drill_hole && !s.drill_active;
    const bool keep_clearance = s.drill_active || s.multi_axis || over_ended_cycle;
    s.restart_z = keep_clearance ? std::max(s.restart_z, s.cur_z) : s.cur_z;
    s.restart_y = s.cur_y;
    s.restart_x = s.cur_x;
    raise_restart_z(s);

    rebuild_tool_line(s, tool);
    record_generated(output, k_generated_tool_change);
    output.write_counted_line(k_code_line<k_code_tool_change>);
    output.write_counted_line(s.tool_line);

    if (s.drill_active) {
        record_generated(output, k_generated_drill_restart);
        write_drill_restart(s, output);
    } else if (!s.multi_axis) {
        record_generated(output, k_generated_restart_move);
        write_restart_move(s, output, k_code_rapid, s.restart_x, s.restart_y, s.restart_z, k_restart_feed);
        // Over the last hole of an ended cycle the tool stays at the restart
        // height: a move down to the cut height would go into the hole.
        if (!over_ended_cycle && !coordinates_match(s.restart_z, s.split_z, tol)) {
            record_generated(output, k_generated_restart_move);
            write_restart_move(s, output, k_code_linear, s.restart_x, s.restart_y, s.split_z, s.plunge_feed);
        }
    }
    s.header_pending = false;
}
