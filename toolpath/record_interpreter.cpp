#include "toolpath/record_interpreter.h"

#include <cmath>
#include <cstdint>

#include "restate/section_header.h"
#include "shell/host_services.h"
#include "toolpath/record_format.h"
#include "toolpath/section_state.h"

namespace {

// A record as read, the numbers of its parameter line (cleared beyond the
// count) and how many there were.
struct Record {
    std::string_view code_line;
    std::string_view parameter_line;
    double p[k_max_numbers];
    std::int16_t count;
};

bool feed_counts(double feed) { return feed > tol; }

void copy_record(PieceOutput& output, const Record& record) {
    output.write_line(record.code_line);
    output.write_line(record.parameter_line);
}

// A motion record that is copied: counted for the modes that cut at tool changes.
void copy_move(ToolpathState& s, PieceOutput& output, const Record& record) {
    ++s.copied_moves;
    copy_record(output, record);
}

bool matches_current(const ToolpathState& s, double x, double y, double z) {
    if (s.position_unknown) return false;
    return coordinates_match(x, s.cur_x, tol) && coordinates_match(y, s.cur_y, tol) &&
           coordinates_match(z, s.cur_z, tol);
}

// Codes 0 and 1: end point, feed and trailing flag.
bool straight_move(ToolpathState& s, PieceOutput& output, const Record& r) {
    const PointPositions end = k_straight_end;
    if (matches_current(s, r.p[end.x], r.p[end.y], r.p[end.z])) return false;
    move_to(s, r.p[end.x], r.p[end.y], r.p[end.z]);
    s.move_flag = r.count > k_straight_flag ? r.p[k_straight_flag] : 0.0;
    if (feed_counts(r.p[k_straight_feed])) s.feed_rate = r.p[k_straight_feed];
    copy_move(s, output, r);
    return true;
}

void linear_move(ToolpathState& s, PieceOutput& output, const Record& r, unsigned char* split_ok) {
    if (!straight_move(s, output, r)) return;
    // A move along Z alone is no place to cut.
    const bool along_z_only =
        coordinates_match(s.prev_x, s.cur_x, tol) && coordinates_match(s.prev_y, s.cur_y, tol);
    if (!along_z_only) *split_ok = 1;
}

// Codes 2 and 3: end point and feed.
void arc_move(ToolpathState& s, PieceOutput& output, const Record& r, unsigned char* split_ok) {
    const PointPositions end = k_arc_end;
    if (matches_current(s, r.p[end.x], r.p[end.y], r.p[end.z])) return;
    move_to(s, r.p[end.x], r.p[end.y], r.p[end.z]);
    if (feed_counts(r.p[k_arc_feed])) s.feed_rate = r.p[k_arc_feed];
    copy_move(s, output, r);
    *split_ok = 1;
}

void multi_axis_move(ToolpathState& s, PieceOutput& output, const Record& r,
                     unsigned char* split_ok) {
    s.multi_axis = multi_axis_after(k_code_multi_axis, s.multi_axis);
    const PointPositions end = k_multi_axis_end;
    move_to(s, r.p[end.x], r.p[end.y], r.p[end.z]);
    if (feed_counts(r.p[k_multi_axis_feed])) s.feed_rate = r.p[k_multi_axis_feed];
    copy_move(s, output, r);
    *split_ok = 1;
}

void drill_end(ToolpathState& s, PieceOutput& output, const Record& r, unsigned char* split_ok) {
    s.drill_active = false;
    copy_record(output, r);
    *split_ok = 1;
}

void drill_cycle(ToolpathState& s, PieceOutput& output, const Record& r, bool keep_line,
                 unsigned char* split_ok) {
    const PointPositions hole = k_drill_point;
    move_to(s, r.p[hole.x], r.p[hole.y], r.p[hole.z]);
    s.drill_active = true;
    if (keep_line) s.drill_line.assign(r.parameter_line);
    copy_move(s, output, r);
    *split_ok = 1;
}

void tool_change(ToolpathState& s, PieceOutput& output, const Record& r) {
    s.tool_line.assign(r.parameter_line);
    if (feed_counts(r.p[k_tool_feed])) s.feed_rate = r.p[k_tool_feed];
    s.restart_z = r.p[k_tool_clearance_point.z];
    s.home_x = r.p[k_tool_home.x];
    s.home_y = r.p[k_tool_home.y];
    s.home_z = r.p[k_tool_home.z];
    // A piece that still waits for its header gets it in place of the record.
    if (s.header_pending) {
        write_section_header(s, output);
    } else {
        copy_record(output, r);
    }
}

void end_record(ToolpathState& s, const Record& r, unsigned char* split_ok) {
    s.home_x = r.p[k_end_home.x];
    s.home_y = r.p[k_end_home.y];
    s.home_z = r.p[k_end_home.z];
    *split_ok = 1;
}

// Text records are kept for the next header, and held back while one is pending.
void text_record(const ToolpathState& s, PieceOutput& output, const Record& r, std::string& slot) {
    slot.assign(r.parameter_line);
    if (!s.header_pending) copy_record(output, r);
}

void text_1011(ToolpathState& s, PieceOutput& output, const Record& r) {
    s.restate_1014 = 0;
    s.multi_axis = multi_axis_after(k_code_text_1011, s.multi_axis);
    for (const std::int16_t code : k_header_optional_texts) kept_text(s, code).clear();
    text_record(s, output, r, s.text_1011);
}

void text_1013(ToolpathState& s, PieceOutput& output, const Record& r) {
    s.restate_1014 = round_to_int16(r.p[k_text_1013_restate_1014]);
    text_record(s, output, r, s.text_1013);
}

// Finds the record's code and parses as much of its parameter line as the
// code needs. A code line that does not hold exactly one number is code 0
// with the code line's own numbers.
std::int16_t read_code(Record& r) {
    return read_code_line(r.code_line, k_max_numbers, r.p, &r.count, [&r](std::int16_t code) {
        const std::int16_t wanted = numbers_read(code);
        if (wanted > 0) {
            parse_reals(r.parameter_line.data(), r.parameter_line.size(), wanted, r.p, &r.count);
        }
    });
}

}  // namespace

void process_record(ToolpathState& s, PieceOutput& output, std::string_view code_line,
                    std::string_view parameter_line, unsigned char* split_ok) {
    *split_ok = 0;
    Record r;
    r.code_line = code_line;
    r.parameter_line = parameter_line;
    r.count = 0;
    switch (read_code(r)) {
        case k_code_rapid: straight_move(s, output, r); break;
        case k_code_linear: linear_move(s, output, r, split_ok); break;
        case k_code_arc_cw:
        case k_code_arc_ccw: arc_move(s, output, r, split_ok); break;
        case k_code_multi_axis: multi_axis_move(s, output, r, split_ok); break;
        case k_code_drill_end: drill_end(s, output, r, split_ok); break;
        case k_code_drill: drill_cycle(s, output, r, true, split_ok); break;
        case k_code_drill_unkept: drill_cycle(s, output, r, false, split_ok); break;
        case k_code_tool_change_0:
        case k_code_tool_change:
        case k_code_tool_change_2: tool_change(s, output, r); break;
        case k_code_end: end_record(s, r, split_ok); break;
        case k_code_text_1011: text_1011(s, output, r); break;
        case k_code_text_1013: text_1013(s, output, r); break;
        case k_code_text_1012: text_record(s, output, r, s.text_1012); break;
        case k_code_text_1014: text_record(s, output, r, s.text_1014); break;
        case k_code_text_1016: text_record(s, output, r, s.text_1016); break;
        case k_code_text_1017: text_record(s, output, r, s.text_1017); break;
        case k_code_text_1020: text_record(s, output, r, s.text_1020); break;
        case k_code_text_1025: text_record(s, output, r, s.text_1025); break;
        case k_code_text_1050: text_record(s, output, r, s.text_1050); break;
        default: copy_record(output, r); break;
    }
}
