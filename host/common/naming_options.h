// The texts of --digits and --separator, read as the piece names take them:
// tqxsplit and tqxcheck accept the same texts and refuse the others with the
// same usage error.
#pragma once

#include <charconv>
#include <cstdint>
#include <string>
#include <system_error>

#include "seam/piece_names.h"

// The number of digits `text` gives, 1 to k_piece_digits_most; false with
// `error` set when it gives none (other characters, out of range, empty).
inline bool read_piece_digits(const std::string& text, std::uint32_t& digits, std::string& error) {
    std::uint32_t read = 0;
    const char* const last = text.data() + text.size();
    const std::from_chars_result result = std::from_chars(text.data(), last, read);
    if (text.find_first_not_of("0123456789") != std::string::npos || result.ec != std::errc{} ||
        result.ptr != last || read < 1 || read > k_piece_digits_most) {
        error = "--digits " + text + ": give a whole number of digits from 1 to " +
                std::to_string(k_piece_digits_most);
        return false;
    }
    digits = read;
    return true;
}

// True when `text` may stand between a name and its piece number; false
// with `error` set otherwise.
inline bool check_piece_separator(const std::string& text, std::string& error) {
    if (is_piece_separator(text)) return true;
    error = "--separator " + text + ": letters, '-', '_' and '.' only, at most " +
            std::to_string(k_piece_separator_longest) + " of them (a digit would run into the piece number)";
    return false;
}
