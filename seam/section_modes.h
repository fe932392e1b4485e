// What a host may ask of the command beyond pieces by size: the module's one
// optional entry point, m_configure, and the options it takes.
//
// A host that never calls m_configure gets the command exactly as it is
// without it: pieces by size only, named BASE1.TQX, BASE2.TQX, ... The host
// application never calls it; tqxsplit does, for its --by-tool, --at and
// --from options.
//
// The options hold for every later call of m_main while the module stays
// loaded, until m_configure is called again; m_configure(nullptr) brings
// back pieces by size only. Input line numbers count from 1 as the file's
// lines stand; a record holds its code line and its parameter line, so
// line L belongs to record (L + 1) / 2.
//
// The modes:
//  - by_tool: a piece also ends right before every tool-change record
//    (codes 1000 to 1002) once it holds a copied motion record. The next
//    piece begins with the restated program texts, then the tool-change
//    record itself, copied, with no rebuilt tool change and no moves back.
//  - cut_lines: for each line, a piece also ends at the first place where a
//    cut is allowed at or after the record holding that line, as if the
//    size had been reached there.
//  - from_line: a restart program. The records before the one holding the
//    line are followed but not written; the first piece begins there with a
//    full header. When that record is a tool change, or no motion record was
//    copied since the last tool change before it, the restart begins at that
//    tool change instead, the way a by_tool piece begins; when no tool change
//    comes before it, the restart program is the whole program. The pieces
//    are named BASE-fromLINE-1.TQX, BASE-fromLINE-2.TQX, ... When the input
//    ends before the line, nothing is written and the run fails with string
//    entry 11 and the input's path.
// Version 2 adds:
//  - piece_digits, piece_separator: how the pieces are named (piece_names.h).
//  - cut_at_rapids: a cut is also allowed after a copied rapid that ends no
//    lower than it started.
//  - whole_drill_cycles: no cut inside a drill cycle, nor right after the
//    80 record that ends it: a piece that reaches the size inside one ends
//    at the first place allowed after its 80, so that no piece begins by
//    drilling a hole of the piece before again (a tap or a reamer would
//    spoil it). A piece that ran on so says so as it ends
//    (SectionPieceEnded::ran_on, section_listener.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "seam/module_exports.h"
#include "seam/piece_names.h"

// The layouts of SectionOptions. A module reads every version up to the
// one it was built with, and refuses a later one; a host that uses no field
// of version 2 sends version 1, so that a module built before version 2
// still takes it.
inline constexpr std::uint32_t k_section_options_first_version = 1;
inline constexpr std::uint32_t k_section_options_version = 2;

// Version 2: the room for the text between a piece's stem and its number,
// with its terminating zero (the text is at most k_piece_separator_longest
// characters, as piece_names.h says).
inline constexpr std::size_t k_piece_separator_room = 16;
static_assert(k_piece_separator_room > k_piece_separator_longest);

extern "C" {

struct SectionOptions {
    std::uint32_t version;           // 1 or 2: the fields below that are read
    std::uint32_t by_tool;           // nonzero: a piece also ends before each tool change
    const std::uint64_t* cut_lines;  // cut_line_count line numbers from 1; may be null when none
    std::uint64_t cut_line_count;
    std::uint64_t from_line;         // 0: the whole program; else the restart line, from 1
    // Version 2 from here on; a version 1 caller's layout ends above.
    std::uint32_t piece_digits;  // 0: piece numbers as they are; 1 to 9: zero-padded to that width
    // Between the stem and the piece number: letters, '-', '_' and '.' only,
    // at most 8 of them, then zeros to the end; all zeros for none.
    char piece_separator[k_piece_separator_room];
    std::uint32_t cut_at_rapids;       // nonzero: a cut is also allowed after a rapid that does not descend
    std::uint32_t whole_drill_cycles;  // nonzero: no cut inside a drill cycle or at its end
};

// Sets the modes of the later runs (null: pieces by size only). The module
// keeps a copy; `options` need not outlive the call. Returns 1 when the
// options were taken, 0 when they were refused (an unknown version, a line
// number 0, more than 9 digits, a separator that is not as described) and
// the modes are left as they were. Version 1 options leave the version 2
// fields at their defaults: plain names, the cuts of the default rules.
TQX_MODULE_API int m_configure(const SectionOptions* options);
}
