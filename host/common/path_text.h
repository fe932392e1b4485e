// Paths between the programs' UTF-8 texts and std::filesystem, whose narrow
// strings are the system's code page on Windows: both ways go through
// char8_t, which is UTF-8 on every system.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

// The filesystem path of the UTF-8 text `text`.
inline std::filesystem::path filesystem_path(std::string_view text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

// `path` as UTF-8 text.
inline std::string path_text(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}
