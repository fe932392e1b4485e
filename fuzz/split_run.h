// One whole split through the scripted host, and the checks that must hold
// after it: the run of the split and the modes fuzz targets.
//  - the run completed (the host saw the count and the completion message),
//    or, when a piece could not be written whole, it stopped with the
//    output error and no completion message; a restart program may also
//    end with no piece, stopped by Escape before it began, or refused
//    because the input ends before its line (and it does);
//  - the folder holds the input and the pieces 1..count under the names of
//    the modes in force, nothing else (no temporary file left);
//  - the round-trip check passes in the modes in force: every piece whole,
//    with its trailer and (after the first) its header, every piece but
//    the last cut where the rules of the modes allow a cut, and every input
//    record copied byte for byte, in order, once, or dropped by the rules;
//    so does the check of each piece on its own that --verify makes.
// A failed check prints the problem and the host's transcript and aborts,
// which the fuzzer reports.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The modes a run is made in (set with m_configure by the caller), as the
// checks must know them. The defaults: pieces by size only, plain names.
struct SplitRunModes {
    bool by_tool = false;
    std::uint64_t from_line = 0;  // 0: the whole program
    std::uint32_t piece_digits = 0;
    std::string_view piece_separator;
    bool cut_at_rapids = false;
    bool whole_drill_cycles = false;
};

// What a run is given besides its modes.
struct SplitRunInput {
    double size_kb = 1.0;
    std::uint64_t file_limit = 0;  // bytes any file written may hold; 0: no limit
    double tolerance = 0.0;
    long escape_at_poll = 0;  // 0: never
    std::string_view input;   // the bytes of the file to split
};

// The input of the split target's data: its first two bytes pick the size,
// the file limit, the tolerance and when Escape is pressed; the rest is the
// file. Shared with the modes target, whose data begins the same way.
// False when the data is too short to hold them.
bool read_run_input(const std::uint8_t* data, std::size_t size, SplitRunInput& run);

// The bytes at the start of the data that read_run_input takes.
inline constexpr std::size_t k_run_input_bytes = 2;

// Clears the module's state and the host's script for a new run; the
// caller then sets the run's modes with m_configure, if any.
void begin_split_run();

// What a run left: the host's transcript and the pieces' bytes, in order.
struct SplitRunOutcome {
    std::vector<std::string> transcript;
    std::vector<std::string> pieces;
};

// Writes the input, runs the split in the modes set since begin_split_run
// and checks the outcome against `modes`; aborts on a failed check. The
// files the run wrote are gone afterwards; with `outcome`, what they held
// and what the host was told are kept there.
void run_and_check_split(const SplitRunInput& run, const SplitRunModes& modes,
                         SplitRunOutcome* outcome = nullptr);

// Reports a check that failed before the run (of how the module took the
// modes) and aborts.
[[noreturn]] void split_run_fault(const char* what);
