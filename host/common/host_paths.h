// Paths as the host's file services take them apart.
#pragma once

#include <cstddef>

// The length of the folder part of `path` (`size` bytes), its last
// separator included; 0 when the path has no folder.
std::size_t directory_length(const char* path, std::size_t size);
