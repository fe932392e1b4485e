// The line reader's pipeline: a reader thread reads the input in blocks of
// whole lines, worker threads find each block's lines and parse their
// numbers, and the calling thread takes the lines in order. read_ahead.cpp
// implements it where the host has threads; elsewhere read_ahead_none.cpp,
// chosen by the build, starts none and the reader stays on the calling
// thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "common/code_lines.h"
#include "seam/host_batches.h"
#include "seam/host_services.h"

class ReadAhead;

// Numbers the workers parse ahead per line; a parse that asks for more
// parses itself.
inline constexpr std::int16_t k_preparsed_numbers = 32;

// Starts reading `stream` (unbuffered, at its start) ahead with `workers`
// parse threads. Null when the threads or their memory could not be had;
// the caller then reads on its own.
ReadAhead* read_ahead_start(std::FILE* stream, unsigned workers);

// Stops the threads and frees everything; the stream stays open.
void read_ahead_stop(ReadAhead* ahead);

// The next line, as freadln hands it out; false when no line is left. The
// line's bytes stay valid until the second following call.
bool read_ahead_line(ReadAhead* ahead, HostText* line);

// The next lines, as read_batch hands them out: at most `max`, never past
// the block of the first. False when no line is left. The lines stay valid
// until the second following call of this or read_ahead_line.
bool read_ahead_batch(ReadAhead* ahead, std::size_t max, HostBatch* batch);

// True when reading the input failed before its end (or no memory was left
// for a line); read_ahead_line then finds no further line.
bool read_ahead_failed(const ReadAhead* ahead);

// Bytes of the input in the lines handed out so far, or about.
std::uint64_t read_ahead_bytes(const ReadAhead* ahead);

// What was seen of the code lines of the input, `lines` lines of which were
// handed out.
HostInputFacts read_ahead_facts(const ReadAhead* ahead, std::uint64_t lines);
