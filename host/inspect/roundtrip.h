// The round-trip check: proves from the pieces of a split, and its input,
// that no input record was lost or altered and that every piece is whole.
//
// What it checks
//  - Every piece consists of whole records, every line ending in CR LF.
//  - Every piece after the first begins with the header: the texts 1050,
//    1011, 1012, 1013 (always), then 1014 (when the last 1013 asked for it),
//    1016, 1017, 1020, 1025 (when set since the last 1011), each exactly the
//    last such text of the input; then a 1001 record; then the motion
//    restatement: an 81 record while a drill cycle is in force, nothing in
//    multi-axis mode, and otherwise a rapid (code 0, feed -1.) optionally
//    followed by a move down (code 1, same X and Y texts). After a drill
//    cycle's 80, while no move has left its last hole, there is no move
//    down: the header stays over the hole at the height of its rapid.
//  - Every piece ends with the trailer: an 80 record with an empty line
//    while a drill cycle is in force, nothing in multi-axis mode, otherwise
//    optionally a retract (code 0, feed -2., at the current X and Y); then
//    always a 1003 record and its home line of three numbers.
//  - With `tool_change_starts` (a split with --by-tool), a piece after the
//    first may instead begin with the restated texts alone, followed by a
//    copied tool-change record (1000, 1001 or 1002); the drill cycle in force
//    ended with the piece before.
//  - With `whole_drill_cycles`, no piece after the first begins inside a
//    drill cycle or right after one, while the tool's tracked position is
//    still its last hole: the cut before it was no place allowed.
//  - With `from_line` (a restart program), the input records before where
//    the restart begins are in no piece. It begins at the record holding
//    the line with a header whose moves come back to where the tool was
//    there (or whose 81 record restates the drill cycle there; or, at the
//    last hole of a drill cycle that has ended, whose rapid comes back over
//    the hole, no lower than the tool was there), unless no
//    motion record was copied since the last tool change before it, or it
//    is a tool change: then at that tool change, as a --by-tool piece
//    begins; with no tool change before it, at the first record. A restart
//    that begins at the first record (the tool change it backs up to is
//    the first record) is the whole program: no header at all.
//  - Every piece but the last is cut where a split cuts: right after an
//    input record after which a cut is allowed (a feed that is not along Z
//    alone, an arc, a multi-axis move, a drill cycle's 81, 100 or 80, a
//    1003 dropped), or, with `tool_change_starts`, right before the tool
//    change the next piece begins with. With `cut_at_rapids` (a split with
//    --cut-at-rapids) also after a rapid that ends no lower than it started
//    (at or above the Z before it, or below it by less than |tol|), outside
//    a drill cycle and the multi-axis mode, and not the first move after a
//    tool change a piece begins with. Where a position read back from a
//    generated move leaves the test open, the cut is allowed.
//  - Every record between header and trailer is an input record, byte for
//    byte (NUL bytes, lone carriage returns, long lines included), in input
//    order, each once. An input record that no piece holds must be one the
//    splitter drops: a 1003 record, or a move (codes 0 to 3) whose end point
//    repeats the tracked position within the tolerance. A 1003 record of the
//    input is never copied. Unless `allow_unfinished` is set, the input
//    records after the last copied one must be droppable too.
//
// How generated records are told from copied ones
//  The check keeps its own small state from the records it has matched:
//  the drill cycle, the multi-axis mode, the kept texts and the tool
//  position (taken from the copied moves, and from the number texts of the
//  generated moves). That state fixes the header's texts and which trailer
//  and restatement shapes are possible. What the structure alone leaves
//  open (whether a code 1 record after the header's rapid is the generated
//  move down or a copied record; whether the record before the 1003 is a
//  generated retract or 80, or a copied record) is settled by trying every
//  alternative and keeping those that match the input. The split is
//  accepted when at least one reading of all the pieces matches.
//  Positions read back from generated number texts carry their eight
//  decimals only, so a drop against such a position is accepted within
//  the tolerance plus 1e-8 (and a few units of the last place).
//
// The input is read as the splitter reads it (host/inspect/record_reader.h).
// The input and the pieces are read as streams, one record at a time: the
// check holds the few records its readings have not settled yet, whatever
// the size of the split.
//
// The check is a reading of the pieces independent of the engine: it
// shares no code with shell/, toolpath/ or restate/ beyond the format's
// definitions (seam/record_format.h), and reads numbers with the host's
// parser, as the engine does. It shares its reading of records and of the
// generated records with the other inspection tools.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "inspect/piece_table.h"
#include "inspect/split_problem.h"
#include "seam/record_format.h"

struct RoundTripOptions {
    // The tolerance the split ran with (tqxsplit's --tol).
    double tol = k_default_tolerance;
    // The run may have stopped early (Escape, a failed piece): input records
    // after the last copied one need not be in the pieces.
    bool allow_unfinished = false;
    // Called now and then with the bytes of the input read so far and its
    // size (0 when unknown); none: no progress is told.
    std::function<void(std::uint64_t done, std::uint64_t total)> progress;
    // Pieces may begin at a copied tool change (tqxsplit's --by-tool).
    bool tool_change_starts = false;
    // A piece may also end right after a rapid that does not descend
    // (tqxsplit's --cut-at-rapids).
    bool cut_at_rapids = false;
    // The pieces are a restart program from this input line, from 1
    // (tqxsplit's --from); 0: a split of the whole program.
    std::uint64_t from_line = 0;
    // No cut inside a drill cycle, nor after its 80 record before a move has
    // left its last hole (tqxsplit's --whole-drill-cycles): no header
    // restates a drill cycle or comes back over the last hole of one. A
    // restart program's first header may: its place is the one asked for.
    bool whole_drill_cycles = false;
};

// One piece of a split, in piece order. `bytes` must outlive the check.
struct RoundTripPiece {
    std::string name;
    std::string_view bytes;
};

// What a successful check counted (a failed one: nothing).
struct RoundTripSummary {
    std::uint64_t input_records = 0;
    std::uint64_t copied_records = 0;
    std::uint64_t dropped_records = 0;
    std::uint64_t unread_records = 0;  // after the last copied one (allow_unfinished)
    std::uint64_t before_restart = 0;  // before where a restart program begins (from_line)
    // The restart program (from_line) begins in the multi-axis mode: its
    // pieces do not show it, since a header writes no move in that mode.
    bool restart_multi_axis = false;
    // What the check read of the input's records, by its own reading: its
    // code lines, its last record, and the motion records from where the
    // pieces begin with the moves dropped among them (both 0 when the pieces
    // stop early, `allow_unfinished`).
    InputRecords input;
};

struct RoundTripResult {
    std::optional<SplitProblem> problem;  // the first one found; none: the split is sound
    // The problem is a piece that ends right after a rapid, which only a
    // split with --cut-at-rapids does (only without `cut_at_rapids`).
    bool cut_after_rapid = false;
    RoundTripSummary summary;
    bool ok() const { return !problem.has_value(); }
};

// Checks the pieces of a split of `input` (the whole input file's bytes,
// named `input_name` in problems).
RoundTripResult check_round_trip(std::string_view input_name, std::string_view input,
                                 const std::vector<RoundTripPiece>& pieces,
                                 const RoundTripOptions& options = {});

// Reads the files as streams and checks them. A file that can't be read is
// a problem of that file (line 0).
RoundTripResult check_round_trip_files(const std::string& input_path,
                                       const std::vector<std::string>& piece_paths,
                                       const RoundTripOptions& options = {});

