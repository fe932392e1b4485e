// A problem a check of a split found, and how it is told.
#pragma once

#include <cstdint>
#include <string>

// The file (a piece's name, or the input's) and the 1-based line there;
// line 0 when the problem concerns the whole file.
struct SplitProblem {
    std::string file;
    std::uint64_t line = 0;
    std::string message;
};

// "file:line: message", or "file: message" for line 0.
inline std::string describe(const SplitProblem& problem) {
    if (problem.line == 0) return problem.file + ": " + problem.message;
    return problem.file + ":" + std::to_string(problem.line) + ": " + problem.message;
}
