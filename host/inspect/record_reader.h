// Reads a TQX file (or bytes in memory) one record at a time, in constant
// memory: the lines, paired into records of a code line and a parameter line.
//
// Lines are read as the splitter reads them: a line ends at a line feed, a
// carriage return right before it belongs to the line end, a last line
// without a line feed is still a line, and a last code line with no
// parameter line is not a record. A piece is read more strictly when asked
// (LineEnds::crlf): every line must end in CR LF and the lines must pair up.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "inspect/toolpath_records.h"

// One record as read: its lines (without their line ends), the 1-based
// line number of its code line, and its code and numbers.
struct TextRecord {
    std::string code_line;
    std::string parameter_line;
    std::uint64_t line = 0;
    RecordValues values;
};

enum class LineEnds : std::uint8_t {
    as_read,  // as the splitter reads an input
    crlf,     // every line ends in CR LF, as in a piece
};

// Why reading stopped before the end.
enum class ReadFault : std::uint8_t {
    none,
    no_line_end,  // crlf: the last line has no line end
    not_crlf,     // crlf: a line ends in LF alone
    odd_lines,    // crlf: a code line without its parameter line at the end
    read_error,   // the file could not be read to its end
};

class RecordReader {
public:
    explicit RecordReader(LineEnds ends = LineEnds::as_read) : ends_(ends) {}
    ~RecordReader();
    RecordReader(const RecordReader&) = delete;
    RecordReader& operator=(const RecordReader&) = delete;

    // Starts reading a regular file; false when it can't be opened.
    bool open_file(const std::string& path);
    // Starts reading `bytes`, which must outlive the reading.
    void open_bytes(std::string_view bytes);

    // The next record; false at the end or at a fault (see fault()).
    bool next(TextRecord& record);

    ReadFault fault() const { return fault_; }
    // The line a fault concerns.
    std::uint64_t fault_line() const { return fault_line_; }
    // A code line was left without its parameter line at the end.
    bool dangling() const { return dangling_; }
    // Lines read so far.
    std::uint64_t lines() const { return lines_; }
    std::uint64_t bytes_read() const { return bytes_read_; }
    // The size of the file or the bytes (0 when unknown).
    std::uint64_t total_bytes() const { return total_bytes_; }

private:
    // The next line into `text`; false at the end. `feed`: it ended at a
    // line feed; `cr`: a carriage return stood right before the line feed.
    bool next_line(std::string& text, bool& feed, bool& cr);
    bool fill();
    bool checked_line(std::string& text);

    LineEnds ends_;
    std::FILE* file_ = nullptr;
    std::vector<char> buffer_;
    std::string_view chunk_;  // unread bytes of the buffer or the memory
    bool at_end_ = false;
    ReadFault fault_ = ReadFault::none;
    std::uint64_t fault_line_ = 0;
    bool dangling_ = false;
    std::uint64_t lines_ = 0;
    std::uint64_t bytes_read_ = 0;
    std::uint64_t total_bytes_ = 0;
};
