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
// again, or by moving back down into it. That rule is tested on every move,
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
template <bool whole_drill_cycles = false>
RecordDecision process_batch_record(ToolpathState& state, const HostBatchLine& code_line,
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
