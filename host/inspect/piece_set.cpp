/*
 * Builds the names of a split's pieces and finds the files that carry them. piece_base makes the
 * common start of the names and piece_path adds a number to it; the searches and the warning texts
 * build on these two. Disk is searched in two ways: existing_pieces counts up from 1 and probes
 * each name, while pieces_above lists the folder and so also finds numbers beyond a gap. The
 * remaining functions only turn paths and counts into message text, reading no files.
 */
#include "inspect/piece_set.h"

#include <algorithm>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <utility>

#include "common/path_text.h"
#include "common/platform.h"
#include "seam/host_services.h"
#include "seam/piece_names.h"

std::string piece_base(const std::string& input, const PieceNaming& naming) {
    HostText directory{};
    HostText name{};
    HostText extension{};
    reduce_filename(input.c_str(), &directory, &name, &extension);
    // Joined with nothing between, so the folder text has to bring its own trailing separator.
    std::string base = std::string(directory.data, directory.size).append(name.data, name.size);
    append_piece_infix(base, naming.from_line, naming.separator);
    return base;
}

std::string piece_path(const std::string& base, std::uint64_t number, std::uint32_t digits) {
    std::string path;
    name_piece(path, base, number, digits);
    return path;
}

bool is_piece_name(const std::string& path, const std::string& base, std::uint32_t digits) {
    namespace fs = std::filesystem;
    const fs::path file = filesystem_path(path);
    const fs::path stem = filesystem_path(base);
    // Where the system ignores letter case, so does the test: a1.tqx is piece 1 of a.TQX there.
    if (piece_number(name_as_compared(path_text(file.filename())), name_as_compared(path_text(stem.filename())),
                     digits) == 0) {
        return false;
    }
    // One folder under two spellings ("sub/..", a link to it) is the same.
    fs::path folder = file.parent_path();
    fs::path stem_folder = stem.parent_path();
    // A bare file name has an empty parent, which equivalent() cannot look up; "." stands for the
    // same folder.
    if (folder.empty()) folder = ".";
    if (stem_folder.empty()) stem_folder = ".";
    std::error_code error;
    const bool same = fs::equivalent(folder, stem_folder, error);
    // An error, such as a folder that does not exist, leaves only the spelling to compare: both
    // paths made absolute, with "." and ".." resolved as text, so links are not followed here.
    if (!error) return same;
    const auto normal = [](const fs::path& p) {
        std::error_code failure;
        const fs::path absolute = fs::absolute(p, failure);
        return (failure ? p : absolute).lexically_normal();
    };
    return normal(folder) == normal(stem_folder);
}

std::vector<std::string> existing_pieces(const std::string& input, const PieceNaming& naming) {
    const std::string base = piece_base(input, naming);
    std::vector<std::string> pieces;
    for (std::uint64_t n = 1;; ++n) {
        std::string path = piece_path(base, n, naming.digits);
        std::error_code error;
        // A gap ends the list: with pieces 1, 2 and 4 on disk it holds 1 and 2. A failed lookup
        // counts as a gap too.
        if (!std::filesystem::exists(filesystem_path(path), error)) break;
        pieces.push_back(std::move(path));
    }
    return pieces;
}

std::vector<std::string> pieces_above(const std::string& base, std::uint64_t count,
                                      std::uint32_t digits) {
    HostText directory{};
    HostText stem{};
    HostText extension{};
    // The base has no extension: its whole last component is the stem.
    const std::string with_extension = base + k_piece_extension;
    // With the extension added, a dot inside the name stays in the stem: "part.v2" would otherwise
    // lose ".v2" as its extension.
    reduce_filename(with_extension.c_str(), &directory, &stem, &extension);
    const std::string folder(directory.data, directory.size);
    const std::string stem_text = name_as_compared(std::string(stem.data, stem.size));
    std::vector<std::pair<std::uint64_t, std::string>> found;
    // Listed by the platform layer, which reads a folder at any length of
    // its path on Windows too.
    for (const std::string& name : folder_entries(folder)) {
        const std::uint64_t number = piece_number(name_as_compared(name), stem_text, digits);
        // Number 0 means the name is no piece of this base, so this test drops foreign files as
        // well, even when `count` is 0.
        if (number <= count) continue;
        std::error_code type_error;
        if (!std::filesystem::is_regular_file(filesystem_path(folder + name), type_error)) continue;
        found.emplace_back(number, folder + name);
    }
    // Pairs compare by number first, so piece 10 follows piece 9, which sorting the paths as text
    // would not ensure.
    std::sort(found.begin(), found.end());
    std::vector<std::string> paths;
    paths.reserve(found.size());
    for (auto& [number, path] : found) paths.push_back(std::move(path));
    return paths;
}

std::string unsorted_names_text(const std::string& base, std::uint64_t count, std::uint32_t digits) {
    const std::uint64_t last = last_padded_piece(digits);
    if (digits == 0 || count <= last) return {};
    // With 2 digits and 120 pieces, the last number that fits is 99: 21 names are wider, and
    // `enough` ends at 3.
    const std::uint64_t wider = count - last;
    std::uint32_t enough = digits;
    while (last_padded_piece(enough) < count) ++enough;
    std::string text = range_text(piece_path(base, last + 1, digits), piece_path(base, count, digits),
                                  static_cast<std::size_t>(wider)) +
                       (wider == 1 ? " has" : " have") + " more than " + std::to_string(digits) +
                       (digits == 1 ? " digit" : " digits") +
                       ": the piece names no longer sort in number order";
    // No width is suggested when the one needed is beyond what --digits may be.
    if (enough <= k_piece_digits_most) text += " (--digits " + std::to_string(enough) + " keeps them in order)";
    return text;
}

std::string range_text(const std::vector<std::string>& paths) {
    if (paths.empty()) return {};
    return range_text(paths.front(), paths.back(), paths.size());
}

// Only the ends are named, so numbers missing between them show only in the count.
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
