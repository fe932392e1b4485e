// How the pieces of a split are named: the one rule the module names its
// pieces by and the hosts find them by, with or without a run (a check of
// pieces that stand, the leftovers of an earlier split, a clean-up).
//
// Piece N of an input is its stem, N in decimal (from 1, no sign) and
// ".TQX". N has no leading zero, unless the split pads the numbers to a
// width (1 to 9 digits): then N has zeros before it up to that width, and a
// number wider than that keeps all its digits. The stem is the input's
// folder and name without its extension, then the separator the split was
// given (none by default); for a restart program from input line L it is
// followed by "-from", L in decimal and "-" instead, whatever the separator,
// so that such pieces can never be taken for those of a whole split.
#pragma once

#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>

// The extension of the toolpath files read and of every piece written.
inline constexpr char k_piece_extension[] = ".TQX";
inline constexpr std::string_view k_piece_extension_text = k_piece_extension;

// Between the input's stem and the restart line in a restart program's stem.
inline constexpr std::string_view k_restart_infix = "-from";

// The most digits a piece number may be padded to with zeros (0: none).
inline constexpr std::uint32_t k_piece_digits_most = 9;
// The longest text that may stand between a stem and a piece number.
inline constexpr std::size_t k_piece_separator_longest = 8;

// True when `text` may stand between a stem and a piece number: letters,
// '-', '_' and '.' only, at most k_piece_separator_longest of them. No
// digit, which would run into the number ("1" would make piece 1 of
// "bracket" read as piece 11). Empty is no separator.
constexpr bool is_piece_separator(std::string_view text) {
    if (text.size() > k_piece_separator_longest) return false;
    for (const char c : text) {
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!letter && c != '-' && c != '_' && c != '.') return false;
    }
    return true;
}

namespace piece_names_detail {

inline void append_decimal(std::string& text, std::uint64_t value) {
    char digits[24];
    const std::to_chars_result end = std::to_chars(digits, digits + sizeof digits, value);
    text.append(digits, end.ptr);
}

}  // namespace piece_names_detail

// Makes `stem` (the input's folder and name) the stem of a restart
// program's pieces from input line `from_line`; 0 (the whole program)
// leaves it as it is.
inline void append_restart_infix(std::string& stem, std::uint64_t from_line) {
    if (from_line == 0) return;
    stem.append(k_restart_infix);
    piece_names_detail::append_decimal(stem, from_line);
    stem.push_back('-');
}

// Makes `stem` (the input's folder and name) the stem of the pieces of a
// split from input line `from_line` (0: the whole program) with `separator`
// between stem and number: a restart program's infix, or else the separator.
inline void append_piece_infix(std::string& stem, std::uint64_t from_line, std::string_view separator) {
    if (from_line != 0) return append_restart_infix(stem, from_line);
    stem.append(separator);
}

// Appends piece number `number` as a split with `digits` (0: no padding)
// writes it.
inline void append_piece_number(std::string& path, std::uint64_t number, std::uint32_t digits = 0) {
    char text[24];
    const std::to_chars_result end = std::to_chars(text, text + sizeof text, number);
    const auto width = static_cast<std::size_t>(end.ptr - text);
    if (width < digits) path.append(digits - width, '0');
    // A pointer and a count: GCC 12 warns falsely (-Wrestrict) of the
    // iterator range.
    path.append(text, width);
}

// Sets `path` to the name of piece `number` of `stem`, its number padded
// with zeros to `digits` (0: not padded).
inline void name_piece(std::string& path, std::string_view stem, std::uint64_t number,
                       std::uint32_t digits = 0) {
    path.assign(stem);
    append_piece_number(path, number, digits);
    path.append(k_piece_extension_text);
}

// The piece number in `number_text` when it is a piece number from 1 as a
// split with `digits` writes it: decimal digits only, exactly `digits` of
// them with zeros first, or more (none at all when 0) with no leading zero;
// 0 otherwise.
inline std::uint64_t read_piece_number(std::string_view number_text, std::uint32_t digits = 0) {
    if (number_text.empty()) return 0;
    if (number_text.size() < digits) return 0;
    if (number_text.size() > digits && number_text.front() == '0') return 0;
    std::uint64_t number = 0;
    const char* const last = number_text.data() + number_text.size();
    for (const char c : number_text) {
        if (c < '0' || c > '9') return 0;
    }
    const std::from_chars_result end = std::from_chars(number_text.data(), last, number);
    if (end.ec != std::errc{} || end.ptr != last) return 0;
    return number;
}

// The piece number in `file_name` when it is `stem` N ".TQX" with N a piece
// number as a split with `digits` writes it (read_piece_number); 0 otherwise.
inline std::uint64_t piece_number(std::string_view file_name, std::string_view stem,
                                  std::uint32_t digits = 0) {
    const std::string_view extension = k_piece_extension_text;
    if (file_name.size() <= stem.size() + extension.size()) return 0;
    if (file_name.substr(0, stem.size()) != stem) return 0;
    if (file_name.substr(file_name.size() - extension.size()) != extension) return 0;
    return read_piece_number(
        file_name.substr(stem.size(), file_name.size() - stem.size() - extension.size()), digits);
}

// The highest piece number whose name keeps the width of `digits`, so that
// the names of pieces 1 to it sort by name in number order (10^digits - 1);
// 0 when the numbers are not padded.
constexpr std::uint64_t last_padded_piece(std::uint32_t digits) {
    std::uint64_t last = 0;
    for (std::uint32_t i = 0; i < digits; ++i) last = last * 10 + 9;
    return last;
}
