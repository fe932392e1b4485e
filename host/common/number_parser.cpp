// The host's number parser: blank-separated decimal numbers, read without
// any locale.
#include <algorithm>
#include <bit>
#include <cfloat>
#include <charconv>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/number_parser.h"
#include "seam/host_services.h"
#include "seam/record_format.h"

namespace {

// The steps of a short line's parse are inlined into it: called, each
// saves and restores the registers the line's loop keeps its masks in.
#if defined(__GNUC__)
#define TQX_PARSE_INLINE __attribute__((always_inline)) inline
#else
#define TQX_PARSE_INLINE inline
#endif

bool is_separator(char c) { return is_number_separator(c); }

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

// Every power of ten up to 1e22 is exactly a double.
constexpr double k_exact_powers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                     1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                     1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
constexpr std::uint64_t k_exact_mantissa = std::uint64_t{1} << 53;

// With the arithmetic done in plain doubles (not in wider registers), one
// multiplication or division of two exact doubles rounds once, to nearest:
// the same double as a full conversion of the decimal text.
#if defined(FLT_EVAL_METHOD) && FLT_EVAL_METHOD == 0
constexpr bool k_exact_arithmetic = true;
#else
constexpr bool k_exact_arithmetic = false;
#endif

// Reads the token that starts at `p`: checks it against the number grammar
// in one pass and, for the common short decimals (at most 19 significant
// digits that make an exact double, scaled by at most 1e22), computes the
// value directly. Others go through read_number. Returns the end of the
// token, or null when the token is not a number.
const char* scan_number(const char* p, const char* const end, double& value) {
    const char* const token = p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    std::uint64_t mantissa = 0;
    int significant = 0;  // digits in `mantissa`, leading zeros not counted
    bool long_mantissa = false;
    int scale = 0;  // power of ten that `mantissa` is multiplied by
    bool any_digit = false;
    for (; p != end && is_digit(*p); ++p) {
        any_digit = true;
        if (significant < 19) {
            mantissa = mantissa * 10 + static_cast<unsigned>(*p - '0');
            if (mantissa != 0) ++significant;
        } else {
            long_mantissa = true;
        }
    }
    if (p != end && *p == '.') {
        for (++p; p != end && is_digit(*p); ++p) {
            any_digit = true;
            if (significant < 19) {
                mantissa = mantissa * 10 + static_cast<unsigned>(*p - '0');
                if (mantissa != 0) ++significant;
                --scale;
            } else {
                long_mantissa = true;
            }
        }
    }
    if (!any_digit) return nullptr;
    if (p != end && (*p == 'e' || *p == 'E')) {
        ++p;
        bool exponent_negative = false;
        if (p != end && (*p == '+' || *p == '-')) exponent_negative = *p++ == '-';
        if (p == end || !is_digit(*p)) return nullptr;
        int exponent = 0;
        for (; p != end && is_digit(*p); ++p) {
            if (exponent < 100000) exponent = exponent * 10 + (*p - '0');
        }
        scale += exponent_negative ? -exponent : exponent;
    }
    if (p != end && !is_separator(*p)) return nullptr;
    if (k_exact_arithmetic && !long_mantissa && mantissa <= k_exact_mantissa && scale >= -22 &&
        scale <= 22) {
        const double exact = static_cast<double>(mantissa);
        value = scale >= 0 ? exact * k_exact_powers[scale] : exact / k_exact_powers[-scale];
        if (negative) value = -value;
        return p;
    }
    return read_number(token, p, value) ? p : nullptr;
}

// Lines up to 64 bytes (nearly every parameter line) are parsed where they
// lie when readable bytes follow them (the line reader's lines), else from
// a copy followed by blanks: a mask of the separators finds every token at
// once, and a token's digits are read eight bytes at a time. Longer lines
// take the byte-by-byte scan.
constexpr std::size_t k_short_line = 64;
static_assert(k_read_padding >= 16 + 8 + 8, "a mask block and two words past a line's end");
constexpr bool k_word_reads = std::endian::native == std::endian::little && k_exact_arithmetic;

constexpr std::uint64_t k_two_to_52_bits = 0x4330000000000000;  // the double 2^52
constexpr std::uint64_t k_decimal_powers[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000};

std::uint64_t load_word(const char* p) {
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    return word;
}

// Which of the first `size` (at most 64) bytes at `p` are separators and
// which are decimal digits: bit i for byte i; bits from `size` on may be
// either.
struct LineMasks {
    std::uint64_t separators;  // blanks, tabs, CR, VT, FF
    std::uint64_t digits;      // '0' to '9'
};

#if defined(__SSE2__)
TQX_PARSE_INLINE std::uint64_t mask_bits(__m128i bytes, std::size_t block) {
    return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(bytes))) << (16 * block);
}

// The separators among the first `size` (at most 64) bytes at `p`, as
// line_masks sets them. Out of line: only a line with a byte below a blank
// (a tab, say) or above 127 needs it.
#if defined(__GNUC__)
__attribute__((noinline))
#endif
std::uint64_t all_separators(const char* p, std::size_t size) {
    const __m128i blank = _mm_set1_epi8(' ');
    const __m128i tab = _mm_set1_epi8('\t');
    const __m128i line_feed = _mm_set1_epi8('\n');
    const __m128i four = _mm_set1_epi8(4);
    std::uint64_t separators = 0;
    for (std::size_t i = 0; 16 * i < size; ++i) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
        // Tab to carriage return are 9 to 13, a line feed (10) among them;
        // a byte's distance from the first, taken unsigned, tells a range.
        const __m128i from_tab = _mm_sub_epi8(bytes, tab);
        const __m128i tab_to_return = _mm_cmpeq_epi8(_mm_min_epu8(from_tab, four), from_tab);
        separators |= mask_bits(
            _mm_or_si128(_mm_andnot_si128(_mm_cmpeq_epi8(bytes, line_feed), tab_to_return),
                         _mm_cmpeq_epi8(bytes, blank)),
            i);
    }
    return separators;
}
#endif

TQX_PARSE_INLINE LineMasks line_masks(const char* p, std::size_t size) {
    LineMasks masks{0, 0};
#if defined(__SSE2__)
    const __m128i blank = _mm_set1_epi8(' ');
    const __m128i zero = _mm_set1_epi8('0');
    const __m128i nine = _mm_set1_epi8(9);
    // Bytes below a blank, and above 127 (signed, they are negative).
    std::uint64_t below_blank = 0;
    for (std::size_t i = 0; 16 * i < size; ++i) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
        const __m128i from_zero = _mm_sub_epi8(bytes, zero);
        masks.separators |= mask_bits(_mm_cmpeq_epi8(bytes, blank), i);
        masks.digits |= mask_bits(_mm_cmpeq_epi8(_mm_min_epu8(from_zero, nine), from_zero), i);
        below_blank |= mask_bits(_mm_cmpgt_epi8(blank, bytes), i);
    }
    // Nearly every line separates its numbers with blanks alone; the other
    // separators are all below a blank.
    const std::uint64_t in_line = size == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << size) - 1;
    if ((below_blank & in_line) != 0) masks.separators = all_separators(p, size);
#else
    for (std::size_t i = 0; i < size; ++i) {
        masks.separators |= static_cast<std::uint64_t>(is_separator(p[i])) << i;
        masks.digits |= static_cast<std::uint64_t>(is_digit(p[i])) << i;
    }
#endif
    return masks;
}

// How many of the eight bytes of `word` (the first in the lowest byte) are
// decimal digits before the first byte that is not one. A byte below '0'
// sets its top bit in the difference, one above '9' in the sum; bytes before
// the first non-digit neither borrow nor carry.
TQX_PARSE_INLINE int leading_digits(std::uint64_t word) {
    const std::uint64_t not_digit =
        ((word + 0x4646464646464646) | (word - 0x3030303030303030)) & 0x8080808080808080;
    return not_digit == 0 ? 8 : std::countr_zero(not_digit) / 8;
}

// The value of the first `count` (1 to 8) digits of `word`.
TQX_PARSE_INLINE std::uint64_t digits_value(std::uint64_t word, int count) {
    word <<= 8 * (8 - count);  // the digits to the top, zeros below them
    word = ((word & 0x0F0F0F0F0F0F0F0F) * 2561) >> 8;
    word = ((word & 0x00FF00FF00FF00FF) * 6553601) >> 16;
    return ((word & 0x0000FFFF0000FFFF) * 42949672960001) >> 32;
}

// Mantissa and scale of a plain decimal of up to eight characters, integer
// digits, point and fraction digits, that lie in `word` (the first in the
// lowest byte) and fill `length` bytes of it. False when those bytes are not
// such a decimal or there is no digit.
bool short_decimal(std::uint64_t word, int length, std::uint64_t& mantissa, int& fraction) {
    const int integer_digits = leading_digits(word);
    if (integer_digits >= length) {
        mantissa = digits_value(word, length);
        fraction = 0;
        return true;
    }
    if (((word >> (8 * integer_digits)) & 0xFF) != '.') return false;
    fraction = length - integer_digits - 1;
    if (fraction == 0) {
        if (integer_digits == 0) return false;  // a lone point
        mantissa = digits_value(word, integer_digits);
        return true;
    }
    // The fraction digits moved down over the point, beside the integer digits.
    const std::uint64_t after_point = word >> (8 * (integer_digits + 1));
    if (leading_digits(after_point) < fraction) return false;
    const std::uint64_t integer_part =
        integer_digits == 0 ? 0 : word & (~std::uint64_t{0} >> (64 - 8 * integer_digits));
    mantissa = digits_value(integer_part | (after_point << (8 * integer_digits)),
                        integer_digits + fraction);
    return true;
}

// Reads the token [first, last) of a line followed by readable bytes into
// `value`; false when it is not a number. Plain decimals of up to eight
// characters after the sign (the bulk of any toolpath) take one word read;
// those of up to seven digits before and after the point two; every other
// token goes through read_number. The bytes after `last` may be anything:
// only those before it decide.
bool read_padded_number(const char* first, const char* last, double& value) {
    if (last - first == 1) {
        // A lone digit: the zeros and flags that fill most parameter lines.
        const unsigned digit = static_cast<unsigned char>(*first) - unsigned{'0'};
        if (digit > 9) return false;  // a lone sign or point, or no number at all
        value = static_cast<double>(digit);
        return true;
    }
    const char* p = first;
    const bool negative = *p == '-';
    p += (*p == '-' || *p == '+') ? 1 : 0;
    std::uint64_t word = load_word(p);
    std::uint64_t mantissa = 0;
    int fraction_digits = 0;
    if (last - p <= 8) {
        if (p == last ||
            !short_decimal(word, static_cast<int>(last - p), mantissa, fraction_digits)) {
            return read_number(first, last, value);
        }
    } else {
        const int integer_digits = leading_digits(word);
        if (integer_digits == 8) return read_number(first, last, value);
        mantissa = integer_digits > 0 ? digits_value(word, integer_digits) : 0;
        p += integer_digits;
        if (*p == '.') {
            word = load_word(++p);
            fraction_digits = leading_digits(word);
            if (fraction_digits == 8) return read_number(first, last, value);
            if (fraction_digits > 0) {
                mantissa = mantissa * k_decimal_powers[fraction_digits] +
                           digits_value(word, fraction_digits);
                p += fraction_digits;
            }
        }
        // No digit at all, an exponent, or anything else after the digits.
        if (integer_digits + fraction_digits == 0 || p != last) {
            return read_number(first, last, value);
        }
    }
    // At most fourteen digits: the mantissa is an exact double, made from
    // its bits (below 2^52 it fills the fraction field of 2^52 exactly).
    const double exact = std::bit_cast<double>(k_two_to_52_bits | mantissa) - 4503599627370496.0;
    value = fraction_digits == 0 ? exact : exact / k_exact_powers[fraction_digits];
    if (negative) value = -value;
    return true;
}

// The value of the first `count` (1 to 4) digits of `word`: the same
// steps as digits_value on half a word, with two of them.
TQX_PARSE_INLINE std::uint32_t four_digits_value(std::uint32_t word, int count) {
    word <<= 8 * (4 - count);
    word = ((word & 0x0F0F0F0F) * 2561) >> 8;
    return ((word & 0x00FF00FF) * 6553601) >> 16;
}

// The value of `count` (1 to 8) digits in `word` (the first in the lowest byte).
TQX_PARSE_INLINE double digits_as_double(std::uint64_t word, int count) {
    if (count <= 4) {
        return static_cast<double>(four_digits_value(static_cast<std::uint32_t>(word), count));
    }
    return static_cast<double>(static_cast<std::int64_t>(digits_value(word, count)));
}

// The value of `count` (1 to 8) digits at `p`, followed by readable bytes.
TQX_PARSE_INLINE double short_integer(const char* p, int count) {
    if (count == 1) return static_cast<double>(static_cast<unsigned char>(*p) - unsigned{'0'});
    return digits_as_double(load_word(p), count);
}

// The value of `integer_digits` (0 to 7) digits at `p`, a point, and
// `fraction_digits` (1 to 8 - integer_digits) digits, followed by readable
// bytes: the fraction's digits moved down over the point give an exact
// mantissa below 1e8, and one division by an exact power of ten rounds it
// to the nearest double.
TQX_PARSE_INLINE double short_decimal_at(const char* p, int integer_digits, int fraction_digits) {
    const std::uint64_t integer_bytes = (std::uint64_t{1} << 8 * integer_digits) - 1;
    const std::uint64_t digits =
        (load_word(p) & integer_bytes) | (load_word(p + 1) & ~integer_bytes);
    return digits_as_double(digits, integer_digits + fraction_digits) /
           k_exact_powers[fraction_digits];
}

// What read_short_line returns for a line with a token it leaves to
// read_padded_number, when told to leave them.
constexpr int k_token_left = -1;

// parse_reals for a line of at most k_short_line bytes followed by at least
// k_read_padding readable bytes. The masks find every token at once; a
// plain decimal of at most eight digits after an optional sign (nearly
// every number of a toolpath) is read straight from them, any other token
// through read_padded_number, or with `plain_tokens_only` not at all: it
// returns k_token_left, having set some of the values.
template <bool plain_tokens_only>
TQX_PARSE_INLINE int read_short_line(const char* line, std::size_t size, std::int16_t max,
                                     double* values) {
    const std::uint64_t in_line =
        size == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << size) - 1;
    const LineMasks masks = line_masks(line, size);
    const std::uint64_t ends = masks.separators | ~in_line;  // bytes that end a token
    const std::uint64_t not_digits = ~(masks.digits & in_line);
    // Caps a run of digits at 63 bytes, which is too long anyway.
    constexpr std::uint64_t k_top_bit = std::uint64_t{1} << 63;
    std::uint64_t starts = ~ends & (ends << 1 | 1);
    // Tokens of one digit: the zeros and flags that fill most parameter
    // lines. Whatever lies past the 64th byte ends a token too.
    const std::uint64_t lone_digits = starts & masks.digits & (ends >> 1 | k_top_bit);
    int found = 0;
    while (starts != 0 && found < max) {
        const int first = std::countr_zero(starts);
        starts &= starts - 1;
        const char* const token = line + first;
        if ((lone_digits >> first & 1) != 0) {
            values[found++] =
                static_cast<double>(static_cast<unsigned char>(*token) - unsigned{'0'});
            continue;
        }
        // '-' is two past '+': a sign is 0 or 2 past it.
        static_assert('-' - '+' == 2);
        const unsigned sign =
            ((static_cast<unsigned char>(*token) - unsigned{'+'}) & ~2u) == 0 ? 1 : 0;
        // From the token's first byte on; a sign there counts as a digit, so
        // that `run` is the sign and the integer digits together.
        const std::uint64_t rest_not_digits = (not_digits >> first) ^ sign;
        const std::uint64_t rest_ends = ends >> first;
        const int run = std::countr_zero(rest_not_digits | k_top_bit);
        const int integer_digits = run - static_cast<int>(sign);
        if (integer_digits <= 8) {
            if ((rest_ends >> run & 1) != 0) {
                if (integer_digits != 0) {
                    const double value = short_integer(token + sign, integer_digits);
                    values[found++] = *token == '-' ? -value : value;
                    continue;
                }
            } else if (token[run] == '.') {
                const int fraction_digits =
                    std::countr_zero((rest_not_digits >> (run + 1)) | k_top_bit);
                if (integer_digits + fraction_digits <= 8 &&
                    (rest_ends >> (run + 1 + fraction_digits) & 1) != 0) {
                    if (fraction_digits != 0) {
                        const double value =
                            short_decimal_at(token + sign, integer_digits, fraction_digits);
                        values[found++] = *token == '-' ? -value : value;
                        continue;
                    }
                    if (integer_digits != 0) {
                        const double value = short_integer(token + sign, integer_digits);
                        values[found++] = *token == '-' ? -value : value;
                        continue;
                    }
                }
            }
        }
        if constexpr (plain_tokens_only) {
            return k_token_left;
        } else {
            // The token runs to the next separator; to the 64th byte when no
            // separator follows it.
            const int last = std::min(first + std::countr_zero(ends >> first), 64);
            if (!read_padded_number(token, line + last, values[found])) break;
            ++found;
        }
    }
    return found;
}

// read_short_line for a line with a token that is no plain short decimal.
// Out of line, so that the loop of the others calls nothing and keeps its
// masks in registers.
#if defined(__GNUC__)
__attribute__((noinline))
#endif
std::int16_t parse_any_short_line(const char* line, std::size_t size, std::int16_t max,
                                  double* values) {
    return static_cast<std::int16_t>(read_short_line<false>(line, size, max, values));
}

// parse_reals for a line of at most k_short_line bytes followed by at least
// k_read_padding readable bytes.
TQX_PARSE_INLINE std::int16_t parse_short_line(const char* line, std::size_t size, std::int16_t max,
                                               double* values) {
    const int found = read_short_line<true>(line, size, max, values);
    if (found == k_token_left) [[unlikely]] return parse_any_short_line(line, size, max, values);
    return static_cast<std::int16_t>(found);
}

// Parses the line scanning byte by byte; any length, reads nothing past it.
std::int16_t scan_line(const char* text, std::size_t size, std::int16_t max, double* values) {
    std::int16_t found = 0;
    const char* p = text;
    const char* const end = text + size;
    while (found < max) {
        while (p != end && is_separator(*p)) ++p;
        if (p == end) break;
        double value = 0.0;
        p = scan_number(p, end, value);
        if (p == nullptr) break;
        values[found++] = value;
    }
    return found;
}

// Blocks of memory declared readable past their lines; touched by the
// thread that calls parse_reals only.
struct PaddedBlock {
    const void* owner = nullptr;
    const char* begin = nullptr;
    std::size_t size = 0;
    int slot = 0;
};
constexpr int k_padded_blocks = 8;
PaddedBlock padded_blocks[k_padded_blocks];

const PreparsedLines* preparsed_lines = nullptr;

// True when the k_read_padding bytes after the `size` bytes at `text` lie
// in `block`.
bool pads(const PaddedBlock& block, const char* text, std::size_t size) {
    const auto address = reinterpret_cast<std::uintptr_t>(text);
    const auto begin = reinterpret_cast<std::uintptr_t>(block.begin);
    return block.begin != nullptr && address >= begin &&
           address - begin + size + k_read_padding <= block.size;
}

// The lines of the block that held the last line asked about, which nearly
// always holds the next one too: those that start at `begin` or later and
// end at `last_end` or earlier. None when `last_end` is 0; cleared whenever
// a block is declared or withdrawn.
struct PaddedLines {
    std::uintptr_t begin = 0;
    std::uintptr_t last_end = 0;
};
PaddedLines last_padded_lines;

// True when k_read_padding bytes after the `size` bytes at `text` lie in a
// declared block.
bool padded(const char* text, std::size_t size) {
    const auto address = reinterpret_cast<std::uintptr_t>(text);
    if (address >= last_padded_lines.begin && address + size <= last_padded_lines.last_end) {
        return true;
    }
    for (const PaddedBlock& block : padded_blocks) {
        if (pads(block, text, size)) {
            const auto begin = reinterpret_cast<std::uintptr_t>(block.begin);
            last_padded_lines = {begin, begin + block.size - k_read_padding};
            return true;
        }
    }
    return false;
}

// Copies `size` (at most 64) bytes with a few fixed-size moves that
// overlap, rather than a call for a copy of any size.
void copy_short(char* to, const char* from, std::size_t size) {
    if (size >= 32) {
        std::memcpy(to, from, 32);
        std::memcpy(to + size - 32, from + size - 32, 32);
    } else if (size >= 16) {
        std::memcpy(to, from, 16);
        std::memcpy(to + size - 16, from + size - 16, 16);
    } else if (size >= 8) {
        std::memcpy(to, from, 8);
        std::memcpy(to + size - 8, from + size - 8, 8);
    } else if (size >= 4) {
        std::memcpy(to, from, 4);
        std::memcpy(to + size - 4, from + size - 4, 4);
    } else if (size != 0) {
        to[0] = from[0];
        to[size / 2] = from[size / 2];
        to[size - 1] = from[size - 1];
    }
}

}  // namespace

std::int16_t parse_reals_in_place(const char* text, std::size_t size, std::int16_t max,
                                  double* values) {
    if (k_word_reads && size <= k_short_line) return parse_short_line(text, size, max, values);
    return scan_line(text, size, max, values);
}

void host_declare_padded(const void* owner, int slot, const char* begin, std::size_t size) {
    last_padded_lines = PaddedLines{};
    PaddedBlock* free_block = nullptr;
    for (PaddedBlock& block : padded_blocks) {
        if (block.owner == owner && block.slot == slot) {
            block = PaddedBlock{};
        }
        if (block.owner == nullptr && free_block == nullptr) free_block = &block;
    }
    // With every entry taken the block is just not declared: its lines are copied.
    if (begin != nullptr && free_block != nullptr) *free_block = {owner, begin, size, slot};
}

void host_forget_padded(const void* owner) {
    last_padded_lines = PaddedLines{};
    for (PaddedBlock& block : padded_blocks) {
        if (block.owner == owner) block = PaddedBlock{};
    }
}

void host_use_preparsed(const PreparsedLines* lines) { preparsed_lines = lines; }

void host_forget_preparsed(const PreparsedLines* lines) {
    if (preparsed_lines == lines) preparsed_lines = nullptr;
}

namespace {

// parse_reals for a line not parsed ahead. Kept out of line: where lines
// are parsed ahead (more than one thread), the record loop's lines are
// answered without saving the registers a parse needs (3.5 % fewer
// instructions on that thread, 2 % more on one thread, where every line
// is parsed here).
#if defined(__GNUC__)
__attribute__((noinline))
#endif
void parse_here(const char* text, std::size_t size, std::int16_t max, double* values,
                std::int16_t* count) {
    std::int16_t found = 0;
    if (k_word_reads && size <= k_short_line) {
        if (padded(text, size)) {
            found = parse_short_line(text, size, max, values);
        } else {
            // What follows the line in the copy is never counted, only read.
            char copy[k_short_line + k_read_padding] = {};
            copy_short(copy, text, size);
            found = parse_short_line(copy, size, max, values);
        }
    } else {
        found = scan_line(text, size, max, values);
    }
    *count = found;
    for (std::int16_t i = found; i < max; ++i) values[i] = 0.0;
}

// parse_reals where lines are parsed ahead: their answer, else the parse.
// It reads `preparsed_lines` again rather than take it as an argument,
// which would move every other argument to the next register.
#if defined(__GNUC__)
__attribute__((noinline))
#endif
void answer_or_parse(const char* text, std::size_t size, std::int16_t max, double* values,
                     std::int16_t* count) {
    if (!preparsed_lines->answer(text, size, max, values, count)) {
        parse_here(text, size, max, values, count);
    }
}

}  // namespace

// Both ways end in a jump: the one that parses every line (one thread)
// saves no register for an answer it never asks for.
extern "C" void parse_reals(const char* text, std::size_t size, std::int16_t max, double* values,
                            std::int16_t* count) {
    if (preparsed_lines == nullptr) {
        parse_here(text, size, max, values, count);
    } else {
        answer_or_parse(text, size, max, values, count);
    }
}
