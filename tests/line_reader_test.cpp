// The host's line reader: where lines end, what belongs to them, and how
// long the lines it hands out stay valid.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "shell/host_services.h"
#include "tests/test_support.h"

namespace {

constexpr std::size_t k_mib = std::size_t{1} << 20;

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

TEST(LineReader, LineEnds) {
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

TEST(LineReader, LinesLongerThanABlockAreReadWhole) {
    const std::string longest(3 * k_mib + 17, 'x');
    const std::string next(k_mib - 3, 'y');
    const std::vector<std::string> lines = read_lines("1\r\n" + longest + "\r\n" + next + "\r\nz");
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "1");
    EXPECT_TRUE(lines[1] == longest) << lines[1].size();
    EXPECT_TRUE(lines[2] == next) << lines[2].size();
    EXPECT_EQ(lines[3], "z");
}

TEST(LineReader, LineEndsAtTheEdgeOfABlock) {
    // Lines whose CR, LF or both sit right at or around a block boundary.
    for (const std::size_t block : {k_mib, 2 * k_mib}) {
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

TEST(LineReader, CodeLineStaysValidWhileItsParameterLineIsRead) {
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

TEST(LineReader, DanglingCodeLineIsNoRecord) {
    EXPECT_EQ(read_records("1\r\na\r\n2\r\n").size(), 1u);
    EXPECT_EQ(read_records("1\r\na\r\n2").size(), 1u);
    const auto kept = read_records("1\r\na\r\n2\r\nb");
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[1].second, "b");
}

TEST(LineReader, InputThatCannotBeRead) {
    ScratchDir dir;
    EXPECT_EQ(fopen_input((dir / "missing.TQX").c_str()), nullptr);
    EXPECT_EQ(fopen_input(dir.path().c_str()), nullptr);  // a folder
}

}  // namespace
