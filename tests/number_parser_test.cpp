// The host's number parser: which tokens are numbers and what is left in
// the value array.
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/common/number_parser.h"
#include "seam/host_services.h"

namespace {

struct Parsed {
    std::vector<double> values;  // all `max` slots
    std::int16_t count;
};

Parsed parse(const std::string& text, std::int16_t max) {
    Parsed parsed{std::vector<double>(static_cast<std::size_t>(max), -99.0), -1};
    parse_reals(text.data(), text.size(), max, parsed.values.data(), &parsed.count);
    return parsed;
}

TEST(ParseReals, GrammarAndSeparators) {
    struct Case {
        std::string text;
        std::vector<double> numbers;  // the numbers found, in order
    };
    const Case cases[] = {
        {"", {}},
        {"   \t ", {}},
        {"1 2 3", {1, 2, 3}},
        {" \t1\v\f2\r 3\r", {1, 2, 3}},  // runs of any separator, leading and trailing
        {"+1 -2 +.5 -.5", {1, -2, 0.5, -0.5}},
        {".5 1. 1.25 007", {0.5, 1, 1.25, 7}},
        {"1e5 1E+2 2.5e-1 .5e1 1.e1", {1e5, 100, 0.25, 5, 10}},
        {"0.1 0.30000000000000004", {0.1, 0.30000000000000004}},  // nearest double
        {"1 abc 2", {1}},  // stops at the first token that is not a number
        {"1,5 2", {}},
        {"1 1e", {1}},
        {"1 1e+", {1}},
        {"1 e5", {1}},
        {"1 .", {1}},
        {"1 + -", {1}},
        {"1 ..5", {1}},
        {"1 -.", {1}},
        {"1 +.", {1}},
        {"1 -+1", {1}},
        {"1 1-", {1}},
        {"1 1.-", {1}},
        {"1 .e1", {1}},
        {"1 12345678.9.", {1}},
        {"1 1.23456789", {1, 1.23456789}},
        {"1 1.2.3", {1}},
        {"1 inf", {1}},
        {"1 -infinity", {1}},
        {"1 nan", {1}},
        {"1 0x10", {1}},
        {"1 1e999", {1}},         // overflows: not a finite double
        {"1 -1e309", {1}},
        {"1 1e-400 2", {1, 0.0, 2}},  // underflows to the nearest double, zero
        {"1.7976931348623157e308", {1.7976931348623157e308}},
        {"4.9406564584124654e-324", {4.9406564584124654e-324}},
        {"1e-99999999999999999999 3", {0.0, 3}},
        {std::string("1 2\0 3", 6), {1}},  // a NUL is part of its token
        {std::string("\0", 1), {}},
        {"1\n2", {}},  // a line feed is no separator
        {"1 \x01 2", {1}},  // nor any other byte below a blank
        {"1 2\xA0 3", {1}},  // nor a byte above 127
        {"1 \xC2\xA0 2", {1}},
        {"1 -2.5 1e3 30 .5 123456789 -7", {1, -2.5, 1000, 30, 0.5, 123456789, -7}},  // short and long
        {"1 -2.5\t1e3 30\v.5 -7", {1, -2.5, 1000, 30, 0.5, -7}},
    };
    for (const Case& c : cases) {
        const Parsed parsed = parse(c.text, 27);
        ASSERT_EQ(parsed.count, static_cast<std::int16_t>(c.numbers.size())) << '"' << c.text << '"';
        for (std::size_t i = 0; i < parsed.values.size(); ++i) {
            const double want = i < c.numbers.size() ? c.numbers[i] : 0.0;
            EXPECT_EQ(parsed.values[i], want) << '"' << c.text << "\" position " << i;
        }
    }
}

TEST(ParseReals, SignOfZeroIsKept) {
    const Parsed parsed = parse("-0 -1e-400 0", 3);
    ASSERT_EQ(parsed.count, 3);
    EXPECT_TRUE(std::signbit(parsed.values[0]));
    EXPECT_TRUE(std::signbit(parsed.values[1]));
    EXPECT_FALSE(std::signbit(parsed.values[2]));
    // Every short spelling of zero, signed or not.
    const Parsed zeros = parse("-0.0 -.0 -0. -00 -000000000 +0 00 0.0000000", 8);
    ASSERT_EQ(zeros.count, 8);
    for (std::size_t i = 0; i < 8; ++i) {
        EXPECT_EQ(zeros.values[i], 0.0) << i;
        EXPECT_EQ(std::signbit(zeros.values[i]), i < 5) << i;
    }
}

TEST(ParseReals, StopsAtTheMaximumAndClearsTheRest) {
    std::string line;
    for (int i = 1; i <= 30; ++i) line += std::to_string(i) + " ";
    const Parsed few = parse(line, 12);
    EXPECT_EQ(few.count, 12);
    EXPECT_EQ(few.values.back(), 12.0);
    const Parsed all = parse(line, 27);
    EXPECT_EQ(all.count, 27);
    EXPECT_EQ(all.values[26], 27.0);
    // Whatever an earlier parse left in the array is cleared beyond the count.
    std::vector<double> values(27, 5.0);
    std::int16_t count = -1;
    parse_reals("8 9", 3, 27, values.data(), &count);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(values[0], 8.0);
    EXPECT_EQ(values[1], 9.0);
    for (std::size_t i = 2; i < values.size(); ++i) EXPECT_EQ(values[i], 0.0) << i;
    // Only `size` bytes are read.
    parse_reals("8 9", 1, 27, values.data(), &count);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(values[1], 0.0);
}

// The same rules written the plain way: split at separators, match the
// whole token against the grammar, convert with strtod (the C locale).
Parsed reference_parse(const std::string& text, std::int16_t max) {
    static const std::regex number("[+-]?([0-9]+(\\.[0-9]*)?|\\.[0-9]+)([eE][+-]?[0-9]+)?");
    Parsed parsed{std::vector<double>(static_cast<std::size_t>(max), 0.0), 0};
    std::size_t at = 0;
    while (parsed.count < max) {
        at = text.find_first_not_of(std::string(" \t\r\v\f"), at);
        if (at == std::string::npos) break;
        std::size_t end = text.find_first_of(std::string(" \t\r\v\f"), at);
        if (end == std::string::npos) end = text.size();
        const std::string token = text.substr(at, end - at);
        at = end;
        if (token.find('\0') != std::string::npos || !std::regex_match(token, number)) break;
        errno = 0;
        const double value = std::strtod(token.c_str(), nullptr);
        if (std::isinf(value)) break;
        parsed.values[static_cast<std::size_t>(parsed.count++)] = value;
    }
    return parsed;
}

std::string random_token(std::mt19937& random) {
    auto pick = [&random](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    auto digits = [&](int n) {
        std::string text;
        for (int i = 0; i < n; ++i) text.push_back(static_cast<char>('0' + pick(10)));
        return text;
    };
    static const char* const junk[] = {"1e", ".", "+", "-", "1.2.3", "0x1F", "inf", "nan",
                                       "1,5", "abc", "1e+", "--1", "1e5.5", "e3", "+-1", "1d5"};
    if (pick(25) == 0) return junk[pick(16)];
    std::string token;
    if (pick(4) == 0) token.push_back(pick(2) == 0 ? '-' : '+');
    switch (pick(5)) {
        case 0: token += digits(1 + pick(3)); break;                       // short integers
        case 1: token += digits(1 + pick(6)) + "." + digits(pick(6)); break;  // everyday decimals
        case 2: token += "." + digits(1 + pick(8)); break;
        case 3: token += digits(pick(3)) + std::string(pick(4), '0') + "." + digits(pick(25)); break;
        default: token += digits(1 + pick(24)) + "." + digits(pick(24)); break;  // long mantissas
    }
    if (pick(4) == 0) {
        token.push_back(pick(2) == 0 ? 'e' : 'E');
        if (pick(2) == 0) token.push_back(pick(2) == 0 ? '-' : '+');
        const int size = pick(10);
        token += size < 6 ? std::to_string(pick(25)) : size < 9 ? std::to_string(pick(330)) : digits(5);
    }
    return token;
}

// The line parsed where it lies, as the line reader's lines are: in a
// declared block, followed by `after` (what comes next in the block; the
// parser may read it but must not count it) and the padding.
Parsed parse_in_place(const std::string& text, std::int16_t max, const std::string& after) {
    std::string block = text + after;
    block.append(k_read_padding, '7');
    host_declare_padded(&block, 0, block.data(), block.size());
    Parsed parsed{std::vector<double>(static_cast<std::size_t>(max), -99.0), -1};
    parse_reals(block.data(), text.size(), max, parsed.values.data(), &parsed.count);
    host_forget_padded(&block);
    return parsed;
}

TEST(ParseReals, InPlaceReadsNothingAfterTheLine) {
    struct Case {
        std::string line;
        std::string after;
        std::int16_t count;
        double last;  // the value of the last number found
    };
    const Case cases[] = {
        {"12", "34\r\n", 1, 12.0},          // digits after the end are not the number's
        {"0 1.5", "25 ", 2, 1.5},
        {"-3.", "5e2", 1, -3.0},              // nor a fraction or an exponent
        {"7", ".5", 1, 7.0},
        {"1.25", "e3", 1, 1.25},
        {"12345678", "9", 1, 12345678.0},
        {"1234567.", "89", 1, 1234567.0},
        {"0.1234567", "8", 1, 0.1234567},
        {"1 2 -", "5", 2, 2.0},               // a lone sign is no number
        {"1 .", "5", 1, 1.0},                 // nor a lone point
    };
    for (const Case& c : cases) {
        const Parsed got = parse_in_place(c.line, 27, c.after);
        ASSERT_EQ(got.count, c.count) << c.line;
        EXPECT_EQ(got.values[static_cast<std::size_t>(c.count) - 1], c.last) << c.line;
        EXPECT_EQ(got.values[static_cast<std::size_t>(c.count)], 0.0) << c.line;
    }
}

// Whatever follows a line in the reader's block: its line end, the next
// line, or digits when the parse is asked about a part of a line.
const char* const afters[] = {"\r\n", "\n0 1.5 2", "5", ".25", "e5", "123456789"};
constexpr std::size_t k_afters = std::size(afters);

// Checks that `line`, copied and where it lies followed by `after`, gives
// the plain reading's count and values bit for bit.
void expect_plain_reading(const std::string& line, std::int16_t max, const char* after) {
    const Parsed want = reference_parse(line, max);
    const Parsed copied = parse(line, max);
    const Parsed in_place = parse_in_place(line, max, after);
    for (const Parsed* got : {&copied, &in_place}) {
        const char* const how = got == &copied ? " (copied)" : " (in place)";
        ASSERT_EQ(got->count, want.count) << testing::PrintToString(line) << how;
        for (std::size_t i = 0; i < want.values.size(); ++i) {
            ASSERT_EQ(std::bit_cast<std::uint64_t>(got->values[i]),
                      std::bit_cast<std::uint64_t>(want.values[i]))
                << testing::PrintToString(line) << how << " position " << i << ": "
                << got->values[i] << " instead of " << want.values[i];
        }
    }
}

TEST(ParseReals, AgreesWithAPlainReadingOnRandomLines) {
    std::mt19937 random(20261222);
    const char separators[] = {' ', ' ', ' ', '\t', '\r', '\v', '\f'};
    for (int line_number = 0; line_number < 4000; ++line_number) {
        std::string line;
        const int tokens = static_cast<int>(random() % 30);
        for (int i = 0; i < tokens; ++i) {
            const int blanks = i == 0 ? static_cast<int>(random() % 2) : 1 + static_cast<int>(random() % 3);
            for (int b = 0; b < blanks; ++b) line.push_back(separators[random() % sizeof separators]);
            line += random_token(random);
        }
        if (random() % 50 == 0) line.insert(random() % (line.size() + 1), 1, '\0');
        if (random() % 4 == 0) line.push_back(' ');
        const auto max = static_cast<std::int16_t>(1 + random() % 27);
        ASSERT_NO_FATAL_FAILURE(expect_plain_reading(line, max, afters[random() % k_afters]));
    }
}

// Every shape of token the word-wide reading tells apart: 1 to 20
// characters after no sign, a minus or a plus, with the point at every
// place or none, with and without leading zeros; alone, after other
// numbers, before another, and ending at the 63rd, 64th and 65th byte of a
// line (64 is the longest line read word-wide), after every separator.
TEST(ParseReals, EveryShortShapeAgreesWithAPlainReading) {
    std::mt19937 random(20261223);
    const char* const signs[] = {"", "-", "+"};
    const char separators[] = {' ', '\t', '\r', '\v', '\f'};
    int shape = 0;
    for (int length = 1; length <= 20; ++length) {
        for (int point = -1; point < length; ++point) {
            for (const char* const sign : signs) {
                std::string body;
                for (int i = 0; i < length; ++i) {
                    const bool zero = (shape % 3 == 0 && i < 2) || random() % 5 == 0;
                    const char digit = zero ? '0' : static_cast<char>('1' + random() % 9);
                    body.push_back(i == point ? '.' : digit);
                }
                const std::string token = sign + body;
                const char separator = separators[shape % 5];
                ++shape;
                std::vector<std::string> lines = {token, token + separator + "7",
                                                  std::string("12") + separator + token};
                for (const std::size_t end : {63, 64, 65}) {
                    if (token.size() + 2 > end) continue;
                    std::string line;
                    while (line.size() + 8 + token.size() < end) {
                        line += std::string("1234567") + separator;
                    }
                    line.append(end - token.size() - line.size() - 1, '5');
                    line += separator + token;
                    lines.push_back(line);
                }
                for (const std::string& line : lines) {
                    for (std::size_t after = 0; after < k_afters; ++after) {
                        ASSERT_NO_FATAL_FAILURE(expect_plain_reading(line, 27, afters[after]));
                    }
                }
            }
        }
    }
}

}  // namespace
