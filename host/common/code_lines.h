// Code lines as the engine reads them, and what the line reader tells of an
// input's code lines: the first line of each two-line record.
//
// A record code is a code line that holds one number of a whole value
// (is_record_code_number): `1001`, `1001.0` and `65537` are record codes
// (the engine keeps the low 16 bits: 65537 is code 1); `G21`,
// `0 10. 20. 5.` and `1.5` are not.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "seam/record_format.h"

// What a code line is, as bits.
enum CodeLineKind : std::uint8_t {
    k_code_line_plain = 0,              // a record code of any other code
    k_code_line_not_record_code = 1,    // no number, several, or not a whole one
    k_code_line_motion = 2,             // read as code 0 to 3 (a move)
    k_code_line_end = 4,                // read as code 1003 (an end record)
};

// The kind of the code line `line` of `size` bytes, read with parse_reals.
std::uint8_t code_line_kind(const char* line, std::size_t size);

// The kind of a code line that is not a plain run of one to four digits,
// from its numbers as parse_reals read them: `count` (up to any maximum of
// 2 or more) and the first value.
std::uint8_t one_number_kind(double first);
inline std::uint8_t code_line_kind_of_numbers(std::int16_t count, double first) {
    // Not exactly one number: the engine reads code 0, a move.
    if (!numbers_give_code(count)) return k_code_line_not_record_code | k_code_line_motion;
    return one_number_kind(first);
}

// The kind of a code line that is one to four digits with the value `code`.
inline std::uint8_t plain_code_line_kind(int code) {
    if (is_droppable_move_code(static_cast<std::int16_t>(code))) return k_code_line_motion;
    return code == k_code_end ? k_code_line_end : k_code_line_plain;
}

// Bytes of the first code line that is not a record code kept to be shown.
inline constexpr std::size_t k_kept_code_line_bytes = 256;

// What the line reader saw of the code lines of an input, over the lines
// it handed out; the records are the whole ones among them (a last code
// line without its parameter line is none).
struct HostInputFacts {
    bool known = false;                   // an input was read
    std::uint64_t lines = 0;              // lines handed out
    std::uint64_t records = 0;
    std::uint64_t motion_records = 0;     // read as codes 0 to 3
    std::uint64_t end_records = 0;        // read as code 1003
    std::uint64_t not_record_codes = 0;   // code lines that are not record codes
    std::uint64_t first_not_record_code = 0;  // its line; 0: none
    std::string first_text;               // its first k_kept_code_line_bytes bytes
    std::uint64_t first_size = 0;         // its whole size
    bool ends_with_end_record = false;    // the last record is an end record
};

// Whether a code line is a move's code of one digit, `0` to `3`: nearly
// every code line of a toolpath. The tally counts such lines without being
// told of each.
inline bool is_one_digit_move(const char* line, std::size_t size) {
    return size == 1 && is_droppable_move_code(static_cast<std::int16_t>(static_cast<unsigned char>(line[0]) - '0'));
}

// The tally the line reader keeps of an input's code lines as it hands
// them out (or, with a read-ahead pipeline, a block of lines at a time).
// It is told of every code line but the one-digit moves, which it counts
// from the lines handed out.
class CodeLineTally {
public:
    // A code line of the kind `kind` at `line` (from 1) that is no one-digit
    // move; `text` and `size` are read only when it is the first that is
    // not a record code.
    void add(std::uint8_t kind, std::uint64_t line, const char* text, std::size_t size) {
        add_many(1, kind, 1);
        if ((kind & k_code_line_not_record_code) != 0) note_first(line, text, size);
        note_last(line, kind);
    }
    // Counts `n` code lines told of, `of_kind` of them of the kind `kind`
    // (`n` may count one-digit moves too).
    void add_many(std::uint64_t n, std::uint8_t kind, std::uint64_t of_kind) {
        told_ += n;
        if ((kind & k_code_line_motion) != 0) facts_.motion_records += of_kind;
        if ((kind & k_code_line_end) != 0) facts_.end_records += of_kind;
        if ((kind & k_code_line_not_record_code) != 0) facts_.not_record_codes += of_kind;
    }
    // The first code line that is not a record code, when none was noted yet.
    void note_first(std::uint64_t line, const char* text, std::size_t size);
    bool first_noted() const { return facts_.first_not_record_code != 0; }
    // The code line told of last, at `line`, of the kind `kind`.
    void note_last(std::uint64_t line, std::uint8_t kind) {
        previous_ = last_;
        last_ = {line, kind};
    }

    // The facts once `lines` lines were handed out: a last code line
    // without its parameter line is no record and is not counted.
    HostInputFacts facts(std::uint64_t lines) const;

private:
    struct Told {
        std::uint64_t line = 0;  // 0: none
        std::uint8_t kind = 0;
    };
    // The kind of the code line at `line`, when it is one of the last two
    // told of or a one-digit move.
    std::uint8_t kind_at(std::uint64_t line) const;

    HostInputFacts facts_;
    std::uint64_t told_ = 0;  // code lines told of
    Told last_;
    Told previous_;
};
