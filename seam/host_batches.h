// Services a host may offer beside the plain ones of host_services.h: the
// input's lines a batch at a time, with the numbers the host has already
// parsed, and a run of copied input lines written as one copy. The host
// hands the module a table of them through the module's optional entry
// point m_services; a host that never calls it (the host application) is
// served line by line with the plain services, as always.
//
// The table is handed as a pointer the module keeps: it must stay valid
// while the module stays loaded, until m_services is called again. Its
// functions are plain C functions that never throw and are called on the
// thread that runs m_main.
#pragma once

#include <cstddef>
#include <cstdint>

#include "seam/host_services.h"
#include "seam/module_exports.h"

// The layout of HostBatchServices and HostBatchLine.
inline constexpr std::uint32_t k_host_batches_version = 1;

extern "C" {

// What a line's `count` is when the host parsed none of its numbers: the
// module then reads them with parse_reals.
inline constexpr std::int16_t k_line_not_parsed = -1;

// One line of a batch, without its line end.
struct HostBatchLine {
    const char* data;
    // Its first `count` numbers as parse_reals reads them with `max` of
    // `count` or more; parse_reals with a smaller `max` gives the first
    // `max` of them. Null when count is k_line_not_parsed or 0.
    const double* values;
    std::uint32_t size;
    // How many numbers the line starts with, as far as the host parsed it:
    // every number when count is below `parsed_at_most`, else the first
    // `parsed_at_most`; k_line_not_parsed when it parsed none.
    std::int16_t count;
    // Nonzero when the line ends with a carriage return and a line feed in
    // the input, the line end the module writes.
    std::uint8_t ends_crlf;
    std::uint8_t reserved;
};

// A batch of consecutive input lines.
struct HostBatch {
    const HostBatchLine* lines;
    std::size_t count;
};

struct HostBatchServices {
    std::uint32_t version;  // k_host_batches_version
    // A line whose count equals this may hold more numbers than were parsed.
    std::int16_t parsed_at_most;
    std::int16_t reserved;
    // Reads the next lines of `input`, at least one and at most `max`, into
    // `*batch`, as that many freadln calls would read them; a batch never
    // holds more lines than the host holds at once. The lines stay valid
    // until the second following call of read_batch or freadln, as a line
    // of freadln does. Returns zero and sets the end-of-file indicator when
    // no line is left (`batch->count` is then 0). The host's count of the
    // lines read does not move: the module tells it (lines_taken).
    unsigned char (*read_batch)(HostInput* input, std::size_t max, HostBatch* batch);
    // Tells the host that the run has taken `lines` lines of `input` from
    // its start, as the host would count freadln's lines: what the host
    // says of the run (its line numbers, its progress, what it saw of the
    // input) covers these lines from now on. Told at every batch, as each
    // piece begins and ends, before a piece's first copied record is
    // written, and where the run stops; never for every record.
    void (*lines_taken)(HostInput* input, std::uint64_t lines);
    // Writes `count` consecutive lines of one batch, whole records of
    // copied input, each with a carriage return and a line feed, as `count`
    // fputln_hl calls would; `bytes` is what they write, line ends included.
    // Lines that follow each other in the input with those line ends go
    // out as one copy. Returns zero once any write to this file has failed.
    unsigned char (*put_lines)(HostFile* file, const HostBatchLine* lines, std::size_t count,
                               std::size_t bytes);
};

// Offers the module the host's batch services (null: none, the module then
// uses the plain services only). Returns 1 when the table was taken, 0 when
// it was refused (an unknown version, a function missing) and the one
// before stays.
TQX_MODULE_API int m_services(const HostBatchServices* services);
}
