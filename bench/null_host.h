// A host for benchmarks: silent dialogue services and a piece sink that
// gathers lines as a piece file does but never writes them anywhere.
#pragma once

#include <cstdint>

// Bytes the sink has taken since the start (line ends included).
std::uint64_t null_sink_bytes();

// Opens the sink as the current piece of the module's state.
void open_null_piece();
