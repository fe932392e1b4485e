// A host for benchmarks: silent dialogue services and a piece sink that
// gathers lines as a piece file does but never writes them anywhere.
#pragma once

#include <cstdint>

#include "toolpath/section_state.h"

// Bytes the sink has taken since the start (line ends included).
std::uint64_t null_sink_bytes();

// Opens the sink as the current piece of `output`.
void open_null_piece(PieceOutput& output);
