/*
 * Reads a file or a block of bytes as pairs of lines and turns each pair into a record. next()
 * takes two lines through checked_line(), which rests on next_line(); that one eats from chunk_
 * and calls fill() when it is empty. A fault stays set, and next() returns false from then on.
 */
#include "inspect/record_reader.h"

#include <cstring>
#include <filesystem>

#include "common/path_text.h"
#include "common/platform.h"

namespace {

// Large reads: a check reads every byte of a split twice.
constexpr std::size_t k_buffer_size = std::size_t{1} << 20;

}  // namespace

RecordReader::~RecordReader() {
    if (file_ != nullptr) std::fclose(file_);
}

bool RecordReader::open_file(const std::string& path) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(filesystem_path(path), error)) return false;
    // The leading :: is needed: without it the name would mean this method.
    file_ = ::open_file(path, "rb");
    if (file_ == nullptr) return false;
    const std::uintmax_t size = std::filesystem::file_size(filesystem_path(path), error);
    // A size that cannot be read counts as 0 and does not stop the reading.
    total_bytes_ = error ? 0 : static_cast<std::uint64_t>(size);
    buffer_.resize(k_buffer_size);
    return true;
}

// Only a view is kept, so the bytes must stay alive while records are read.
void RecordReader::open_bytes(std::string_view bytes) {
    chunk_ = bytes;
    total_bytes_ = bytes.size();
    at_end_ = true;  // nothing to read beyond the bytes
}

bool RecordReader::fill() {
    if (at_end_ || file_ == nullptr) return false;
    const std::size_t got = std::fread(buffer_.data(), 1, buffer_.size(), file_);
    if (got < buffer_.size()) {
        at_end_ = true;
        if (std::ferror(file_) != 0) fault_ = ReadFault::read_error;
    }
    chunk_ = std::string_view(buffer_.data(), got);
    return got > 0;
}

// Appends across chunks, so a line may be longer than the buffer. A last line without a feed still
// counts: "a\nb" gives two lines, "a\n" one.
bool RecordReader::next_line(std::string& text, bool& feed, bool& cr) {
    text.clear();
    feed = false;
    bool any = false;
    for (;;) {
        if (chunk_.empty() && !fill()) break;
        any = true;
        const std::size_t at = chunk_.find('\n');
        const std::size_t taken = at == std::string_view::npos ? chunk_.size() : at;
        text.append(chunk_.data(), taken);
        const std::size_t used = at == std::string_view::npos ? taken : taken + 1;
        chunk_.remove_prefix(used);
        bytes_read_ += used;
        if (at != std::string_view::npos) {
            feed = true;
            break;
        }
    }
    if (!any || fault_ != ReadFault::none) return false;
    cr = feed && length_before_feed(text.data(), text.size()) != text.size();
    if (cr) text.pop_back();
    ++lines_;
    return true;
}

// The next line, checked against the line ends asked for.
bool RecordReader::checked_line(std::string& text) {
    bool feed = false;
    bool cr = false;
    if (!next_line(text, feed, cr)) return false;
    if (ends_ == LineEnds::crlf && (!feed || !cr)) {
        fault_ = feed ? ReadFault::not_crlf : ReadFault::no_line_end;
        fault_line_ = lines_;
        return false;
    }
    return true;
}

bool RecordReader::next(TextRecord& record) {
    if (fault_ != ReadFault::none || !checked_line(record.code_line)) return false;
    record.line = lines_;
    if (!checked_line(record.parameter_line)) {
        if (fault_ != ReadFault::none) return false;
        // A code line came without its parameter line. This is a fault only when CRLF is asked
        // for; otherwise the flag alone tells of it.
        dangling_ = true;
        if (ends_ == LineEnds::crlf) {
            fault_ = ReadFault::odd_lines;
            fault_line_ = lines_;
        }
        return false;
    }
    record.values = read_record(record.code_line, record.parameter_line);
    return true;
}
