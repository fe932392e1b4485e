// Follows the modal toolpath state record by record and decides whether
// each record is copied, dropped or held back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "seam/host_batches.h"
#include "seam/host_services.h"
#include "seam/record_format.h"
#include "toolpath/section_state.h"

// What becomes of a record in the piece.
enum class RecordAction : std::uint8_t {
    copied,     // written as read
    dropped,    // not written: a move to where the tool is, or the end record
    held_back,  // not written: a text kept for the header that is pending
    header,     // a tool change while a header is pending: the header goes in its place
};

// The interpreter's decision on one record.
struct RecordDecision {
    RecordAction action;
    bool split_ok;  // a piece may end after the record
};

// Interprets one record (its code line and parameter line, without line
// ends) on `state` and says what becomes of it; writes nothing. The places
// to cut are those of the state's cut rules (ToolpathState::cuts) and, with
// `whole_drill_cycles`, none inside a drill cycle, nor after the 80 record
// that ends it until a move has left the last hole: a piece that reaches the
// size inside one ends at the first place allowed after its 80, so that no
// piece begins by drilling (tapping, reaming) a hole of the piece before
// again, and each ends where the program's own moves have taken the tool
// away from its holes. That rule is tested on every move,
// so it is a constant of an interpreter of its own.
template <bool whole_drill_cycles = false>
RecordDecision process_record(ToolpathState& state, std::string_view code_line,
                              std::string_view parameter_line);

// The interpreter of the rules `settings` chose (whole_drill_cycles). A run
// picks it once, so that its record loop tests no rule for each record.
RecordInterpreter record_interpreter(const RunSettings& settings);

// process_record for a record of a host's batch, read with the numbers the
// host parsed of its lines (HostBatchServices::parsed_at_most), or with
// parse_reals where it parsed none or too few.
// Inline (below), so that a record loop may take the straight moves, which
// nearly every record is, without a call.
template <bool whole_drill_cycles = false>
inline RecordDecision process_batch_record(ToolpathState& state, const HostBatchLine& code_line,
                                           const HostBatchLine& parameter_line, std::int16_t parsed_at_most);

// The batch interpreter of the rules `settings` chose.
BatchRecordInterpreter batch_record_interpreter(const RunSettings& settings);

// The host's number parser, as read_code_line reads a code line's numbers.
inline constexpr auto k_host_numbers = [](const char* text, std::size_t size, std::int16_t max,
                                          double* values, std::int16_t* count) {
    parse_reals(text, size, max, values, count);
};

// The code of a record as read from its code line (see read_code_line).
// Kept out of line: inlined into a record loop that does not always call it,
// it costs that loop more than the call.
#if defined(__GNUC__)
__attribute__((noinline))
#endif
inline std::int16_t record_code(std::string_view code_line) {
    double numbers[2];
    std::int16_t count = 0;
    return read_code_line(code_line, 2, numbers, &count, k_host_numbers, [](std::int16_t) {});
}

// ---- The rules of the straight moves, inline for process_batch_record.
namespace record_interpreter_detail {

// Numbers of a parameter line (cleared beyond the count): where the host
// parsed them when it parsed enough, or parsed here; and how many there were.
struct Numbers {
    const double* p;
    std::int16_t count;
};

// Whether the host parsed enough numbers of a line, `parsed` of them, to
// answer parse_reals for `max`.
inline constexpr bool parsed_enough(std::int16_t parsed, std::int16_t max, std::int16_t parsed_at_most) {
    return parsed != k_line_not_parsed && (parsed < parsed_at_most || max <= parsed_at_most);
}

inline bool feed_counts(double feed) { return feed > tol; }

inline constexpr RecordDecision k_copied{RecordAction::copied, false};
inline constexpr RecordDecision k_dropped{RecordAction::dropped, false};

// Whether a cut is allowed after a record whose kind allows one. With
// whole_drill_cycles, none inside a drill cycle, nor after its end while the
// tool's tracked position is still the last hole's: each piece ends where
// the program's own moves have taken the tool away from its holes.
template <bool whole_drill_cycles>
inline bool cut_allowed(const ToolpathState& s) {
    if constexpr (whole_drill_cycles) return !s.drill_active && !s.at_drill_hole;
    return true;
}

// A motion record that is copied: counted for the modes that cut at tool
// changes. A move (not a drill point) takes the tool off the last hole.
template <bool whole_drill_cycles>
inline RecordDecision copy_move(ToolpathState& s, bool split_ok) {
    ++s.copied_moves;
    s.at_drill_hole = false;
    return {RecordAction::copied, split_ok && cut_allowed<whole_drill_cycles>(s)};
}

inline bool matches_current(const ToolpathState& s, double x, double y, double z) {
    if (s.position_unknown) return false;
    return coordinates_match(x, s.cur_x, tol) && coordinates_match(y, s.cur_y, tol) &&
           coordinates_match(z, s.cur_z, tol);
}

// Codes 0 and 1: end point, feed and trailing flag. False for a move to
// where the tool is, which is dropped. Inlined wherever it is used: nearly
// every record is one, and the call costs it a fifth more.
#if defined(__GNUC__)
__attribute__((always_inline))
#endif
inline bool straight_move(ToolpathState& s, const Numbers& r) {
    const PointPositions end = k_straight_end;
    if (matches_current(s, r.p[end.x], r.p[end.y], r.p[end.z])) return false;
    move_to(s, r.p[end.x], r.p[end.y], r.p[end.z]);
    s.move_flag = r.count > k_straight_flag ? r.p[k_straight_flag] : 0.0;
    if (feed_counts(r.p[k_straight_feed])) s.feed_rate = r.p[k_straight_feed];
    return true;
}

// A rapid under the cut rule of rapids (out of line, so that the default
// way stays as it was without the rule).
template <bool whole_drill_cycles>
#if defined(__GNUC__)
__attribute__((noinline))
#endif
RecordDecision rapid_move_cut_at_rapids(ToolpathState& s, const Numbers& r);

template <bool whole_drill_cycles>
inline RecordDecision rapid_move(ToolpathState& s, const Numbers& r) {
    // The default rules allow no cut after a rapid.
    if (s.cuts.at_rapids) [[unlikely]] return rapid_move_cut_at_rapids<whole_drill_cycles>(s, r);
    if (!straight_move(s, r)) return k_dropped;
    return copy_move<whole_drill_cycles>(s, false);
}

template <bool whole_drill_cycles>
inline RecordDecision linear_move(ToolpathState& s, const Numbers& r) {
    if (!straight_move(s, r)) return k_dropped;
    // A move along Z alone is no place to cut.
    const bool along_z_only =
        coordinates_match(s.prev_x, s.cur_x, tol) && coordinates_match(s.prev_y, s.cur_y, tol);
    return copy_move<whole_drill_cycles>(s, !along_z_only);
}

// Out of line, as the loop seldom takes them: a straight move of a batch
// whose numbers the host did not parse, or not enough of them (parsed here,
// as the reading of any record parses them), and any other record of a
// batch, read as process_record reads it.
template <bool whole_drill_cycles>
#if defined(__GNUC__)
__attribute__((noinline))
#endif
RecordDecision straight_move_parsed_here(ToolpathState& s, bool linear, const HostBatchLine& parameter_line,
                                         std::int16_t parsed_at_most);

template <bool whole_drill_cycles>
#if defined(__GNUC__)
__attribute__((noinline))
#endif
RecordDecision other_batch_record(ToolpathState& s, const HostBatchLine& code_line,
                                  const HostBatchLine& parameter_line, std::int16_t parsed_at_most);

}  // namespace record_interpreter_detail

template <bool whole_drill_cycles>
inline RecordDecision process_batch_record(ToolpathState& s, const HostBatchLine& code_line,
                                           const HostBatchLine& parameter_line, std::int16_t parsed_at_most) {
    // Nearly every record is a straight move (code line "0" or "1"), most
    // often with every number it reads where the host parsed them.
    using namespace record_interpreter_detail;
    constexpr std::int16_t k_straight_numbers = numbers_read(k_code_linear);
    static_assert(numbers_read(k_code_rapid) == k_straight_numbers);
    if (code_line.size == 1 && (code_line.data[0] == '0' || code_line.data[0] == '1')) {
        const bool linear = code_line.data[0] == '1';
        if (parameter_line.count >= k_straight_numbers &&
            parsed_enough(parameter_line.count, k_straight_numbers, parsed_at_most)) {
            const Numbers n{parameter_line.values, k_straight_numbers};
            return linear ? linear_move<whole_drill_cycles>(s, n) : rapid_move<whole_drill_cycles>(s, n);
        }
        return straight_move_parsed_here<whole_drill_cycles>(s, linear, parameter_line, parsed_at_most);
    }
    return other_batch_record<whole_drill_cycles>(s, code_line, parameter_line, parsed_at_most);
}

