// Files the fuzz targets write for the code under test to read.
#pragma once

#include <cstddef>
#include <string>
#include <sys/types.h>

// Writes `size` bytes of `data` as the whole file `path` with plain system
// calls (no stream allocates per run); aborts with the system's reason when
// it cannot, since a target that cannot write its input tests nothing.
void write_whole_file(const std::string& path, const char* data, std::size_t size, mode_t mode);
