// The host's number parser: blank-separated decimal numbers, read without
// any locale.
#include <charconv>
#include <cstdint>

#include "shell/host_services.h"

namespace {

bool is_separator(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Reads the token [first, last) as [+-]?(D+(.D*)?|.D+)([eE][+-]?D+)? into
// `value`: the nearest double, which must be finite. False when the token is
// not a number.
bool read_number(const char* first, const char* last, double& value) {
    const char* p = first;
    bool negative = false;
    if (p != last && (*p == '+' || *p == '-')) negative = *p++ == '-';
    const char* const mantissa = p;
    // Decimal exponent of the leading significant digit, for telling an
    // underflow from an overflow.
    std::int64_t magnitude = 0;
    bool significant = false;
    std::size_t integer_digits = 0;
    while (p != last && is_digit(*p)) {
        if (significant) {
            ++magnitude;
        } else if (*p != '0') {
            significant = true;
        }
        ++p;
        ++integer_digits;
    }
    std::size_t fraction_digits = 0;
    if (p != last && *p == '.') {
        ++p;
        while (p != last && is_digit(*p)) {
            if (!significant) {
                --magnitude;
                if (*p != '0') significant = true;
            }
            ++p;
            ++fraction_digits;
        }
    }
    if (integer_digits == 0 && fraction_digits == 0) return false;
    std::int64_t exponent = 0;
    if (p != last && (*p == 'e' || *p == 'E')) {
        ++p;
        bool exponent_negative = false;
        if (p != last && (*p == '+' || *p == '-')) exponent_negative = *p++ == '-';
        if (p == last || !is_digit(*p)) return false;
        while (p != last && is_digit(*p)) {
            if (exponent < 1000000000) exponent = exponent * 10 + (*p - '0');
            ++p;
        }
        if (exponent_negative) exponent = -exponent;
    }
    if (p != last) return false;

    // std::from_chars takes no leading plus; the sign is put back afterwards.
    const std::from_chars_result result =
        std::from_chars(mantissa, last, value, std::chars_format::general);
    if (result.ec == std::errc::result_out_of_range) {
        if (!significant || magnitude + exponent < 0) {
            value = 0.0;  // too small for a double: the nearest is zero
        } else {
            return false;  // too large: not a finite double
        }
    } else if (result.ec != std::errc{} || result.ptr != last) {
        return false;
    }
    if (negative) value = -value;
    return true;
}

}  // namespace

extern "C" void parse_reals(const char* text, std::size_t size, std::int16_t max, double* values,
                            std::int16_t* count) {
    const char* p = text;
    const char* const end = text + size;
    std::int16_t found = 0;
    while (found < max) {
        while (p != end && is_separator(*p)) ++p;
        if (p == end) break;
        const char* const token = p;
        while (p != end && !is_separator(*p)) ++p;
        double value = 0.0;
        if (!read_number(token, p, value)) break;
        values[found++] = value;
    }
    *count = found;
    for (std::int16_t i = found; i < max; ++i) values[i] = 0.0;
}
