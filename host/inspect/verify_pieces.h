// --verify: checks that every piece of a split stands on its own and that
// the pieces together hold every copied record of the input, in order.
//
// Standing on its own means: the piece ends with an end record (1003) and
// holds no other; every piece after the first starts with the restated
// texts (1050, 1011, 1012, 1013, then any of 1014, 1016, 1017, 1020, 1025 in
// that order) and the restated tool change (1001) before its first move;
// and the moves its header adds end where the previous piece stopped: the
// restated drill cycle (81) at that point while a drill cycle is in force,
// nothing in multi-axis mode, otherwise a rapid to its X and Y and, unless
// the rapid is already at its Z, a move down to that Z. Where the previous
// piece stopped is read from its records: the position before its trailer
// (the retract or the 80 record that end it, when it has one).
//
// With `tool_change_starts` (a split with --by-tool) a piece after the first
// may instead start with the restated texts and then a copied tool change
// (1000, 1001 or 1002), with no moves back. The first piece of a restart
// program (`from_line`) is checked against the input by the round-trip check.
//
// The records are checked against the input by the round-trip check.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "inspect/piece_table.h"
#include "inspect/split_problem.h"

struct VerifyResult {
    std::optional<SplitProblem> problem;
    std::uint64_t copied_records = 0;
    std::uint64_t dropped_records = 0;
    // What the check read of the input's records (when it found no problem).
    InputRecords input;
    bool ok() const { return !problem.has_value(); }
};

// How the pieces were cut besides by size (tqxsplit's --by-tool, --from,
// --cut-at-rapids and --whole-drill-cycles).
struct SplitModes {
    bool tool_change_starts = false;
    bool cut_at_rapids = false;  // a piece may also end right after a rapid that does not descend
    std::uint64_t from_line = 0;  // 0: a split of the whole program
    bool whole_drill_cycles = false;
};

// Told now and then how far a check has come: what it is doing, and the
// bytes done of the total (0 when unknown).
using VerifyProgress =
    std::function<void(const char* step, std::uint64_t done, std::uint64_t total)>;

// The checks of each piece on its own, reading the pieces as streams.
// `restart_multi_axis`: the restart program (modes.from_line) begins in the
// multi-axis mode, as the input says (RoundTripSummary::restart_multi_axis).
std::optional<SplitProblem> check_pieces_stand_alone(const std::vector<std::string>& pieces,
                                                     double tol,
                                                     const VerifyProgress& progress = {},
                                                     const SplitModes& modes = {},
                                                     bool restart_multi_axis = false);

// For pieces checked without --by-tool: whether `problem` may come from
// pieces written with --by-tool. Its piece, not the first, starts with the
// restated texts and then a tool-change record, and the problem lies in
// that record or the two after it.
bool may_be_by_tool_start(const SplitProblem& problem, const std::vector<std::string>& pieces);

// What is added to a problem the plain check found when the pieces check
// as those of a --by-tool split.
inline constexpr const char* k_by_tool_hint =
    "; the pieces check as those of a split with --by-tool: check them with --by-tool";

// What is added to a problem the check without --cut-at-rapids found, a
// piece that ends right after a rapid, when the pieces check as those of a
// split with --cut-at-rapids.
inline constexpr const char* k_cut_at_rapids_hint =
    "; the pieces check as those of a split with --cut-at-rapids: check them with --cut-at-rapids";

// Both checks, each reading the input and the pieces as streams; the
// problem reported is the first one in piece order; without
// tool_change_starts, k_by_tool_hint follows it when the problem may come
// from a --by-tool split (may_be_by_tool_start) and the pieces check as
// one; without cut_at_rapids, k_cut_at_rapids_hint follows a piece that
// ends right after a rapid when the pieces check as those of a split with
// --cut-at-rapids. `unfinished`: the run
// was stopped early, so input records after the last copied one may be
// missing from the pieces.
VerifyResult verify_split(const std::string& input, const std::vector<std::string>& pieces,
                          double tol, bool unfinished, const VerifyProgress& progress = {},
                          const SplitModes& modes = {});
