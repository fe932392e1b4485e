/*
 * Ends a piece and leaves the state from which the next header starts. close_section writes the
 * end of the motion, then the end record with the home point, and closes the output;
 * follow_section_end makes the same motion changes to the state with the output suppressed. Both
 * set header_pending, and both go through end_motion_state, which ends a drill cycle, retracts if
 * needed, or in multi-axis mode does neither.
 */
#include "restate/section_trailer.h"

#include <string>

#include "restate/restart_moves.h"
#include "restate/text_output.h"
#include "seam/host_services.h"
#include "seam/record_format.h"
#include "toolpath/section_facts.h"

namespace {

// A line of the trailer: written, and its bytes counted for the listener.
void write_trailer_line(PieceOutput& output, std::string_view line) {
    if (!output.output_suppressed) trailer_line_written(line.size() + k_line_end_size);
    output.write_line(line);
}

// Ends the motion state of the piece: the end of the drill cycle, or the
// retract to the clearance height when the tool is below it.
void end_motion_state(ToolpathState& s, PieceOutput& output) {
    // Taken before the retract, which moves the tracked Z up: the cut height would be lost
    // otherwise.
    s.split_z = s.cur_z;
    std::uint32_t trailer = k_trailer_multi_axis;
    if (s.drill_active) {
        trailer = k_trailer_drill_cycle_ended;
        record_generated(output, k_generated_drill_end);
        write_trailer_line(output, k_code_line<k_code_drill_end>);
        write_trailer_line(output, "");
    } else if (!s.multi_axis) {
        trailer = k_trailer_at_clearance;
        raise_restart_z(s);
        if (!coordinates_match(s.cur_z, s.restart_z, tol)) {
            trailer = k_trailer_retract;
            record_generated(output, k_generated_retract);
            // The move counts its own lines, so its size is the growth of section_bytes.
            const double before = output.section_bytes;
            write_restart_move(s, output, k_code_rapid, s.cur_x, s.cur_y, s.restart_z, k_retract_feed);
            if (!output.output_suppressed) {
                trailer_line_written(static_cast<std::size_t>(output.section_bytes - before));
            }
        }
    }
    if (!output.output_suppressed) trailer_shape(trailer, s.split_z);
}

}  // namespace

void follow_section_end(ToolpathState& s, PieceOutput& output) {
    const bool suppressed = output.output_suppressed;
    // The flag is put back as found afterwards, since it may have been set already.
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
    record_generated(output, k_generated_end);
    write_trailer_line(output, k_code_line<k_code_end>);
    write_trailer_line(output, home);
    output.close_piece();
    s.header_pending = true;
}
