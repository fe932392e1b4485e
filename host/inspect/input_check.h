// Whether a file is a TQX toolpath, judged before it is split or checked
// from its first line: a program's first line is a record code.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "inspect/piece_table.h"

// Bytes of the input within which its first line must end.
inline constexpr std::size_t k_first_line_limit = 4096;

// Why `path` is no toolpath to split or check, as a message that begins
// with `path`: "PATH: empty: no record to split", "PATH: not a TQX toolpath:
// line 1 "G21" is not a record code", ... Empty when its first line is a
// record code followed by a further line, when `path` is no regular file
// (a pipe is read once, by the run), and when the file cannot be opened or
// read (the caller says why, as for any input).
std::string toolpath_refusal(const std::string& path);

// What is said of what a run or a check read of an input: code lines that
// are not record codes ("4211 code lines are not record codes, the first at
// line 3001 (...): a line may be missing before it"), an input that ends
// without its end record, and the moves dropped as repeats of the position.
std::string not_record_codes_text(const InputRecords& records);
std::string no_end_record_text(const std::string& input, const InputRecords& records);
std::string dropped_moves_text(const InputRecords& records);

// Tells `warn` each warning about `records` of `input`, one line of text
// each: code lines that are not record codes, a last record that is no end
// record (only when `completed`: the input was read to its end), and (with
// `drops`) an unusual share of moves dropped.
void warn_input(const std::string& input, const InputRecords& records, bool completed,
                const std::function<void(const std::string&)>& warn, bool drops = true);
