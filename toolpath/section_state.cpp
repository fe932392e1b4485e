/*
 * Names, opens, fills and ends the output pieces. Copied records gather as one unbroken run of
 * batch lines until another write, a gap in the run or the close hands them to the host. A failed
 * write only sets write_failed, and close_piece then discards the piece.
 */
#include "toolpath/section_state.h"

#include "toolpath/section_facts.h"

namespace {

// Kept lines are reused for every record; room for ordinary lines up front
// keeps the record loop free of allocation.
constexpr std::size_t k_line_reserve = 512;

}  // namespace

ToolpathState::ToolpathState() {
    for (std::string* line : {&tool_line, &drill_line, &text_1011, &text_1012, &text_1013,
                              &text_1014, &text_1016, &text_1017, &text_1020, &text_1025,
                              &text_1050}) {
        line->reserve(k_line_reserve);
    }
}

void PieceOutput::name_next_piece() {
    section_bytes = 0.0;
    section_count += 1;
    name_piece(section_path, base_name, static_cast<std::uint64_t>(section_count), piece_digits);
}

bool PieceOutput::open_piece() {
    write_failed = false;
    copied_any = false;
    tell_lines_taken();
    unsigned char ok = 0;
    section_file = fopen_hl("", section_path.c_str(), "w", &ok);
    return ok != 0;
}

void PieceOutput::close_piece() {
    // Comes before the write_failed test, since the handover itself can fail and the piece must
    // then be discarded.
    if (gathered_end != nullptr) hand_over_copies();
    if (write_failed) return discard_piece();
    tell_lines_taken();
    tell_piece_ended(k_piece_closed);
    unsigned char closed = 0;
    fclose_hl(section_file, &closed);
    section_file = nullptr;
    if (closed == 0) write_failed = true;
}

void PieceOutput::discard_piece() {
    // Nothing of a piece given up is written.
    gathered = gathered_end = nullptr;
    if (section_file == nullptr) return;
    tell_lines_taken();
    tell_piece_ended(k_piece_given_up);
    fdiscard_hl(section_file);
    section_file = nullptr;
}

void PieceOutput::hand_over_copies() {
    const HostBatchLine* const first = gathered;
    const auto lines = static_cast<std::size_t>(gathered_end - gathered);
    gathered = gathered_end = nullptr;
    if (batches->put_lines(section_file, first, lines, gathered_bytes) == 0) write_failed = true;
}

void PieceOutput::start_gathering(const HostBatchLine* code_line, std::size_t bytes) {
    // Reached when code_line does not continue the gathered run; that run goes out first to keep
    // the records in order.
    if (gathered_end != nullptr) hand_over_copies();
    if (!copied_any) first_copy();
    gathered = code_line;
    // Past the code line and its parameter line; a later record joins the run only if it starts
    // here.
    gathered_end = code_line + 2;
    gathered_bytes = bytes;
}
