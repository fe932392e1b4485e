// Differential fuzz target: the host's line reader and number parser against
// a plain reading of their rules, on arbitrary bytes.
//  - Lines: a line ends at a line feed; the one carriage return right before
//    it belongs to the line end; a last line without a line feed is still a
//    line. The reader must hand out exactly these lines, in order, and a
//    line must stay as it was while the next one is read.
//  - Numbers: blanks, tabs, CR, VT and FF separate tokens; a token is a
//    number when the whole of it matches
//      [+-]?([0-9]+(\.[0-9]*)?|\.[0-9]+)([eE][+-]?[0-9]+)?
//    (POSIX regex) and strtod's value of it is finite; the parse stops at the
//    first other token or at `max` numbers; the values past the count are
//    0.0. Each line is parsed where the reader holds it and from a copy of
//    its own, and both must give strtod's values bit for bit.
// A difference prints both readings and aborts, which the fuzzer reports.
//
// Data layout: byte 0 picks the most numbers to read (1 to 32); the rest is
// the file.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <regex.h>
#include <string>
#include <string_view>
#include <vector>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TQX_FUZZ_ASAN 1
#endif
#endif
#if !defined(TQX_FUZZ_ASAN) && defined(__SANITIZE_ADDRESS__)
#define TQX_FUZZ_ASAN 1
#endif
#if TQX_FUZZ_ASAN
#include <sanitizer/asan_interface.h>
#endif

#include "host/common/host_common.h"
#include "seam/host_services.h"
#include "seam/record_format.h"

namespace {

constexpr int k_most_numbers = 32;

const regex_t& number_pattern() {
    static const regex_t pattern = [] {
        regex_t compiled;
        if (regcomp(&compiled, "^[+-]?([0-9]+(\\.[0-9]*)?|\\.[0-9]+)([eE][+-]?[0-9]+)?$",
                    REG_EXTENDED | REG_NOSUB) != 0) {
            std::abort();
        }
        return compiled;
    }();
    return pattern;
}

bool is_separator(char c) { return is_number_separator(c); }

// The numbers of `line` by the rules above, into `values`; returns the count.
int reference_numbers(std::string_view line, int max, double* values) {
    int count = 0;
    std::size_t i = 0;
    while (count < max) {
        while (i < line.size() && is_separator(line[i])) ++i;
        if (i == line.size()) break;
        const std::size_t start = i;
        while (i < line.size() && !is_separator(line[i])) ++i;
        // A NUL byte ends the C string early, so such a token never matches whole.
        static std::string token;  // its storage is kept from token to token
        token.assign(line.substr(start, i - start));
        if (token.find('\0') != std::string::npos) break;
        if (regexec(&number_pattern(), token.c_str(), 0, nullptr, 0) != 0) break;
        const double value = std::strtod(token.c_str(), nullptr);
        if (!std::isfinite(value)) break;
        values[count++] = value;
    }
    for (int k = count; k < max; ++k) values[k] = 0.0;
    return count;
}

// The lines of `bytes` by the rules above, into `lines`.
void reference_lines(std::string_view bytes, std::vector<std::string_view>& lines) {
    lines.clear();
    std::size_t begin = 0;
    while (begin < bytes.size()) {
        const std::size_t feed = bytes.find('\n', begin);
        if (feed == std::string_view::npos) {
            lines.push_back(bytes.substr(begin));
            break;
        }
        lines.push_back(bytes.substr(begin, length_before_feed(bytes.data() + begin, feed - begin)));
        begin = feed + 1;
    }
}

std::string shown(std::string_view text) {
    std::string out;
    for (const unsigned char c : text) {
        if (c >= 0x20 && c < 0x7f && c != '\\') {
            out.push_back(static_cast<char>(c));
        } else {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02x", c);
            out += escape;
        }
    }
    return out;
}

[[noreturn]] void fault(const std::string& what, std::size_t line_index, std::string_view line) {
    std::fprintf(stderr, "numbers check failed: %s\n  line %zu: \"%s\"\n", what.c_str(), line_index + 1,
                 shown(line).c_str());
    std::abort();
}

std::string values_text(const double* values, int count) {
    std::string text;
    for (int k = 0; k < count; ++k) {
        char number[40];
        std::snprintf(number, sizeof number, "%s%.17g", k == 0 ? "" : " ", values[k]);
        text += number;
    }
    return text;
}

// A copy of a line in memory of its own, just as long, so that reading
// before or past it is an error (a std::string would keep a short line in
// its object, where the bytes after it are readable). Under AddressSanitizer
// it lies in one arena kept from line to line, all of it poisoned but the
// copy, which finds the same reads as an allocation of the line's size
// without the allocator's cost; otherwise, and for a line longer than the
// arena, it is such an allocation.
class ExactCopy {
public:
    explicit ExactCopy(std::string_view line) {
#if TQX_FUZZ_ASAN
        if (line.size() <= k_arena_size - k_arena_offset) {
            data_ = arena_ + k_arena_offset;
            ASAN_POISON_MEMORY_REGION(arena_, sizeof arena_);
            ASAN_UNPOISON_MEMORY_REGION(data_, line.size());
        }
#endif
        if (data_ == nullptr) {
            owned_.reset(new char[line.size()]);
            data_ = owned_.get();
        }
        if (!line.empty()) std::memcpy(data_, line.data(), line.size());
    }
    ExactCopy(const ExactCopy&) = delete;
    ExactCopy& operator=(const ExactCopy&) = delete;

    const char* data() const { return data_; }

private:
#if TQX_FUZZ_ASAN
    static constexpr std::size_t k_arena_size = 4096;
    static constexpr std::size_t k_arena_offset = 64;  // poisoned bytes before the copy
    alignas(64) static inline char arena_[k_arena_size];
#endif
    std::unique_ptr<char[]> owned_;
    char* data_ = nullptr;
};

// What the rules read from a line: the count and the values (0.0 past it).
struct Numbers {
    int count = 0;
    double values[k_most_numbers];
};

// parse_reals on `text` must read `expected`, what the rules read from `line`.
void check_numbers(const char* text, std::size_t size, int max, const Numbers& expected,
                   std::string_view line, std::size_t line_index, const char* where) {
    double got[k_most_numbers];
    // Values the parser must overwrite, each past-the-count one with 0.0.
    for (double& value : got) value = -12345.678;
    std::int16_t got_count = -1;
    parse_reals(text, size, static_cast<std::int16_t>(max), got, &got_count);
    if (got_count != expected.count ||
        std::memcmp(got, expected.values, sizeof(double) * static_cast<std::size_t>(max)) != 0) {
        fault(std::string(where) + ": parse_reals read " + std::to_string(got_count) + " [" +
                  values_text(got, max) + "], the rules " + std::to_string(expected.count) + " [" +
                  values_text(expected.values, max) + "]",
              line_index, line);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const int max = 1 + data[0] % k_most_numbers;
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    static std::vector<std::string_view> expected;  // its storage is kept from run to run
    reference_lines(bytes, expected);

    // The reader reads the bytes as a stream of their own (no file: a run
    // makes no system call).
    std::FILE* const stream = fmemopen(const_cast<char*>(bytes.data()), bytes.size(), "rb");
    if (stream == nullptr) fault("the bytes could not be opened as a stream", 0, "");
    // Buffered: unbuffered, such a stream hands out a byte at a time.
    static char stream_buffer[4096];
    std::setvbuf(stream, stream_buffer, _IOFBF, sizeof stream_buffer);
    HostInput* const input = host_read_stream(stream, bytes.size());
    if (input == nullptr) fault("the reader could not start", 0, "");
    HostText previous{};
    std::size_t index = 0;
    HostText line{};
    while (freadln(input, &line) != 0) {
        const std::string_view got(line.data, line.size);
        if (index >= expected.size()) fault("the reader gave a line too many", index, got);
        if (got != expected[index]) {
            fault("the reader gave \"" + shown(got) + "\"", index, expected[index]);
        }
        if (index > 0 && std::string_view(previous.data, previous.size) != expected[index - 1]) {
            fault("the line before changed while this one was read", index - 1, expected[index - 1]);
        }
        Numbers numbers;
        numbers.count = reference_numbers(expected[index], max, numbers.values);
        check_numbers(line.data, line.size, max, numbers, expected[index], index, "in place");
        const ExactCopy copy(got);
        check_numbers(copy.data(), got.size(), max, numbers, expected[index], index, "from a copy");
        previous = line;
        ++index;
    }
    if (index != expected.size()) fault("the reader stopped early", index, expected[index]);
    if (feof_hl(input) == 0) fault("no end of file after the last line", index, "");
    if (ferror_hl(input) != 0) fault("a read error on a whole file", index, "");
    fclose_input(input);
    return 0;
}
