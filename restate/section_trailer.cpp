#include "restate/section_trailer.h"

#include <string>

#include "restate/restart_moves.h"
#include "restate/text_output.h"
#include "shell/host_services.h"
#include "toolpath/record_format.h"

namespace {

// Ends the motion state of the piece: the end of the drill cycle, or the
// retract to the clearance height when the tool is below it.
void end_motion_state(ToolpathState& s, PieceOutput& output) {
    s.split_z = s.cur_z;
    if (s.drill_active) {
        output.write_line(k_code_line<k_code_drill_end>);
        output.write_line("");
    } else if (!s.multi_axis) {
        raise_restart_z(s);
        if (!coordinates_match(s.cur_z, s.restart_z, tol)) {
            write_restart_move(s, output, k_code_rapid, s.cur_x, s.cur_y, s.restart_z, k_retract_feed);
        }
    }
}

}  // namespace

void follow_section_end(ToolpathState& s, PieceOutput& output) {
    const bool suppressed = output.output_suppressed;
    output.output_suppressed = true;
    end_motion_state(s, output);
    output.output_suppressed = suppressed;
    s.header_pending = true;
}

void close_section(ToolpathState& s, PieceOutput& output) {
    end_motion_state(s, output);
    std::string home;
    append_real(home, s.home_x, false);
    home.push_back(' ');
    append_real(home, s.home_y, false);
    home.push_back(' ');
    append_real(home, s.home_z, false);
    output.write_line(k_code_line<k_code_end>);
    output.write_line(home);
    output.close_piece();
    s.header_pending = true;
}
