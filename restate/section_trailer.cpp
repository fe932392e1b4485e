#include "restate/section_trailer.h"

#include <string>

#include "restate/restart_moves.h"
#include "restate/text_output.h"
#include "shell/host_services.h"
#include "toolpath/record_format.h"
#include "toolpath/section_state.h"

namespace {

// Ends the motion state of the piece: the end of the drill cycle, or the
// retract to the clearance height when the tool is below it.
void end_motion_state() {
    SectionState& s = section_state;
    s.split_z = s.cur_z;
    if (s.drill_active) {
        write_line(k_code_line<k_code_drill_end>);
        write_line("");
    } else if (!s.multi_axis) {
        raise_restart_z();
        if (!coordinates_match(s.cur_z, s.restart_z, tol)) {
            write_restart_move(k_code_rapid, s.cur_x, s.cur_y, s.restart_z, k_retract_feed);
        }
    }
}

}  // namespace

void follow_section_end() {
    SectionState& s = section_state;
    const bool suppressed = s.output_suppressed;
    s.output_suppressed = true;
    end_motion_state();
    s.output_suppressed = suppressed;
    s.header_pending = true;
}

void close_section() {
    SectionState& s = section_state;
    end_motion_state();
    std::string home;
    append_real(home, s.home_x, false);
    home.push_back(' ');
    append_real(home, s.home_y, false);
    home.push_back(' ');
    append_real(home, s.home_z, false);
    write_line(k_code_line<k_code_end>);
    write_line(home);

    if (s.write_failed) {
        fdiscard_hl(s.section_file);
    } else {
        unsigned char closed = 0;
        fclose_hl(s.section_file, &closed);
        if (closed == 0) s.write_failed = true;
    }
    s.section_file = nullptr;
    s.header_pending = true;
}
