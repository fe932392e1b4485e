// The module's side of m_listen: the listener a host registered and the
// calls that tell it what the run does. Every call tests one flag first, so
// that a run with no listener (the host application's) makes no call.
#pragma once

#include <cstdint>

#include "seam/section_listener.h"
#include "toolpath/section_state.h"

struct SectionFacts {
    SectionListener listener{};
    // The facts asked for by the listener in place; records is cleared for
    // the rest of a piece when the listener asks no more of them.
    bool pieces = false;
    bool records = false;
    bool wants_records = false;
    bool generated = false;
    // A piece was begun and not yet ended.
    bool piece_open = false;
    // The record in hand of the run (its number from 1), while one runs,
    // and whether it is still to be taken (a piece ends right before it).
    const std::uint64_t* record = nullptr;
    bool record_not_taken = false;
    // The open piece's first input record.
    std::uint64_t first_record = 0;
    // The open piece's counts and its trailer.
    SectionPieceEnded ended{};
};

// Constant-initialised: set before any module-level object is built.
extern SectionFacts section_facts;

// m_listen: takes `listener` (null: none) unless it cannot be served.
bool listen_to(const SectionListener* listener);

// The piece just opened in `output` begins here. `first_record`: the number
// of its first input record.
void tell_piece_begun(const PieceOutput& output, std::uint32_t start, std::uint64_t first_record);

// The open piece is about to be closed (its trailer written) or given up.
void tell_piece_ended(std::uint32_t end);

// The trailer of the open piece: how it leaves the machine, the Z where the
// piece was cut, and the bytes of one of its lines.
inline void trailer_shape(std::uint32_t trailer, double cut_z) {
    section_facts.ended.trailer = trailer;
    section_facts.ended.cut_z = cut_z;
}
inline void trailer_line_written(std::size_t bytes) { section_facts.ended.trailer_bytes += bytes; }

// The open piece ran on past the size for the reason `bit` (k_ran_on_*).
inline void ran_on(std::uint32_t bit) { section_facts.ended.ran_on |= bit; }

// Kept out of line and out of the way: the record loop pays one test of a
// flag for them. note_record counts a record dropped or held back for the
// piece (those copied are the rest of its records, so a copy is not
// counted) and tells the record's fate when records are listened to.
#if defined(__GNUC__)
__attribute__((noinline))
#endif
void note_record(const PieceOutput& output, std::uint32_t fate);
#if defined(__GNUC__)
__attribute__((noinline, cold))
#endif
void tell_generated(const PieceOutput& output, std::uint32_t kind);

// Whether the fate of each input record taken is to be told (note_record).
inline bool records_told() { return section_facts.records; }

// A record the module writes itself is about to be written to `output`.
// The copies gathered before it are handed over first.
inline void record_generated(PieceOutput& output, std::uint32_t kind) {
    if (output.gathered_end != nullptr) output.hand_over_copies();
    if (section_facts.generated) tell_generated(output, kind);
}
