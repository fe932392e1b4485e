#include "toolpath/record_interpreter.h"

#include <cmath>
#include <cstdint>

#include "restate/section_header.h"
#include "restate/text_output.h"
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

void copy_record(const Record& record) {
    write_line(record.code_line);
    write_line(record.parameter_line);
}

// A motion record that is copied: counted for the modes that cut at tool changes.
void copy_move(const Record& record) {
    ++section_state.copied_moves;
    copy_record(record);
}

bool matches_current(double x, double y, double z) {
    const SectionState& s = section_state;
    if (s.position_unknown) return false;
    return coordinates_match(x, s.cur_x, tol) && coordinates_match(y, s.cur_y, tol) &&
           coordinates_match(z, s.cur_z, tol);
}

// Codes 0 and 1: end point at positions 1 to 3, feed at 4, trailing number at 5.
bool straight_move(const Record& r) {
    SectionState& s = section_state;
    if (matches_current(r.p[1], r.p[2], r.p[3])) return false;
    move_to(r.p[1], r.p[2], r.p[3]);
    s.move_flag = r.count >= 6 ? r.p[5] : 0.0;
    if (feed_counts(r.p[4])) s.feed_rate = r.p[4];
    copy_move(r);
    return true;
}

void linear_move(const Record& r, unsigned char* split_ok) {
    const SectionState& s = section_state;
    if (!straight_move(r)) return;
    // A move along Z alone is no place to cut.
    const bool along_z_only =
        coordinates_match(s.prev_x, s.cur_x, tol) && coordinates_match(s.prev_y, s.cur_y, tol);
    if (!along_z_only) *split_ok = 1;
}

// Codes 2 and 3: end point at positions 2, 3 and 6, feed at 7.
void arc_move(const Record& r, unsigned char* split_ok) {
    SectionState& s = section_state;
    if (matches_current(r.p[2], r.p[3], r.p[6])) return;
    move_to(r.p[2], r.p[3], r.p[6]);
    if (feed_counts(r.p[7])) s.feed_rate = r.p[7];
    copy_move(r);
    *split_ok = 1;
}

void multi_axis_move(const Record& r, unsigned char* split_ok) {
    SectionState& s = section_state;
    s.multi_axis = true;
    move_to(r.p[0], r.p[1], r.p[2]);
    if (feed_counts(r.p[6])) s.feed_rate = r.p[6];
    copy_move(r);
    *split_ok = 1;
}

void drill_end(const Record& r, unsigned char* split_ok) {
    section_state.drill_active = false;
    copy_record(r);
    *split_ok = 1;
}

void drill_cycle(const Record& r, bool keep_line, unsigned char* split_ok) {
    SectionState& s = section_state;
    move_to(r.p[1], r.p[2], r.p[3]);
    s.drill_active = true;
    if (keep_line) s.drill_line.assign(r.parameter_line);
    copy_move(r);
    *split_ok = 1;
}

void tool_change(const Record& r) {
    SectionState& s = section_state;
    s.tool_line.assign(r.parameter_line);
    if (feed_counts(r.p[8])) s.feed_rate = r.p[8];
    s.restart_z = r.p[12];
    s.home_x = r.p[13];
    s.home_y = r.p[14];
    s.home_z = r.p[15];
    // A piece that still waits for its header gets it in place of the record.
    if (s.header_pending) {
        write_section_header();
    } else {
        copy_record(r);
    }
}

void end_record(const Record& r, unsigned char* split_ok) {
    SectionState& s = section_state;
    s.home_x = r.p[0];
    s.home_y = r.p[1];
    s.home_z = r.p[2];
    *split_ok = 1;
}

// Text records are kept for the next header, and held back while one is pending.
void text_record(const Record& r, std::string& slot) {
    slot.assign(r.parameter_line);
    if (!section_state.header_pending) copy_record(r);
}

void text_1011(const Record& r) {
    SectionState& s = section_state;
    s.restate_1014 = 0;
    s.multi_axis = false;
    s.text_1014.clear();
    s.text_1016.clear();
    s.text_1017.clear();
    s.text_1020.clear();
    s.text_1025.clear();
    text_record(r, s.text_1011);
}

void text_1013(const Record& r) {
    SectionState& s = section_state;
    s.restate_1014 = round_to_int16(r.p[4]);
    text_record(r, s.text_1013);
}

// How many leading numbers of the parameter line the code's branch reads;
// a shorter parse leaves every position it reads as a full one would.
std::int16_t numbers_read(std::int16_t code) {
    switch (code) {
        case k_code_rapid:
        case k_code_linear: return 6;
        case k_code_arc_cw:
        case k_code_arc_ccw: return 8;
        case k_code_multi_axis: return 7;
        case k_code_drill:
        case k_code_drill_unkept: return 4;
        case k_code_tool_change_0:
        case k_code_tool_change:
        case k_code_tool_change_2: return 16;
        case k_code_end: return 3;
        case k_code_text_1013: return 5;
        default: return 0;
    }
}

// The code of a code line that is a plain run of up to four digits, or -1.
int plain_code(std::string_view line) {
    if (line.empty() || line.size() > 4) return -1;
    int code = 0;
    for (const char c : line) {
        if (c < '0' || c > '9') return -1;
        code = code * 10 + (c - '0');
    }
    return code;
}

// Finds the record's code and parses as much of its parameter line as the
// code needs. A code line that does not hold exactly one number is code 0
// with the code line's own numbers.
std::int16_t read_code(Record& r) {
    std::int16_t code = 0;
    const int plain = plain_code(r.code_line);
    if (plain >= 0) {
        code = static_cast<std::int16_t>(plain);
    } else {
        parse_reals(r.code_line.data(), r.code_line.size(), 2, r.p, &r.count);
        if (r.count != 1) {
            parse_reals(r.code_line.data(), r.code_line.size(), k_max_numbers, r.p, &r.count);
            return 0;
        }
        code = round_to_int16(r.p[0]);
    }
    const std::int16_t wanted = numbers_read(code);
    if (wanted > 0) {
        parse_reals(r.parameter_line.data(), r.parameter_line.size(), wanted, r.p, &r.count);
    }
    return code;
}

}  // namespace

std::int16_t record_code(std::string_view code_line) {
    const int plain = plain_code(code_line);
    if (plain >= 0) return static_cast<std::int16_t>(plain);
    double p[2];
    std::int16_t count = 0;
    parse_reals(code_line.data(), code_line.size(), 2, p, &count);
    return count == 1 ? round_to_int16(p[0]) : std::int16_t{0};
}

bool is_tool_change_code(std::int16_t code) {
    return code == k_code_tool_change_0 || code == k_code_tool_change || code == k_code_tool_change_2;
}

void process_record(std::string_view code_line, std::string_view parameter_line,
                    unsigned char* split_ok) {
    *split_ok = 0;
    Record r;
    r.code_line = code_line;
    r.parameter_line = parameter_line;
    r.count = 0;
    SectionState& s = section_state;
    switch (read_code(r)) {
        case k_code_rapid: straight_move(r); break;
        case k_code_linear: linear_move(r, split_ok); break;
        case k_code_arc_cw:
        case k_code_arc_ccw: arc_move(r, split_ok); break;
        case k_code_multi_axis: multi_axis_move(r, split_ok); break;
        case k_code_drill_end: drill_end(r, split_ok); break;
        case k_code_drill: drill_cycle(r, true, split_ok); break;
        case k_code_drill_unkept: drill_cycle(r, false, split_ok); break;
        case k_code_tool_change_0:
        case k_code_tool_change:
        case k_code_tool_change_2: tool_change(r); break;
        case k_code_end: end_record(r, split_ok); break;
        case k_code_text_1011: text_1011(r); break;
        case k_code_text_1013: text_1013(r); break;
        case k_code_text_1012: text_record(r, s.text_1012); break;
        case k_code_text_1014: text_record(r, s.text_1014); break;
        case k_code_text_1016: text_record(r, s.text_1016); break;
        case k_code_text_1017: text_record(r, s.text_1017); break;
        case k_code_text_1020: text_record(r, s.text_1020); break;
        case k_code_text_1025: text_record(r, s.text_1025); break;
        case k_code_text_1050: text_record(r, s.text_1050); break;
        default: copy_record(r); break;
    }
}
