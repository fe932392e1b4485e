// Paths between the programs' UTF-8 texts and std::filesystem, whose narrow
// strings are the system's code page on Windows: both ways go through
// char8_t, which is UTF-8 on every system.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "common/platform.h"

// The filesystem path of the UTF-8 text `text`, in the form the system
// takes at any length (long_path_form): std::filesystem on Windows passes
// a path to the system as it is, and one over 260 characters would fail.
inline std::filesystem::path filesystem_path(std::string_view text) {
    const std::string path = long_path_form(std::string(text));
    return std::filesystem::path(std::u8string(path.begin(), path.end()));
}

// `path` as UTF-8 text.
inline std::string path_text(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}
