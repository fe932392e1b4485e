/*
 * Sorts the code line of each two-line record into kind bits and turns a running tally of them
 * into the facts of an input. A plain run of digits takes a short path; other lines are parsed
 * into numbers first. The tally is not told of one-digit moves, so the facts work those out from
 * the number of lines handed out, on a copy that leaves the tally itself unchanged.
 */
#include "common/code_lines.h"

#include <algorithm>

#include "seam/host_services.h"
#include "seam/record_format.h"

std::uint8_t one_number_kind(double first) {
    const std::uint8_t whole = is_record_code_number(1, first) ? 0 : k_code_line_not_record_code;
    const std::int16_t code = code_of_numbers(1, first);
    if (is_droppable_move_code(code)) return whole | k_code_line_motion;
    return whole | (code == k_code_end ? k_code_line_end : k_code_line_plain);
}

std::uint8_t code_line_kind(const char* line, std::size_t size) {
    const int code = plain_code({line, size});
    if (code >= 0) return plain_code_line_kind(code);
    double values[2];
    std::int16_t count = 0;
    parse_reals(line, size, 2, values, &count);
    return code_line_kind_of_numbers(count, values[0]);
}

void CodeLineTally::note_first(std::uint64_t line, const char* text, std::size_t size) {
    if (first_noted()) return;
    facts_.first_not_record_code = line;
    facts_.first_text.assign(text, std::min(size, k_kept_code_line_bytes));
    facts_.first_size = size;
}

std::uint8_t CodeLineTally::kind_at(std::uint64_t line) const {
    if (line == last_.line) return last_.kind;
    if (line == previous_.line) return previous_.kind;
    return k_code_line_motion;
}

HostInputFacts CodeLineTally::facts(std::uint64_t lines) const {
    HostInputFacts facts = facts_;
    facts.known = true;
    facts.lines = lines;
    facts.records = lines / 2;
    // The code lines not told of are one-digit moves.
    const std::uint64_t code_lines = (lines + 1) / 2;
    facts.motion_records += code_lines - std::min(told_, code_lines);
    if (lines % 2 != 0) {
        // The last line is a code line without its parameter line.
        const std::uint8_t kind = kind_at(lines);
        const auto less = [](std::uint64_t& n) { n -= n > 0 ? 1 : 0; };
        if ((kind & k_code_line_motion) != 0) less(facts.motion_records);
        if ((kind & k_code_line_end) != 0) less(facts.end_records);
        if ((kind & k_code_line_not_record_code) != 0) less(facts.not_record_codes);
        // At zero, anything noted as the first came from the unpaired line just taken back, so it
        // goes too.
        if (facts.not_record_codes == 0) {
            facts.first_not_record_code = 0;
            facts.first_text.clear();
            facts.first_size = 0;
        }
    }
    // The last record's code line.
    facts.ends_with_end_record =
        facts.records > 0 && (kind_at(facts.records * 2 - 1) & k_code_line_end) != 0;
    return facts;
}
