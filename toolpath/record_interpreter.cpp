#include "toolpath/record_interpreter.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "seam/host_batches.h"
#include "seam/host_services.h"
#include "seam/record_format.h"
#include "toolpath/section_state.h"

namespace {

using namespace record_interpreter_detail;

// A record as read: its lines and the numbers of its parameter line (in
// `own`, or where the host parsed them).
struct Record : Numbers {
    std::string_view code_line;
    std::string_view parameter_line;
    double own[k_max_numbers];
};

// Codes 2 and 3: end point and feed.
template <bool whole_drill_cycles>
RecordDecision arc_move(ToolpathState& s, const Record& r) {
    const PointPositions end = k_arc_end;
    if (matches_current(s, r.p[end.x], r.p[end.y], r.p[end.z])) return k_dropped;
    move_to(s, r.p[end.x], r.p[end.y], r.p[end.z]);
    if (feed_counts(r.p[k_arc_feed])) s.feed_rate = r.p[k_arc_feed];
    return copy_move<whole_drill_cycles>(s, true);
}

template <bool whole_drill_cycles>
RecordDecision multi_axis_move(ToolpathState& s, const Record& r) {
    s.multi_axis = multi_axis_after(k_code_multi_axis, s.multi_axis);
    const PointPositions end = k_multi_axis_end;
    move_to(s, r.p[end.x], r.p[end.y], r.p[end.z]);
    if (feed_counts(r.p[k_multi_axis_feed])) s.feed_rate = r.p[k_multi_axis_feed];
    return copy_move<whole_drill_cycles>(s, true);
}

template <bool whole_drill_cycles>
RecordDecision drill_end(ToolpathState& s) {
    s.drill_active = drill_cycle_after(k_code_drill_end, s.drill_active);
    return {RecordAction::copied, cut_allowed<whole_drill_cycles>(s)};
}

template <bool whole_drill_cycles>
RecordDecision drill_cycle(ToolpathState& s, const Record& r, bool keep_line) {
    const PointPositions hole = k_drill_point;
    move_to(s, r.p[hole.x], r.p[hole.y], r.p[hole.z]);
    s.drill_active = drill_cycle_after(k_code_drill, s.drill_active);
    if (keep_line) s.drill_line.assign(r.parameter_line);
    const RecordDecision decision = copy_move<whole_drill_cycles>(s, true);
    s.at_drill_hole = true;
    return decision;
}

RecordDecision tool_change(ToolpathState& s, const Record& r) {
    s.tool_line.assign(r.parameter_line);
    if (feed_counts(r.p[k_tool_feed])) s.feed_rate = r.p[k_tool_feed];
    s.restart_z = r.p[k_tool_clearance_point.z];
    s.home_x = r.p[k_tool_home.x];
    s.home_y = r.p[k_tool_home.y];
    s.home_z = r.p[k_tool_home.z];
    // A piece that still waits for its header gets it in place of the record.
    if (s.header_pending) return {RecordAction::header, false};
    return k_copied;
}

// The end record is not copied: the trailer writes one with its home position.
template <bool whole_drill_cycles>
RecordDecision end_record(ToolpathState& s, const Record& r) {
    s.home_x = r.p[k_end_home.x];
    s.home_y = r.p[k_end_home.y];
    s.home_z = r.p[k_end_home.z];
    return {RecordAction::dropped, cut_allowed<whole_drill_cycles>(s)};
}

// Text records are kept for the next header, and held back while one is pending.
RecordDecision text_record(const ToolpathState& s, const Record& r, std::string& slot) {
    slot.assign(r.parameter_line);
    if (s.header_pending) return {RecordAction::held_back, false};
    return k_copied;
}

RecordDecision text_1011(ToolpathState& s, const Record& r) {
    s.restate_1014 = 0;
    s.multi_axis = multi_axis_after(k_code_text_1011, s.multi_axis);
    for (const std::int16_t code : k_header_optional_texts) kept_text(s, code).clear();
    return text_record(s, r, s.text_1011);
}

RecordDecision text_1013(ToolpathState& s, const Record& r) {
    s.restate_1014 = restate_1014_of(r.p);
    return text_record(s, r, s.text_1013);
}

// Finds the record's code and parses as much of its parameter line as the
// code needs. A code line that does not hold exactly one number is code 0
// with the code line's own numbers.
std::int16_t read_code(Record& r) {
    r.p = r.own;
    return read_code_line(r.code_line, k_max_numbers, r.own, &r.count, k_host_numbers, [&r](std::int16_t code) {
        const std::int16_t wanted = numbers_read(code);
        if (wanted > 0) {
            parse_reals(r.parameter_line.data(), r.parameter_line.size(), wanted, r.own, &r.count);
        }
    });
}

// The numbers a host parsed of `line` as parse_reals sets them for `max`,
// into `values`; false when it did not parse enough of them.
bool numbers_parsed(const HostBatchLine& line, std::int16_t max, std::int16_t parsed_at_most,
                    double* values, std::int16_t* count) {
    if (!parsed_enough(line.count, max, parsed_at_most)) return false;
    const std::int16_t found = std::min(line.count, max);
    for (std::int16_t i = 0; i < found; ++i) values[i] = line.values[i];
    for (std::int16_t i = found; i < max; ++i) values[i] = 0.0;
    *count = found;
    return true;
}

// read_code for a record of a batch: the numbers the host parsed where it
// parsed enough of them, read where they lie when there are as many as the
// code reads; otherwise parse_reals.
std::int16_t read_code(Record& r, const HostBatchLine& code_line, const HostBatchLine& parameter_line,
                       std::int16_t parsed_at_most) {
    r.p = r.own;
    const auto code_numbers = [&](const char* text, std::size_t size, std::int16_t max, double* values,
                                  std::int16_t* count) {
        if (!numbers_parsed(code_line, max, parsed_at_most, values, count)) {
            parse_reals(text, size, max, values, count);
        }
    };
    return read_code_line(r.code_line, k_max_numbers, r.own, &r.count, code_numbers, [&](std::int16_t code) {
        const std::int16_t wanted = numbers_read(code);
        if (wanted <= 0) return;
        if (parameter_line.count >= wanted && parsed_enough(parameter_line.count, wanted, parsed_at_most)) {
            // Every number the code reads lies where the host parsed it.
            r.p = parameter_line.values;
            r.count = wanted;
        } else if (!numbers_parsed(parameter_line, wanted, parsed_at_most, r.own, &r.count)) {
            parse_reals(r.parameter_line.data(), r.parameter_line.size(), wanted, r.own, &r.count);
        }
    });
}

// What becomes of the record `r` of code `code`.
template <bool whole_drill_cycles>
RecordDecision interpret(ToolpathState& s, Record& r, std::int16_t code) {
    switch (code) {
        case k_code_rapid: return rapid_move<whole_drill_cycles>(s, r);
        case k_code_linear: return linear_move<whole_drill_cycles>(s, r);
        case k_code_arc_cw:
        case k_code_arc_ccw: return arc_move<whole_drill_cycles>(s, r);
        case k_code_multi_axis: return multi_axis_move<whole_drill_cycles>(s, r);
        case k_code_drill_end: return drill_end<whole_drill_cycles>(s);
        case k_code_drill: return drill_cycle<whole_drill_cycles>(s, r, true);
        case k_code_drill_unkept: return drill_cycle<whole_drill_cycles>(s, r, false);
        case k_code_tool_change_0:
        case k_code_tool_change:
        case k_code_tool_change_2: return tool_change(s, r);
        case k_code_end: return end_record<whole_drill_cycles>(s, r);
        case k_code_text_1011: return text_1011(s, r);
        case k_code_text_1013: return text_1013(s, r);
        case k_code_text_1012: return text_record(s, r, s.text_1012);
        case k_code_text_1014: return text_record(s, r, s.text_1014);
        case k_code_text_1016: return text_record(s, r, s.text_1016);
        case k_code_text_1017: return text_record(s, r, s.text_1017);
        case k_code_text_1020: return text_record(s, r, s.text_1020);
        case k_code_text_1025: return text_record(s, r, s.text_1025);
        case k_code_text_1050: return text_record(s, r, s.text_1050);
        default: return k_copied;
    }
}

}  // namespace

template <bool whole_drill_cycles>
RecordDecision process_record(ToolpathState& s, std::string_view code_line,
                              std::string_view parameter_line) {
    Record r;
    r.code_line = code_line;
    r.parameter_line = parameter_line;
    r.count = 0;
    const std::int16_t code = read_code(r);
    return interpret<whole_drill_cycles>(s, r, code);
}

namespace record_interpreter_detail {

// A rapid under the cut rule of rapids: a cut is allowed after it when it
// ends no lower than it started (the tracked Z before it), or below by less
// than |tol|, from a known position, outside a drill cycle and the
// multi-axis mode. Kept out of line, so that the default way stays as it
// was without the rule.
template <bool whole_drill_cycles>
RecordDecision rapid_move_cut_at_rapids(ToolpathState& s, const Numbers& r) {
    const bool from_known = !s.position_unknown;
    if (!straight_move(s, r)) return k_dropped;
    const bool not_lower = s.cur_z >= s.prev_z || s.prev_z - s.cur_z < std::fabs(tol);
    return copy_move<whole_drill_cycles>(s, from_known && !s.drill_active && !s.multi_axis && not_lower);
}

template <bool whole_drill_cycles>
RecordDecision straight_move_parsed_here(ToolpathState& s, bool linear, const HostBatchLine& parameter_line,
                                         std::int16_t parsed_at_most) {
    constexpr std::int16_t k_wanted = numbers_read(k_code_linear);
    double own[k_wanted];
    Numbers n{own, 0};
    if (!numbers_parsed(parameter_line, k_wanted, parsed_at_most, own, &n.count)) {
        parse_reals(parameter_line.data, parameter_line.size, k_wanted, own, &n.count);
    }
    return linear ? linear_move<whole_drill_cycles>(s, n) : rapid_move<whole_drill_cycles>(s, n);
}

template <bool whole_drill_cycles>
RecordDecision other_batch_record(ToolpathState& s, const HostBatchLine& code_line,
                                  const HostBatchLine& parameter_line, std::int16_t parsed_at_most) {
    Record r;
    r.code_line = {code_line.data, code_line.size};
    r.parameter_line = {parameter_line.data, parameter_line.size};
    r.count = 0;
    const std::int16_t code = read_code(r, code_line, parameter_line, parsed_at_most);
    return interpret<whole_drill_cycles>(s, r, code);
}

template RecordDecision straight_move_parsed_here<false>(ToolpathState&, bool, const HostBatchLine&,
                                                         std::int16_t);
template RecordDecision straight_move_parsed_here<true>(ToolpathState&, bool, const HostBatchLine&,
                                                        std::int16_t);
template RecordDecision other_batch_record<false>(ToolpathState&, const HostBatchLine&, const HostBatchLine&,
                                                  std::int16_t);
template RecordDecision other_batch_record<true>(ToolpathState&, const HostBatchLine&, const HostBatchLine&,
                                                 std::int16_t);
template RecordDecision rapid_move_cut_at_rapids<false>(ToolpathState&, const Numbers&);
template RecordDecision rapid_move_cut_at_rapids<true>(ToolpathState&, const Numbers&);

}  // namespace record_interpreter_detail

template RecordDecision process_record<false>(ToolpathState&, std::string_view, std::string_view);
template RecordDecision process_record<true>(ToolpathState&, std::string_view, std::string_view);

RecordInterpreter record_interpreter(const RunSettings& settings) {
    return settings.whole_drill_cycles ? process_record<true> : process_record<false>;
}

BatchRecordInterpreter batch_record_interpreter(const RunSettings& settings) {
    return settings.whole_drill_cycles ? process_batch_record<true> : process_batch_record<false>;
}
