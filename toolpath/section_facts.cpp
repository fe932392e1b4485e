/*
 * Keeps the facts of the open piece in section_facts and passes them to a registered listener.
 * listen_to sets which groups of facts are told. tell_piece_begun resets the counts, note_record
 * adds to them, and tell_piece_ended derives the copied records from them before reporting the
 * piece.
 */
#include "toolpath/section_facts.h"

SectionFacts section_facts;

namespace {

// Requires a callback for each group asked for, so the functions below call them without a null
// test.
bool takes(const SectionListener& listener) {
    if (listener.version != k_section_listener_version) return false;
    if ((listener.wants & ~static_cast<std::uint32_t>(k_listen_all)) != 0) return false;
    if ((listener.wants & k_listen_pieces) != 0 &&
        (listener.piece_begun == nullptr || listener.piece_ended == nullptr)) {
        return false;
    }
    if ((listener.wants & k_listen_records) != 0 && listener.record == nullptr) return false;
    if ((listener.wants & k_listen_generated) != 0 && listener.generated == nullptr) return false;
    return true;
}

}  // namespace

void tell_piece_begun(const PieceOutput& output, std::uint32_t start, std::uint64_t first_record) {
    SectionFacts& f = section_facts;
    f.piece_open = true;
    f.ended = SectionPieceEnded{};
    f.ended.number = output.section_count;
    f.ended.trailer = k_trailer_none;
    f.first_record = first_record;
    // Rearms record facts that the listener stopped during an earlier piece.
    f.records = f.wants_records;
    if (!f.pieces) return;
    const SectionPieceBegun piece{output.section_path.c_str(), output.section_count, start,
                                  2 * first_record - 1};
    f.listener.piece_begun(f.listener.context, &piece);
}

void tell_piece_ended(std::uint32_t end) {
    SectionFacts& f = section_facts;
    if (!f.piece_open) return;
    f.piece_open = false;
    f.ended.end = end;
    // Every record of the piece was copied, dropped or held back.
    const std::uint64_t last = f.record != nullptr ? *f.record - (f.record_not_taken ? 1 : 0) : 0;
    // With first record 4 and record 10 in hand but not taken, last is 9 and the piece has 6
    // records. The test keeps the unsigned difference from wrapping when it has none.
    const std::uint64_t records = last >= f.first_record ? last - f.first_record + 1 : 0;
    const std::uint64_t not_copied = f.ended.records_dropped + f.ended.records_held_back;
    f.ended.records_copied = records > not_copied ? records - not_copied : 0;
    if (f.pieces) f.listener.piece_ended(f.listener.context, &f.ended);
}

void note_record(const PieceOutput& output, std::uint32_t fate) {
    SectionFacts& f = section_facts;
    // Counted before the tests below, because records_copied needs these counts even when no
    // record is told.
    if (fate == k_record_dropped) ++f.ended.records_dropped;
    if (fate == k_record_held_back) ++f.ended.records_held_back;
    if (!f.records || output.output_suppressed || !f.piece_open || f.record == nullptr) return;
    const SectionRecord record{fate, 0, 2 * *f.record - 1};
    if (f.listener.record(f.listener.context, &record) == 0) f.records = false;
}

// Relies on record_generated having tested the generated flag; without it the callback may be
// null.
void tell_generated(const PieceOutput& output, std::uint32_t kind) {
    SectionFacts& f = section_facts;
    if (output.output_suppressed || !f.piece_open) return;
    f.listener.generated(f.listener.context, kind);
}

bool listen_to(const SectionListener* listener) {
    SectionFacts& f = section_facts;
    if (listener == nullptr) {
        f.listener = SectionListener{};
        f.pieces = f.records = f.wants_records = f.generated = false;
        return true;
    }
    // A refused listener leaves the current one and its flags in place.
    if (!takes(*listener)) return false;
    f.listener = *listener;
    f.pieces = (listener->wants & k_listen_pieces) != 0;
    f.records = f.wants_records = (listener->wants & k_listen_records) != 0;
    f.generated = (listener->wants & k_listen_generated) != 0;
    return true;
}
