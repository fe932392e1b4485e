// The line reader's pipeline where the host has no threads: it never
// starts, so the line reader reads on the calling thread.
#include "common/read_ahead.h"

ReadAhead* read_ahead_start(std::FILE* /*stream*/, unsigned /*workers*/) { return nullptr; }

void read_ahead_stop(ReadAhead* /*ahead*/) {}

bool read_ahead_line(ReadAhead* /*ahead*/, HostText* /*line*/) { return false; }

bool read_ahead_batch(ReadAhead* /*ahead*/, std::size_t /*max*/, HostBatch* /*batch*/) { return false; }

bool read_ahead_failed(const ReadAhead* /*ahead*/) { return false; }

std::uint64_t read_ahead_bytes(const ReadAhead* /*ahead*/) { return 0; }


HostInputFacts read_ahead_facts(const ReadAhead* /*ahead*/, std::uint64_t /*lines*/) { return {}; }
