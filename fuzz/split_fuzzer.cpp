// Fuzz target: one whole split, through the scripted host, of arbitrary
// input bytes with a size and a tolerance taken from the data, then the
// checks of fuzz/split_run.h: the run completed or stopped at a failed
// write, the folder holds the input and its pieces only, and the pieces
// pass the round-trip check and the check of each piece on its own.
//
// Data layout: the low six bits of byte 0 pick the piece size and its top
// two bits a limit on the size of any file written (none, or a few KB: a
// piece past it fails to write, as on a full disk); the low half of byte 1 the
// tolerance and its high half when Escape is pressed (never, or at one of 15
// polls, one poll per record); the rest is the input file. A run stopped by
// Escape still completes, and its pieces hold a prefix of the input.
#include <cstddef>
#include <cstdint>

#include "fuzz/split_run.h"

// AddressSanitizer's defaults for this target (ASAN_OPTIONS still wins): a
// quarantine of freed memory of 16 MB instead of 256. A run frees well
// under 1 MB, so a use after free is still caught many runs later, and the
// runs no longer walk through fresh pages (a page fault each).
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=16"; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    SplitRunInput run;
    if (!read_run_input(data, size, run)) return 0;
    begin_split_run();
    run_and_check_split(run, SplitRunModes{});
    return 0;
}
