/*
 * Builds deterministic toolpath text in memory and cuts such text back into records. A record is
 * two CRLF-ended lines, a code and its parameters. The generator starts with five text records,
 * then lets a seeded random engine pick what follows, while position, feed and tool number carry
 * over from one record to the next. Lengths are integers in ten-thousandths, so no floating-point
 * rounding reaches the text. The splitting functions copy no characters: their views point into
 * the caller's text, which must outlive them unchanged.
 */
#include "bench/bench_records.h"

#include <charconv>
#include <cstdlib>
#include <random>

#include "seam/record_format.h"

namespace {

// Appends a value given in ten-thousandths the way CAM output writes it:
// at most four decimals, no trailing zeros, no bare point.
void append_coordinate(std::string& text, std::int64_t ten_thousandths) {
    // The sign is written separately because the whole part can be zero: -5000 must give -0.5, and
    // -5000 / 10000 alone would lose the minus.
    if (ten_thousandths < 0) {
        text.push_back('-');
        ten_thousandths = -ten_thousandths;
    }
    char digits[24];
    std::to_chars_result end = std::to_chars(digits, digits + sizeof digits, ten_thousandths / 10000);
    text.append(digits, end.ptr);
    std::int64_t fraction = ten_thousandths % 10000;
    if (fraction == 0) return;
    int places = 4;
    // The return above keeps zero out of here, where the loop would not end. For 173680 the
    // fraction 3680 becomes 368 and places drops to 3, giving 17.368.
    while (fraction % 10 == 0) {
        fraction /= 10;
        --places;
    }
    end = std::to_chars(digits, digits + sizeof digits, fraction);
    text.push_back('.');
    // Restores the zeros between the point and the first digit, which the integer has lost. For 50
    // the fraction is 5 with places 3, so two zeros go in and the result is 0.005.
    text.append(static_cast<std::size_t>(places - (end.ptr - digits)), '0');
    text.append(digits, end.ptr);
}

void append_record(std::string& text, std::string_view code, std::string_view parameters) {
    text.append(code).append("\r\n").append(parameters).append("\r\n");
}

class Generator {
public:
    explicit Generator(std::uint64_t seed) : random_(seed) {}

    std::string make(std::size_t count) {
        std::string text;
        text.reserve(count * 40);
        append_record(text, "1050", "bench.TQX");
        append_record(text, "1011", "generated records for the benchmarks");
        append_record(text, "1012", "move-heavy finishing program");
        append_record(text, "1013", "0 0 0 0 1 0 0 0");
        append_record(text, "1016", "units and coordinates in millimetres");
        // The five text records above are written whatever count is, so a count below 5 still
        // yields five.
        std::size_t made = 5;
        while (made < count) {
            // Out of 10000 rolls, 2 give a tool change, 10 a drill cycle, 100 a rapid, 300 an arc
            // and the other 9588 a straight move. The first record after the texts is a tool
            // change regardless of the roll.
            const std::uint64_t roll = below(10000);
            if (made == 5 || roll < 2) {
                tool_change(text);
            } else if (roll < 12) {
                // A cycle reports all its records; one is taken off because the shared increment
                // below adds it again.
                made += drill_cycle(text, count - made) - 1;
            } else if (roll < 112) {
                rapid(text);
            } else if (roll < 412) {
                arc(text);
            } else {
                straight(text);
            }
            ++made;
        }
        return text;
    }

private:
    // The standard fixes the engine's sequence, so a plain remainder gives the same numbers with
    // any library, which the standard distributions do not promise. The bound must not be zero.
    std::uint64_t below(std::uint64_t bound) { return random_() % bound; }
    // Gives a value from -span to span, both included: step(20000) moves by at most 2 units either
    // way.
    std::int64_t step(std::int64_t span) {
        return static_cast<std::int64_t>(below(2 * static_cast<std::uint64_t>(span) + 1)) - span;
    }

    void point(std::string& line, std::int64_t x, std::int64_t y, std::int64_t z) {
        append_coordinate(line, x);
        line.push_back(' ');
        append_coordinate(line, y);
        line.push_back(' ');
        append_coordinate(line, z);
    }

    void tool_change(std::string& text) {
        // Runs through 1 to 99 and then starts again at 1.
        tool_ = tool_ % 99 + 1;
        feed_ = 6000000 + 10000000 * static_cast<std::int64_t>(below(3));  // 600 to 2600
        std::string line = std::to_string(tool_) + ' ' + std::to_string(tool_) + " 0 0 0 12000 0 0 ";
        append_coordinate(line, feed_);
        line += " 0 0 0 ";
        append_coordinate(line, safe_z_);
        line += " 0 0 50 0 0 0 0";
        append_record(text, "1001", line);
    }

    // A drill cycle of a few holes; returns the records written.
    std::size_t drill_cycle(std::string& text, std::size_t room) {
        const std::size_t holes = 1 + below(4);
        // A cycle takes one record more than its holes: the opening one holds the first hole and a
        // closing one ends it. If that exceeds the room left, one straight move is written
        // instead, so the total stays at count.
        if (holes + 1 > room) return straight(text);
        std::string line = "0 ";
        point(line, x_, y_, z_);
        line += " 2 0 0 16 0 0 0 0";
        append_record(text, "81", line);
        for (std::size_t i = 1; i < holes; ++i) {
            x_ += step(200000);
            line = "0 ";
            point(line, x_, y_, z_);
            append_record(text, "100", line);
        }
        // The empty parameter line still gets its line end, which keeps the two-line pairing
        // intact.
        append_record(text, "80", "");
        return holes + 1;
    }

    void rapid(std::string& text) {
        x_ += step(500000);
        y_ += step(500000);
        std::string line = "0 ";
        point(line, x_, y_, safe_z_);
        line += " -1 0";
        // Later moves stay at this height until a straight move draws a new depth.
        z_ = safe_z_;
        append_record(text, "0", line);
    }

    void arc(std::string& text) {
        // Both values are offsets from the position before the arc, so they must be computed
        // before x_ and y_ change.
        const std::int64_t i = x_ + step(50000);
        const std::int64_t j = y_ + step(50000);
        x_ += step(50000);
        y_ += step(50000);
        std::string line = "0 0 ";
        append_coordinate(line, x_);
        line.push_back(' ');
        append_coordinate(line, y_);
        line.push_back(' ');
        append_coordinate(line, i);
        line.push_back(' ');
        append_coordinate(line, j);
        line.push_back(' ');
        append_coordinate(line, z_);
        line.push_back(' ');
        append_coordinate(line, feed_);
        append_record(text, code_ccw() ? "3" : "2", line);
    }

    bool code_ccw() { return below(2) == 0; }

    // Returns 1, the one record it wrote.
    std::size_t straight(std::string& text) {
        // Now and then a move repeats the position (the interpreter drops it).
        if (below(50) != 0) {
            x_ += step(20000);
            y_ += step(20000);
            // About one in eight of the moves that change position draws a new depth, from 0 down
            // to -19.9999.
            if (below(8) == 0) z_ = -static_cast<std::int64_t>(below(200000));
        }
        std::string line = "0 ";
        point(line, x_, y_, z_);
        line.push_back(' ');
        append_coordinate(line, feed_);
        line += " 0";
        append_record(text, "1", line);
        return 1;
    }

    // Adding, removing or reordering a draw changes all the text after it for a given seed.
    std::mt19937_64 random_;
    std::int64_t x_ = 0, y_ = 0, z_ = 0;
    std::int64_t safe_z_ = 50000;
    std::int64_t feed_ = 6000000;
    int tool_ = 0;
};

std::string_view next_line(std::string_view& text) {
    // Without a CRLF the rest of the text is the line and nothing remains; a lone line feed does
    // not end a line.
    const std::size_t end = text.find("\r\n");
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 2);
    return line;
}

}  // namespace

std::string make_records(std::size_t count, std::uint64_t seed) { return Generator(seed).make(count); }

std::vector<BenchRecord> split_records(std::string_view text) {
    std::vector<BenchRecord> records;
    while (!text.empty()) {
        BenchRecord record;
        record.code_line = next_line(text);
        // If the text ends after a code line, this is an empty view.
        record.parameter_line = next_line(text);
        records.push_back(record);
    }
    return records;
}

std::vector<std::string_view> move_parameter_lines(const std::vector<BenchRecord>& records) {
    std::vector<std::string_view> lines;
    for (const BenchRecord& record : records) {
        const int code = plain_code(record.code_line);
        if (code >= 0 && is_droppable_move_code(static_cast<std::int16_t>(code))) {
            lines.push_back(record.parameter_line);
        }
    }
    return lines;
}
