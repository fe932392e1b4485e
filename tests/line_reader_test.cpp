// The host's line reader: where lines end, what belongs to them, and how
// long the lines it hands out stay valid; read on the calling thread and
// through the read-ahead pipeline alike.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "host/common/host_common.h"
#include "host/common/read_ahead.h"
#include "seam/host_batches.h"
#include "seam/host_services.h"
#include "tests/test_support.h"

namespace {

namespace fs = std::filesystem;

constexpr std::size_t k_mib = std::size_t{1} << 20;

// Every test runs with the reader on the calling thread (1) and with the
// pipeline of a reader and two parse workers (3).
class LineReader : public testing::TestWithParam<unsigned> {
protected:
    void SetUp() override { host_set_threads(GetParam()); }
    void TearDown() override { host_set_threads(1); }
};

// Every line of `bytes` as the reader hands it out, and whether the
// end-of-file indicator was clear before the read that found no line.
std::vector<std::string> read_lines(const std::string& bytes) {
    ScratchDir dir;
    write_file(dir / "in.TQX", bytes);
    HostInput* const input = fopen_input((dir / "in.TQX").c_str());
    EXPECT_NE(input, nullptr);
    if (input == nullptr) return {};
    std::vector<std::string> lines;
    HostText line{};
    while (feof_hl(input) == 0) {
        if (freadln(input, &line) == 0) {
            EXPECT_EQ(line.size, 0u);
            break;
        }
        lines.emplace_back(line.data, line.size);
    }
    EXPECT_NE(feof_hl(input), 0);
    // Reading on at the end keeps answering "no line".
    EXPECT_EQ(freadln(input, &line), 0);
    fclose_input(input);
    return lines;
}

TEST_P(LineReader, LineEnds) {
    struct Case {
        std::string bytes;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"", {}},
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\nb\n", {"a", "b"}},
        {"a\r\nb", {"a", "b"}},              // a last line without a line end is a line
        {"a\r\nb\r", {"a", "b\r"}},          // ...and its own CR is part of it
        {"x\r\r\n", {"x\r"}},                // only the one CR before the LF is line end
        {"a\rb\rc", {"a\rb\rc"}},            // a CR alone ends no line
        {"\r\n\n\r\n", {"", "", ""}},        // empty lines
        {"\r", {"\r"}},
        {std::string("a\0b\r\n\0\n", 7), {std::string("a\0b", 3), std::string("\0", 1)}},
        {"\n", {""}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(read_lines(c.bytes), c.lines) << testing::PrintToString(c.bytes);
    }
}

TEST_P(LineReader, LinesLongerThanABlockAreReadWhole) {
    const std::string longest(3 * k_mib + 17, 'x');
    const std::string next(k_mib - 3, 'y');
    const std::vector<std::string> lines = read_lines("1\r\n" + longest + "\r\n" + next + "\r\nz");
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "1");
    EXPECT_TRUE(lines[1] == longest) << lines[1].size();
    EXPECT_TRUE(lines[2] == next) << lines[2].size();
    EXPECT_EQ(lines[3], "z");
}

TEST_P(LineReader, LineEndsAtTheEdgeOfABlock) {
    // Lines whose CR, LF or both sit right at or around a block boundary.
    // The pipeline reads blocks of 128 KiB, the reader on one thread 1 MiB.
    for (const std::size_t block : {k_mib / 8, k_mib, 2 * k_mib}) {
        for (std::size_t length = block - 3; length <= block + 1; ++length) {
            const std::string line(length, 'a');
            const std::vector<std::string> lines = read_lines(line + "\r\n" + "z\r\r\n");
            ASSERT_EQ(lines.size(), 2u) << length;
            EXPECT_TRUE(lines[0] == line) << length << " read as " << lines[0].size();
            EXPECT_EQ(lines[1], "z\r") << length;
        }
    }
}

// Reads the file as records, holding each code line while its parameter
// line is read, as the driver does.
std::vector<std::pair<std::string, std::string>> read_records(const std::string& bytes) {
    ScratchDir dir;
    write_file(dir / "in.TQX", bytes);
    HostInput* const input = fopen_input((dir / "in.TQX").c_str());
    EXPECT_NE(input, nullptr);
    std::vector<std::pair<std::string, std::string>> records;
    for (;;) {
        HostText code{};
        HostText parameters{};
        freadln(input, &code);
        freadln(input, &parameters);
        if (feof_hl(input) != 0) break;
        // Both views are read only now, after the second read.
        records.emplace_back(std::string(code.data, code.size),
                             std::string(parameters.data, parameters.size));
    }
    fclose_input(input);
    return records;
}

TEST_P(LineReader, CodeLineStaysValidWhileItsParameterLineIsRead) {
    // Records of varied lengths, among them parameter lines that cross every
    // block boundary of the first few MiB, code lines that end right at one,
    // and parameter lines longer than a block.
    std::vector<std::pair<std::string, std::string>> expected;
    std::string bytes;
    std::uint32_t seed = 12345;
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
    std::size_t record = 0;
    while (bytes.size() < 7 * k_mib) {
        std::string code = std::to_string(record % 1100);
        code.append(record % 7, ' ');
        std::size_t length = (next() >> 8) % 300;
        if (record % 997 == 3) length = k_mib + (next() >> 8) % k_mib;
        std::string parameters(length, static_cast<char>('a' + record % 26));
        if (!parameters.empty()) parameters.front() = '#';
        // Now and then make the code line end exactly at a MiB boundary.
        const std::size_t to_boundary = k_mib - bytes.size() % k_mib;
        if (record % 50 == 0 && to_boundary > 2 && to_boundary < 40) code.assign(to_boundary - 2, '7');
        bytes += code + "\r\n" + parameters + "\r\n";
        expected.emplace_back(code, parameters);
        ++record;
    }
    const auto records = read_records(bytes);
    ASSERT_EQ(records.size(), expected.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        ASSERT_EQ(records[i].first, expected[i].first) << "record " << i;
        ASSERT_TRUE(records[i].second == expected[i].second) << "record " << i;
    }
}

TEST_P(LineReader, DanglingCodeLineIsNoRecord) {
    EXPECT_EQ(read_records("1\r\na\r\n2\r\n").size(), 1u);
    EXPECT_EQ(read_records("1\r\na\r\n2").size(), 1u);
    const auto kept = read_records("1\r\na\r\n2\r\nb");
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[1].second, "b");
}

// What the reader tells of the code lines of an input read to its end.
HostInputFacts facts_of(const std::string& bytes) {
    host_take_input_facts();
    read_lines(bytes);
    return host_take_input_facts();
}

TEST_P(LineReader, CodeLinesAreCounted) {
    struct Case {
        std::string bytes;
        std::uint64_t records, motion, ends, not_record_codes, first_line;
        std::string first_text;
        bool ends_with_end_record;
    };
    const std::string move = "1\r\n0 1 2 3 100 0\r\n";
    const std::string end = "1003\r\n0 0 50\r\n";
    const Case cases[] = {
        {"", 0, 0, 0, 0, 0, "", false},
        {move + end, 2, 1, 1, 0, 0, "", true},
        {move, 1, 1, 0, 0, 0, "", false},
        // Record codes in every spelling the engine reads as one: no warning.
        {"1001.0\r\nx\r\n65537\r\nx\r\n 0003 \r\nx\r\n1e3\r\nx\r\n" + end, 5, 2, 1, 0, 0, "", true},
        // A fraction is read as a code, rounded, but is no record code.
        {"2.5\r\nx\r\n1003.2\r\nx\r\n", 2, 1, 1, 2, 1, "2.5", true},
        // Not one number: read as a move (code 0) from the code line's numbers.
        {move + "0 1 2 3\r\n1\r\n" + "G0\r\nx\r\n" + end, 4, 3, 1, 2, 3, "0 1 2 3", true},
        // A last code line without its parameter line is no record, what it holds.
        {move + end + "0 1 2", 2, 1, 1, 0, 0, "", true},
        {move + end + "1", 2, 1, 1, 0, 0, "", true},
        {move + "1003", 1, 1, 0, 0, 0, "", false},
        {end + move + "1003\r\n", 2, 1, 1, 0, 0, "", false},
        // Parameter lines are never code lines.
        {"1\r\n1003\r\n", 1, 1, 0, 0, 0, "", false},
        // The first one is kept in part only.
        {std::string(300, 'x') + "\r\n1\r\n", 1, 1, 0, 1, 1, std::string(256, 'x'), false},
    };
    for (const Case& c : cases) {
        const HostInputFacts f = facts_of(c.bytes);
        EXPECT_TRUE(f.known) << c.bytes;
        EXPECT_EQ(f.records, c.records) << c.bytes;
        EXPECT_EQ(f.motion_records, c.motion) << c.bytes;
        EXPECT_EQ(f.end_records, c.ends) << c.bytes;
        EXPECT_EQ(f.not_record_codes, c.not_record_codes) << c.bytes;
        EXPECT_EQ(f.first_not_record_code, c.first_line) << c.bytes;
        EXPECT_EQ(f.first_text, c.first_text) << c.bytes;
        EXPECT_EQ(f.ends_with_end_record, c.ends_with_end_record) << c.bytes;
    }
}

TEST_P(LineReader, CodeLinesAreCountedAcrossBlocks) {
    // 200,000 records (several MB, many blocks of the pipeline), one line
    // missing near the middle, the last record an end record; every
    // record after the gap is read out of step.
    std::string bytes;
    std::uint64_t line = 0;
    for (int n = 0; n < 200'000; ++n) {
        if (n == 100'000) {
            bytes += "0 1 2 3 100 0\r\n";  // its code line is missing
            line += 1;
            continue;
        }
        bytes += n % 3 == 0 ? "1001\r\n1 2 0 0 0 1000\r\n" : "1\r\n0 1 2 3 100 0\r\n";
        line += 2;
    }
    bytes += "1003\r\n0 0 50\r\n";
    const HostInputFacts f = facts_of(bytes);
    EXPECT_EQ(f.lines, line + 2);
    EXPECT_EQ(f.records, (line + 2) / 2);
    EXPECT_EQ(f.first_not_record_code, 200'001u);
    EXPECT_EQ(f.first_text, "0 1 2 3 100 0");
    // From the gap on every code line is a parameter line, no record code;
    // the last line, a code line now, has no parameter line: no record.
    EXPECT_EQ(f.not_record_codes, 100'000u);
    EXPECT_FALSE(f.ends_with_end_record);
    // The same on the reader's own thread.
    host_set_threads(1);
    const HostInputFacts one = facts_of(bytes);
    EXPECT_EQ(one.not_record_codes, f.not_record_codes);
    EXPECT_EQ(one.motion_records, f.motion_records);
    EXPECT_EQ(one.end_records, f.end_records);
}

TEST_P(LineReader, InputThatCannotBeRead) {
    ScratchDir dir;
    EXPECT_EQ(fopen_input((dir / "missing.TQX").c_str()), nullptr);
    EXPECT_EQ(fopen_input(dir.path().c_str()), nullptr);  // a folder
}

// A copy of the line, parsed on its own: what parse_reals must answer.
std::vector<double> parsed_copy(const std::string& line, std::int16_t max, std::int16_t& count) {
    std::vector<double> values(static_cast<std::size_t>(max), -1.0);
    parse_reals(line.data(), line.size(), max, values.data(), &count);
    return values;
}

TEST_P(LineReader, NumbersOfTheLinesHandedOutAreAParseOfTheLine) {
    // Lines of numbers and text, many of them longer than the parse ahead
    // covers (32 numbers), each asked for a varied count of numbers, whole
    // and in part.
    std::mt19937 random(4242);
    std::vector<std::string> lines;
    std::string bytes;
    for (int i = 0; i < 20000; ++i) {
        std::string line;
        const int tokens = static_cast<int>(random() % 45);
        for (int t = 0; t < tokens; ++t) {
            if (t > 0) line.push_back(random() % 9 == 0 ? '\t' : ' ');
            const unsigned kind = random() % 40;
            line += kind == 0 ? std::string("x1") : kind == 1 ? std::string("1e400")
                                                  : std::to_string(static_cast<int>(random() % 20000) - 10000) +
                                                        "." + std::to_string(random() % 1000);
        }
        lines.push_back(line);
        bytes += line + (i % 3 == 0 ? "\n" : "\r\n");
    }
    ScratchDir dir;
    write_file(dir / "in.TQX", bytes);
    HostInput* const input = fopen_input((dir / "in.TQX").c_str());
    ASSERT_NE(input, nullptr);
    HostText line{};
    for (const std::string& expected : lines) {
        ASSERT_EQ(freadln(input, &line), 1);
        ASSERT_EQ(std::string(line.data, line.size), expected);
        for (const std::int16_t max : {std::int16_t{2}, std::int16_t{27}, std::int16_t{40}}) {
            for (const std::size_t size : {line.size, line.size / 2}) {
                std::int16_t want_count = 0;
                const std::vector<double> want = parsed_copy(expected.substr(0, size), max, want_count);
                std::vector<double> got(static_cast<std::size_t>(max), -1.0);
                std::int16_t got_count = -1;
                parse_reals(line.data, size, max, got.data(), &got_count);
                ASSERT_EQ(got_count, want_count) << expected << " max " << max << " size " << size;
                for (std::size_t v = 0; v < want.size(); ++v) {
                    ASSERT_EQ(std::bit_cast<std::uint64_t>(got[v]), std::bit_cast<std::uint64_t>(want[v]))
                        << expected << " max " << max << " size " << size << " position " << v;
                }
            }
        }
    }
    EXPECT_EQ(freadln(input, &line), 0);
    fclose_input(input);
}

// --- Batches (the batch services' read_batch and lines_taken).

// A line as a batch hands it out, copied.
struct BatchLine {
    std::string text;
    bool ends_crlf;
    std::int16_t count;
    std::vector<double> values;
};

// Every line of the file at `path` read in batches of at most `max`; each
// batch is checked again once the next was read, which it must outlive.
std::vector<BatchLine> read_batches(const std::string& path, std::size_t max) {
    const HostBatchServices& services = *host_batch_services();
    HostInput* const input = fopen_input(path.c_str());
    EXPECT_NE(input, nullptr);
    if (input == nullptr) return {};
    std::vector<BatchLine> lines;
    HostBatch before{};
    std::size_t before_at = 0;
    for (;;) {
        HostBatch batch{};
        const bool read = services.read_batch(input, max, &batch) != 0;
        for (std::size_t i = 0; i < before.count; ++i) {
            const HostBatchLine& line = before.lines[i];
            EXPECT_EQ(std::string(line.data, line.size), lines[before_at + i].text) << "line " << before_at + i;
        }
        if (!read) {
            EXPECT_EQ(batch.count, 0u);
            break;
        }
        EXPECT_GE(batch.count, 1u);
        EXPECT_LE(batch.count, max);
        before = batch;
        before_at = lines.size();
        for (std::size_t i = 0; i < batch.count; ++i) {
            const HostBatchLine& line = batch.lines[i];
            BatchLine copy{std::string(line.data, line.size), line.ends_crlf != 0, line.count, {}};
            if (line.count > 0) copy.values.assign(line.values, line.values + line.count);
            lines.push_back(std::move(copy));
        }
    }
    EXPECT_NE(feof_hl(input), 0);
    fclose_input(input);
    return lines;
}

TEST_P(LineReader, BatchesHoldTheLinesFreadlnReads) {
    // The line ends of every kind, long lines, lines across the blocks of
    // both readers, and numbers: each line as freadln reads it, whether it
    // ended with CR LF, and the numbers parsed ahead (with more than one
    // thread) as parse_reals reads them.
    std::mt19937 random(99);
    std::string bytes;
    std::vector<std::pair<std::string, bool>> expected;
    while (bytes.size() < 3 * k_mib) {
        std::string line;
        const unsigned kind = random() % 50;
        if (kind == 0) {
            line.assign(k_mib / 8 + random() % 1000, 'q');
        } else if (kind < 5) {
            line = "x\r";
        } else {
            line = std::to_string(random() % 1100);
            for (unsigned t = random() % 40; t > 0; --t) line += " " + std::to_string(static_cast<int>(random() % 2000) - 1000);
        }
        // (A CR before a lone LF would be the line end's.)
        const bool crlf = line.back() == '\r' || random() % 4 != 0;
        bytes += line + (crlf ? "\r\n" : "\n");
        expected.emplace_back(line, crlf);
    }
    bytes += "1 2 3";  // a last line without its line end
    expected.emplace_back("1 2 3", false);
    ScratchDir dir;
    write_file(dir / "in.TQX", bytes);
    for (const std::size_t max : {std::size_t{1}, std::size_t{2}, std::size_t{7}, std::size_t{512}, std::size_t{100000}}) {
        const std::vector<BatchLine> lines = read_batches((dir / "in.TQX").string(), max);
        ASSERT_EQ(lines.size(), expected.size()) << "max " << max;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const BatchLine& line = lines[i];
            ASSERT_TRUE(line.text == expected[i].first) << "line " << i << " max " << max;
            ASSERT_EQ(line.ends_crlf, expected[i].second) << "line " << i << " max " << max;
            if (line.count == k_line_not_parsed) continue;
            std::int16_t count = 0;
            const std::vector<double> want = parsed_copy(line.text, k_preparsed_numbers, count);
            ASSERT_EQ(line.count, count) << "line " << i;
            for (std::int16_t v = 0; v < count; ++v) {
                ASSERT_EQ(std::bit_cast<std::uint64_t>(line.values[v]), std::bit_cast<std::uint64_t>(want[v]))
                    << "line " << i << " number " << v;
            }
        }
    }
}

// What the reader tells of the code lines once `taken` lines were read:
// by freadln, or in batches of `max` with the run telling it took `taken`
// of the lines handed out.
HostInputFacts facts_after(const fs::path& path, std::uint64_t taken, std::size_t max) {
    host_take_input_facts();
    HostInput* const input = fopen_input(path.c_str());
    EXPECT_NE(input, nullptr);
    if (max == 0) {
        HostText line{};
        for (std::uint64_t n = 0; n < taken; ++n) freadln(input, &line);
    } else {
        const HostBatchServices& services = *host_batch_services();
        std::uint64_t handed = 0;
        while (handed < taken) {
            services.lines_taken(input, handed);
            HostBatch batch{};
            if (services.read_batch(input, max, &batch) == 0) break;
            handed += batch.count;
        }
        services.lines_taken(input, taken);
        EXPECT_EQ(host_input_progress(input).lines_read, taken);
    }
    fclose_input(input);
    return host_take_input_facts();
}

TEST_P(LineReader, BatchesCountTheLinesTheRunTook) {
    // A run stopped among the lines of a batch: the lines after the ones it
    // took are not the input's as far as the reader tells, and the numbers
    // of the lines it took are those freadln would have counted.
    std::string bytes;
    for (int n = 0; n < 60'000; ++n) {
        bytes += n % 5 == 0 ? "1001\r\n1 2 0 0 0 1000\r\n" : n % 7 == 0 ? "2.5\r\nx\r\n" : "1\r\n0 1 2 3 100 0\r\n";
        if (n == 30'000) bytes += "1003\r\n0 0 50\r\n";
    }
    ScratchDir dir;
    write_file(dir / "in.TQX", bytes);
    for (const std::uint64_t taken : {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{2}, std::uint64_t{61},
                                      std::uint64_t{60'002}, std::uint64_t{60'003}, std::uint64_t{120'002}}) {
        const HostInputFacts want = facts_after(dir / "in.TQX", taken, 0);
        for (const std::size_t max : {std::size_t{1}, std::size_t{64}, std::size_t{512}}) {
            const HostInputFacts got = facts_after(dir / "in.TQX", taken, max);
            EXPECT_EQ(got.lines, want.lines) << taken << " " << max;
            EXPECT_EQ(got.records, want.records) << taken << " " << max;
            EXPECT_EQ(got.motion_records, want.motion_records) << taken << " " << max;
            EXPECT_EQ(got.end_records, want.end_records) << taken << " " << max;
            EXPECT_EQ(got.not_record_codes, want.not_record_codes) << taken << " " << max;
            EXPECT_EQ(got.first_not_record_code, want.first_not_record_code) << taken << " " << max;
            EXPECT_EQ(got.ends_with_end_record, want.ends_with_end_record) << taken << " " << max;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Threads, LineReader, testing::Values(1u, 3u),
                         [](const testing::TestParamInfo<unsigned>& info) {
                             return std::to_string(info.param) + "_threads";
                         });

}  // namespace
