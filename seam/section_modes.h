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
#pragma once

#include <cstdint>

#include "seam/module_exports.h"

// The layout of SectionOptions that this module reads.
inline constexpr std::uint32_t k_section_options_version = 1;

extern "C" {

struct SectionOptions {
    std::uint32_t version;           // k_section_options_version
    std::uint32_t by_tool;           // nonzero: a piece also ends before each tool change
    const std::uint64_t* cut_lines;  // cut_line_count line numbers from 1; may be null when none
    std::uint64_t cut_line_count;
    std::uint64_t from_line;         // 0: the whole program; else the restart line, from 1
};

// Sets the modes of the later runs (null: pieces by size only). The module
// keeps a copy; `options` need not outlive the call. Returns 1 when the
// options were taken, 0 when they were refused (an unknown version, a line
// number 0) and the modes are left as they were.
TQX_MODULE_API int m_configure(const SectionOptions* options);
}
