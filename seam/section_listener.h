// What the module tells a host about a run while it splits: the module's
// second optional entry point, m_listen, and the facts it tells.
//
// A host that never calls m_listen is told nothing and pays nothing: the
// module makes no call for it. The host application never calls it;
// tqxsplit does, for the table of its plan, report and preview.
//
// The listener holds for every later call of m_main while the module stays
// loaded, until m_listen is called again; m_listen(nullptr) removes it. It
// is called on the thread that runs m_main, from within m_main, in the
// order the module writes: a piece is begun before anything of it is told,
// each input record is told once the module has taken it (right after its
// lines were written, when it was copied), each record the module writes
// itself right before its lines are written, and a piece is ended after its
// last line was written, right before the module closes it or gives it up
// (whether a closed piece was put in place is for the host's file services
// to know). Records the module follows without writing (before a restart
// program begins) are told nothing.
//
// The listener's functions are plain C functions: they return normally,
// never by an exception or a long jump, and call back into none of the
// module's entry points. The facts they are handed are valid during the
// call only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "seam/module_exports.h"

// The layout of SectionListener and of the facts that this module tells.
inline constexpr std::uint32_t k_section_listener_version = 1;

extern "C" {

// The facts a listener asks for, as the bits of SectionListener::wants.
// A listener that asks for pieces only (a plain split watched for its
// counts) is called twice a piece and never for a record.
enum : std::uint32_t {
    k_listen_pieces = 1u << 0,     // piece_begun and piece_ended
    k_listen_records = 1u << 1,    // record: every input record of a piece
    k_listen_generated = 1u << 2,  // generated: every record the module writes itself
    k_listen_all = k_listen_pieces | k_listen_records | k_listen_generated,
};

// Why a piece begins where it does.
enum : std::uint32_t {
    k_piece_start_first = 0,    // the first piece of a split
    k_piece_start_size = 1,     // the piece before reached the size
    k_piece_start_line = 2,     // a cut line (SectionOptions::cut_lines) was reached
    k_piece_start_tool = 3,     // a tool change (by_tool): the piece begins with it
    k_piece_start_restart = 4,  // the first piece of a restart program (from_line)
};

struct SectionPieceBegun {
    const char* path;          // the piece's name as opened, terminated
    std::int32_t number;       // 1 for the first piece of the run
    std::uint32_t start;       // k_piece_start_*
    std::uint64_t first_line;  // the code line of the piece's first input record, from 1
};

// What becomes of an input record in the piece.
enum : std::uint32_t {
    k_record_copied = 0,     // written as read
    k_record_dropped = 1,    // not written: a move to where the tool stands, or an end record
    k_record_held_back = 2,  // not written: a text kept for the header that is pending,
                             // or a tool change whose values go into that header
};

struct SectionRecord {
    std::uint32_t fate;  // k_record_*
    std::uint32_t reserved;
    std::uint64_t line;  // its code line in the input, from 1
};

// The records the module writes itself.
enum : std::uint32_t {
    k_generated_text = 0,           // header: a restated program text
    k_generated_tool_change = 1,    // header: the rebuilt tool change (1001)
    k_generated_restart_move = 2,   // header: the rapid back to the restart point, or the move down
    k_generated_drill_restart = 3,  // header: the drill cycle in force, restated (81)
    k_generated_drill_end = 4,      // trailer: the drill cycle ended (80)
    k_generated_retract = 5,        // trailer: the retract to the clearance height
    k_generated_end = 6,            // trailer: the end record (1003)
};

// How a piece's trailer leaves the machine.
enum : std::uint32_t {
    k_trailer_retract = 0,            // a rapid straight up to the clearance height
    k_trailer_at_clearance = 1,       // the tool already stood at the clearance height
    k_trailer_drill_cycle_ended = 2,  // an 80 record ends the drill cycle in force
    k_trailer_multi_axis = 3,         // in multi-axis mode: the end record alone
    k_trailer_none = 4,               // no trailer was written: the piece was given up
};

// How a piece ended.
enum : std::uint32_t {
    k_piece_closed = 0,    // its trailer written: the piece is closed next
    k_piece_given_up = 1,  // discarded: nothing of it is put in place
};

// Why a piece ran on past the size, as the bits of SectionPieceEnded::ran_on.
// A module that has none of these rules tells 0.
enum : std::uint32_t {
    // It was past the size inside a drill cycle, where whole_drill_cycles
    // (section_modes.h) allows no cut.
    k_ran_on_drill_cycle = 1u << 0,
};

struct SectionPieceEnded {
    std::int32_t number;
    std::uint32_t end;      // k_piece_closed or k_piece_given_up
    std::uint32_t trailer;  // k_trailer_*
    std::uint32_t ran_on;   // k_ran_on_* bits; 0: none of them
    double cut_z;           // the tool's Z where the piece was cut off, before the trailer
    // The piece's input records by what became of them.
    std::uint64_t records_copied;
    std::uint64_t records_dropped;
    std::uint64_t records_held_back;
    // The bytes the trailer wrote, line ends included.
    std::uint64_t trailer_bytes;
};

struct SectionListener {
    std::uint32_t version;  // k_section_listener_version
    std::uint32_t wants;    // the k_listen_* bits of the facts to be told
    void* context;          // handed back to every call
    // Each may be null when its facts are not wanted.
    void (*piece_begun)(void* context, const SectionPieceBegun* piece);
    // Returns 0 to be told no more records of the piece (until the next
    // piece begins), nonzero to go on.
    int (*record)(void* context, const SectionRecord* record);
    void (*generated)(void* context, std::uint32_t kind);
    void (*piece_ended)(void* context, const SectionPieceEnded* piece);
};

// Sets the listener of the later runs (null: none). The module keeps a
// copy; `listener` need not outlive the call, its context must. Returns 1
// when the listener was taken, 0 when it was refused (an unknown version or
// bit, a wanted fact without its function) and the one before stays.
TQX_MODULE_API int m_listen(const SectionListener* listener);
}
