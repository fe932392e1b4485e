// Records read one at a time from a file or from memory, as the splitter
// reads them or strictly as pieces are written.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/inspect/record_reader.h"
#include "tests/test_support.h"

namespace {

// All that one reader reported, kept together so that a reading from memory and one from a file
// can be compared field by field.
struct Read {
    std::vector<std::pair<std::string, std::string>> records;
    std::vector<std::uint64_t> lines;
    ReadFault fault = ReadFault::none;
    std::uint64_t fault_line = 0;
    bool dangling = false;
};

// Reads until the reader gives no more records. The fault, its line and the dangling flag are
// taken only after that, because how the input ends is not known earlier.
Read read_all(RecordReader& reader) {
    Read read;
    for (TextRecord r; reader.next(r);) {
        // The next call fills the same record again, so the texts are copied into strings that the
        // result owns.
        read.records.emplace_back(r.code_line, r.parameter_line);
        read.lines.push_back(r.line);
    }
    read.fault = reader.fault();
    read.fault_line = reader.fault_line();
    read.dangling = reader.dangling();
    return read;
}

// Reads `bytes` from memory and from a file; both readings must agree.
Read read_both(const std::string& bytes, LineEnds ends) {
    // Each source gets a reader of its own with the same line end rule, so nothing carries over
    // from one reading to the other.
    RecordReader memory(ends);
    memory.open_bytes(bytes);
    const Read from_memory = read_all(memory);
    ScratchDir dir;
    write_file(dir / "in.TQX", bytes);
    RecordReader file(ends);
    EXPECT_TRUE(file.open_file((dir / "in.TQX").string()));
    const Read from_file = read_all(file);
    EXPECT_EQ(from_file.records, from_memory.records);
    EXPECT_EQ(from_file.lines, from_memory.lines);
    EXPECT_EQ(from_file.fault, from_memory.fault);
    EXPECT_EQ(from_file.fault_line, from_memory.fault_line);
    EXPECT_EQ(from_file.dangling, from_memory.dangling);
    EXPECT_EQ(file.bytes_read(), memory.bytes_read());
    // Only a reading without a fault must have taken in every byte; one that stops at a fault may
    // leave some unread, though both readers must still agree on the count.
    if (from_file.fault == ReadFault::none) {
        EXPECT_EQ(file.bytes_read(), bytes.size());
    }
    return from_memory;
}

// With LineEnds::as_read, CR LF and LF alone both end a line and a missing last line end is
// accepted. A code line left without its partner sets dangling but is no fault.
TEST(RecordReader, LinesPairedAsTheSplitterReadsThem) {
    using Records = std::vector<std::pair<std::string, std::string>>;
    struct Case {
        const char* what;
        std::string bytes;
        Records records;
        bool dangling;
    };
    // Lines that run across the reader's 1 MiB buffer, and a CR LF split by it.
    const std::string long_line(std::size_t{1} << 20, 'x');
    // The first line "1" CR LF takes 3 bytes, and 3 + (1048576 - 4) = 1048575, so the CR is the
    // last byte of the first 1 MiB and the LF the first byte of the next. Changing the first line
    // of that case would move the split off the edge.
    const std::string to_edge((std::size_t{1} << 20) - 4, 'y');
    // The row with a NUL gives its lengths, 8 and 3, because a string built from a bare literal
    // would end at the NUL.
    const Case cases[] = {
        {"empty", "", {}, false},
        {"CR LF and LF alone", "1\r\na\n2\nb\r\n", {{"1", "a"}, {"2", "b"}}, false},
        {"a CR before the CR LF stays in the line", "1\r\nx\r\r\n", {{"1", "x\r"}}, false},
        {"a lone CR does not end a line", "1\rx\r", {}, true},
        {"no final line end", "1\r\nx", {{"1", "x"}}, false},
        {"a code line without its parameter line", "1\r\nx\r\n2\r\n", {{"1", "x"}}, true},
        {"NUL bytes inside a line", std::string("1\r\na\0b\r\n", 8), {{"1", std::string("a\0b", 3)}}, false},
        {"a line longer than the buffer", "1\r\n" + long_line + "\r\n2\r\nz\r\n",
         {{"1", long_line}, {"2", "z"}}, false},
        {"CR LF across the buffer's edge", "1\r\n" + to_edge + "\r\n2\r\nz\r\n",
         {{"1", to_edge}, {"2", "z"}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Read read = read_both(c.bytes, LineEnds::as_read);
        EXPECT_EQ(read.records, c.records);
        EXPECT_EQ(read.fault, ReadFault::none);
        EXPECT_EQ(read.dangling, c.dangling);
    }
}

// With LineEnds::crlf the leniencies of the test above become faults: LF alone, a missing last
// line end and an odd number of lines each stop the reading.
TEST(RecordReader, PiecesMustBeWholeRecordsInCrLfLines) {
    struct Case {
        const char* what;
        std::string bytes;
        ReadFault fault;
        std::uint64_t line;
        std::size_t records;  // read before the fault
    };
    const Case cases[] = {
        {"whole records", "1\r\na\r\n2\r\nb\r\n", ReadFault::none, 0, 2},
        {"a line ending in LF alone", "1\r\na\r\n2\nb\r\n", ReadFault::not_crlf, 3, 1},
        {"an empty line ending in LF alone", "1\r\n\n", ReadFault::not_crlf, 2, 0},
        {"the last line without a line end", "1\r\na\r\n2\r\nb", ReadFault::no_line_end, 4, 1},
        {"an odd number of lines", "1\r\na\r\n2\r\n", ReadFault::odd_lines, 3, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Read read = read_both(c.bytes, LineEnds::crlf);
        EXPECT_EQ(read.fault, c.fault);
        EXPECT_EQ(read.fault_line, c.line);
        EXPECT_EQ(read.records.size(), c.records);
    }
}

TEST(RecordReader, RecordsCarryTheirLineAndValues) {
    RecordReader reader;
    reader.open_bytes("1050\r\nprog\r\n1\r\n0 1.5 2 -3 100 0\r\n");
    TextRecord r;
    ASSERT_TRUE(reader.next(r));
    EXPECT_EQ(r.line, 1u);
    EXPECT_EQ(r.values.code, k_code_text_1050);
    ASSERT_TRUE(reader.next(r));
    EXPECT_EQ(r.line, 3u);
    EXPECT_EQ(r.values.code, k_code_linear);
    EXPECT_EQ(r.values.p[1], 1.5);
    EXPECT_EQ(r.values.p[3], -3.0);
    EXPECT_FALSE(reader.next(r));
    // The count covers both lines of each record, so two records give 4.
    EXPECT_EQ(reader.lines(), 4u);
}

TEST(RecordReader, AFileThatIsNotThereOrNotAFileIsNotOpened) {
    ScratchDir dir;
    RecordReader missing;
    EXPECT_FALSE(missing.open_file((dir / "none.TQX").string()));
    // On Linux a folder can be opened for reading and fails only once it is read, so the refusal
    // at opening is checked apart from the missing file.
    RecordReader folder;
    EXPECT_FALSE(folder.open_file(dir.path().string()));
}

}  // namespace
