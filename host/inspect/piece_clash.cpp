#include "inspect/piece_clash.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <limits>
#include <map>
#include <string_view>
#include <system_error>
#include <utility>

#include "common/path_text.h"
#include "common/platform.h"
#include "inspect/input_check.h"
#include "seam/host_services.h"
#include "seam/piece_names.h"

namespace {

namespace fs = std::filesystem;

// The module counts its pieces in 32 bits: a name numbered beyond that is
// never written.
constexpr std::uint64_t k_most_pieces = std::numeric_limits<std::int32_t>::max();

std::string lower_case(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return lower;
}

bool all_digits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool starts_with(std::string_view text, std::string_view start) {
    return text.size() >= start.size() && text.substr(0, start.size()) == start;
}

// A file of a piece folder: its name, and the part of it a split's piece
// names begin with (without the extension, as the file services take it
// apart), in lower case.
struct FolderEntry {
    std::string key;
    std::string name;
};

// The files of `folder` ("" for the working folder), sorted by key. Their
// type is not asked here: most never come into question.
std::vector<FolderEntry> list_folder(const std::string& folder) {
    std::vector<FolderEntry> entries;
    // Listed by the platform layer, which reads a folder at any length of
    // its path on Windows too.
    for (std::string& name : folder_entries(folder)) {
        if (name == "." || name == "..") continue;
        const std::size_t dot = name.rfind('.');
        std::string key = lower_case(dot == std::string::npos ? std::string_view(name)
                                                               : std::string_view(name).substr(0, dot));
        entries.push_back({std::move(key), std::move(name)});
    }
    std::sort(entries.begin(), entries.end(),
              [](const FolderEntry& a, const FolderEntry& b) { return a.key < b.key; });
    return entries;
}

// The folder and the name (without its extension) of `input` as the file
// services take it apart: the folder is the piece folder.
std::pair<std::string, std::string> folder_and_name(const std::string& input) {
    HostText directory{};
    HostText name{};
    HostText extension{};
    reduce_filename(input.c_str(), &directory, &name, &extension);
    return {std::string(directory.data, directory.size), std::string(name.data, name.size)};
}

bool same_file(const std::string& a, const std::string& b) {
    std::error_code error;
    const bool same = fs::equivalent(filesystem_path(a), filesystem_path(b), error);
    if (!error) return same;
    const auto normal = [](const std::string& p) {
        std::error_code failure;
        const fs::path absolute = fs::absolute(filesystem_path(p), failure);
        return (failure ? filesystem_path(p) : absolute).lexically_normal();
    };
    return normal(a) == normal(b);
}

// A file that a split would take as its input: a toolpath (one that cannot
// be read is taken for one). Any other file has no pieces to mix with.
bool is_program(const std::string& path) {
    std::error_code error;
    if (!fs::is_regular_file(filesystem_path(path), error)) return false;
    return toolpath_refusal(path).empty();
}

// The number written by `text` (all digits), when a split can reach it.
std::uint64_t reachable_number(std::string_view text) {
    std::uint64_t number = 0;
    const std::from_chars_result end = std::from_chars(text.data(), text.data() + text.size(), number);
    if (end.ec != std::errc{} || end.ptr != text.data() + text.size() || number > k_most_pieces) return 0;
    return number;
}

// How the piece names of stem `ours` meet those of stem `theirs` (both in
// lower case, each with the infix of the naming): the first piece of ours
// that is named as one of theirs, and which. False when none is.
bool names_meet(std::string_view ours, std::string_view theirs, std::uint32_t digits, PieceSetClash& clash) {
    std::string first_number;
    append_piece_number(first_number, 1, digits);
    if (ours == theirs) {
        clash.first = 1;
        clash.other_number = 1;
        clash.every_piece = true;
        return true;
    }
    if (starts_with(ours, theirs)) {
        // Ours is theirs and digits: with no zero first, these and any of
        // our numbers make one of their numbers, for every piece.
        const std::string_view rest = ours.substr(theirs.size());
        if (!all_digits(rest) || rest.front() == '0') return false;
        clash.other_number = reachable_number(std::string(rest) + first_number);
        if (clash.other_number == 0) return false;
        clash.first = 1;
        clash.every_piece = true;
        return true;
    }
    if (starts_with(theirs, ours)) {
        // Theirs is ours and digits: our numbers that begin with those
        // digits and go on as one of their numbers, from the least of them.
        const std::string_view rest = theirs.substr(ours.size());
        if (!all_digits(rest) || rest.front() == '0') return false;
        clash.first = reachable_number(std::string(rest) + first_number);
        if (clash.first == 0) return false;
        clash.other_number = 1;
        clash.every_piece = false;
        return true;
    }
    return false;
}

// The clash of `input` with a program among `entries` of its piece folder.
PieceSetClash clash_in_folder(const std::string& input, const std::vector<FolderEntry>& entries,
                              const PieceNaming& naming) {
    // Named copies, not a structured binding: clang 14 does not let the
    // lambda below capture a binding.
    const auto folder_name = folder_and_name(input);
    const std::string& folder = folder_name.first;
    const std::string& name = folder_name.second;
    std::string infix;
    append_piece_infix(infix, naming.from_line, naming.separator);
    const std::string stem = name + infix;
    const std::string ours = lower_case(stem);
    const std::string lower_name = lower_case(name);
    const std::string lower_infix = lower_case(infix);
    PieceSetClash best;
    const auto consider = [&](const FolderEntry& entry) {
        PieceSetClash clash;
        if (!names_meet(ours, entry.key + lower_infix, naming.digits, clash)) return;
        if (!best.other.empty() && best.first <= clash.first) return;
        // A piece of the input's own set (or a leftover of it) is replaced
        // by the split, as it always was: it is no other program. Where the
        // system ignores letter case, a1.tqx is a.TQX's piece 1.
        if (piece_number(name_as_compared(entry.name), name_as_compared(stem), naming.digits) != 0) return;
        const std::string path = folder + entry.name;
        if (same_file(path, input) || !is_program(path)) return;
        clash.other = path;
        best = std::move(clash);
    };
    const auto by_key = [](const FolderEntry& entry, const std::string& key) { return entry.key < key; };
    // The names that the input's name begins with, itself among them ...
    for (std::size_t length = 0; length <= lower_name.size(); ++length) {
        const std::string key = lower_name.substr(0, length);
        for (auto it = std::lower_bound(entries.begin(), entries.end(), key, by_key);
             it != entries.end() && it->key == key; ++it) {
            consider(*it);
        }
    }
    // ... and those that begin with it.
    for (auto it = std::upper_bound(entries.begin(), entries.end(), lower_name,
                                    [](const std::string& key, const FolderEntry& entry) { return key < entry.key; });
         it != entries.end() && starts_with(it->key, lower_name); ++it) {
        consider(*it);
    }
    return best;
}

}  // namespace

std::vector<PieceSetClash> find_piece_set_clashes(const std::vector<std::string>& inputs,
                                                  const PieceNaming& naming) {
    std::map<std::string, std::vector<FolderEntry>> folders;
    std::vector<PieceSetClash> clashes;
    clashes.reserve(inputs.size());
    for (const std::string& input : inputs) {
        const std::string folder = folder_and_name(input).first;
        std::error_code error;
        const fs::path absolute = fs::absolute(filesystem_path(folder.empty() ? "." : folder), error);
        const std::string key = path_text((error ? filesystem_path(folder) : absolute).lexically_normal());
        auto at = folders.find(key);
        if (at == folders.end()) at = folders.emplace(key, list_folder(folder)).first;
        clashes.push_back(clash_in_folder(input, at->second, naming));
    }
    return clashes;
}

std::string piece_set_clash_text(const std::string& input, const PieceSetClash& clash,
                                 const PieceNaming& naming) {
    const std::string base = piece_base(input, naming);
    const auto name = [&](std::uint64_t number) { return piece_path(base, number, naming.digits); };
    std::string text = input + ": not split: ";
    if (clash.every_piece) {
        text += "its piece names " + name(1) + ", " + name(2) + ", ... are those of pieces " +
                std::to_string(clash.other_number) + ", " + std::to_string(clash.other_number + 1) +
                ", ... of " + clash.other;
    } else {
        text += "its piece names from " + name(clash.first) + " on are those of pieces of " + clash.other +
                " (" + name(clash.first) + " is its piece " + std::to_string(clash.other_number) + ")";
    }
    text += ", another program: the two piece sets would mix; ";
    if (clash.every_piece && clash.first == 1 && clash.other_number == 1) {
        // The same name: a separator changes both sets alike.
        return text + "no --separator keeps them apart: write the pieces into another folder with "
                      "--output-dir";
    }
    PieceNaming apart = naming;
    apart.separator = "-";
    const std::string apart_base = piece_base(input, apart);
    return text + "--separator keeps them apart: with --separator - they are " +
           piece_path(apart_base, 1, naming.digits) + ", " + piece_path(apart_base, 2, naming.digits) + ", ...";
}
