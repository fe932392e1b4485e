// What host/common offers the hosts themselves, beside the module's services.
#pragma once

#include <cstdint>
#include <string>

#include "shell/host_services.h"

// How far the line reader has come through an input.
struct HostInputProgress {
    std::uint64_t total_bytes;  // size of the file when it was opened (0 if unknown)
    std::uint64_t bytes_read;
    std::uint64_t lines_read;
};

const HostInputProgress& host_input_progress(const HostInput* input);

// The input the line reader opened last, while it is still open; null
// otherwise. Lets a host show the progress of the run it is serving.
const HostInput* host_open_input();

// True when reading the input failed before its end (the reader then
// reports the end of the file).
bool host_input_failed(const HostInput* input);

// Why the last piece file could not be created, written or put in place,
// with the system's reason ("" when nothing failed); clears it.
std::string host_take_piece_error();

// The working directory with a trailing separator.
std::string host_working_directory();
