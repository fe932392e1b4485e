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
// The records are checked against the input by the round-trip check.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct VerifyProblem {
    std::string file;
    std::uint64_t line = 0;  // 1-based; 0: the file as a whole
    std::string message;
};

struct VerifyResult {
    std::optional<VerifyProblem> problem;
    std::uint64_t copied_records = 0;
    std::uint64_t dropped_records = 0;
    bool ok() const { return !problem.has_value(); }
};

// The checks of each piece on its own, reading the pieces as a stream.
std::optional<VerifyProblem> check_pieces_stand_alone(const std::vector<std::string>& pieces,
                                                      double tol);

// Both checks; the problem reported is the first one in piece order.
// `unfinished`: the run was stopped early, so input records after the last
// copied one may be missing from the pieces.
VerifyResult verify_split(const std::string& input, const std::vector<std::string>& pieces,
                          double tol, bool unfinished);

// "file:line: message", or "file: message" for line 0.
std::string describe(const VerifyProblem& problem);
