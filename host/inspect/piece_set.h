// The piece files of an input as they stand in their folder: those a run
// wrote, and those an earlier split of the same input left there.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The path every piece name of `input` begins with, as the host's file
// services name pieces: piece N is this, N in decimal, then ".TQX".
std::string piece_base(const std::string& input);

// The same for the pieces of a restart program from input line `from_line`
// (0: the whole program, piece_base itself): piece_base, "-from", the line,
// then "-", as the module names them.
std::string piece_base(const std::string& input, std::uint64_t from_line);

// The path of piece `number` of `base`.
std::string piece_path(const std::string& base, std::uint64_t number);

// True when `path` has the form of a piece of `base` (piece_base): the same
// folder, then the last part of `base`, a plain decimal number from 1 and
// ".TQX", in the letter case the pieces are named in. Whether such a file
// exists does not matter.
bool is_piece_name(const std::string& path, const std::string& base);

// The pieces of `input` (of its restart program from `from_line`, when not
// 0) that stand in its folder: piece 1, 2, ... up to the first number with
// no such file.
std::vector<std::string> existing_pieces(const std::string& input, std::uint64_t from_line = 0);

// The files named `base` N ".TQX", N a plain decimal number (no sign, no
// leading zero) above `count`, in number order. Folders and other non-files
// under such a name are not pieces and are left out.
std::vector<std::string> pieces_above(const std::string& base, std::uint64_t count);

// "a7.TQX" for one path, "a7.TQX and a8.TQX" for two, "a7.TQX ... a242.TQX
// (236 files)" for more: the first and the last and how many there are.
std::string range_text(const std::vector<std::string>& paths);
// The same for `count` paths from `first` to `last`.
std::string range_text(const std::string& first, const std::string& last, std::size_t count);

// The warning that `leftovers` (not empty) stand beside the pieces just
// written: "a7.TQX ... a242.TQX (236 files) are left from an earlier split".
std::string leftover_text(const std::vector<std::string>& leftovers);
