#include "inspect/piece_set.h"

#include <algorithm>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <utility>

#include "seam/host_services.h"
#include "seam/piece_names.h"
#include "common/path_text.h"

std::string piece_base(const std::string& input) {
    HostText directory{};
    HostText name{};
    HostText extension{};
    reduce_filename(input.c_str(), &directory, &name, &extension);
    return std::string(directory.data, directory.size).append(name.data, name.size);
}

std::string piece_base(const std::string& input, std::uint64_t from_line) {
    std::string base = piece_base(input);
    append_restart_infix(base, from_line);
    return base;
}

std::string piece_path(const std::string& base, std::uint64_t number) {
    std::string path;
    name_piece(path, base, number);
    return path;
}

bool is_piece_name(const std::string& path, const std::string& base) {
    namespace fs = std::filesystem;
    const fs::path file = filesystem_path(path);
    const fs::path stem = filesystem_path(base);
    if (piece_number(path_text(file.filename()), path_text(stem.filename())) == 0) return false;
    // One folder under two spellings ("sub/..", a link to it) is the same.
    fs::path folder = file.parent_path();
    fs::path stem_folder = stem.parent_path();
    if (folder.empty()) folder = ".";
    if (stem_folder.empty()) stem_folder = ".";
    std::error_code error;
    const bool same = fs::equivalent(folder, stem_folder, error);
    if (!error) return same;
    const auto normal = [](const fs::path& p) {
        std::error_code failure;
        const fs::path absolute = fs::absolute(p, failure);
        return (failure ? p : absolute).lexically_normal();
    };
    return normal(folder) == normal(stem_folder);
}

std::vector<std::string> existing_pieces(const std::string& input, std::uint64_t from_line) {
    const std::string base = piece_base(input, from_line);
    std::vector<std::string> pieces;
    for (std::uint64_t n = 1;; ++n) {
        std::string path = piece_path(base, n);
        std::error_code error;
        if (!std::filesystem::exists(filesystem_path(path), error)) break;
        pieces.push_back(std::move(path));
    }
    return pieces;
}

std::vector<std::string> pieces_above(const std::string& base, std::uint64_t count) {
    HostText directory{};
    HostText stem{};
    HostText extension{};
    // The base has no extension: its whole last component is the stem.
    const std::string with_extension = base + k_piece_extension;
    reduce_filename(with_extension.c_str(), &directory, &stem, &extension);
    const std::string folder(directory.data, directory.size);
    const std::string_view stem_text(stem.data, stem.size);
    std::vector<std::pair<std::uint64_t, std::string>> found;
    std::error_code error;
    std::filesystem::directory_iterator entries(filesystem_path(folder.empty() ? "." : folder), error);
    for (; !error && entries != std::filesystem::directory_iterator(); entries.increment(error)) {
        const std::string name = path_text(entries->path().filename());
        const std::uint64_t number = piece_number(name, stem_text);
        if (number <= count) continue;
        std::error_code type_error;
        if (!entries->is_regular_file(type_error)) continue;
        found.emplace_back(number, folder + name);
    }
    std::sort(found.begin(), found.end());
    std::vector<std::string> paths;
    paths.reserve(found.size());
    for (auto& [number, path] : found) paths.push_back(std::move(path));
    return paths;
}

std::string range_text(const std::vector<std::string>& paths) {
    if (paths.empty()) return {};
    return range_text(paths.front(), paths.back(), paths.size());
}

std::string range_text(const std::string& first, const std::string& last, std::size_t count) {
    if (count == 0) return {};
    if (count == 1) return first;
    if (count == 2) return first + " and " + last;
    return first + " ... " + last + " (" + std::to_string(count) + " files)";
}

std::string leftover_text(const std::vector<std::string>& leftovers) {
    return range_text(leftovers) +
           (leftovers.size() == 1 ? " is left from an earlier split"
                                  : " are left from an earlier split");
}
