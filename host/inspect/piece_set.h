// The piece files of an input as they stand in their folder: those a run
// wrote, and those an earlier split of the same input left there.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// How a split names its pieces beside the input's name (tqxsplit's --from,
// --digits and --separator), by the rule of seam/piece_names.h.
struct PieceNaming {
    std::uint64_t from_line = 0;  // a restart program from this line; 0: the whole program
    std::uint32_t digits = 0;     // the width piece numbers are padded to; 0: none
    std::string separator;        // between the input's name and the number; not in a restart's names
};

// The path every piece name of `input` begins with, as the host's file
// services name pieces (the piece folder, the input's name without its
// extension) and `naming` has it: the separator, or a restart program's
// "-fromLINE-". Piece N is this, N as `naming` writes it, then ".TQX".
std::string piece_base(const std::string& input, const PieceNaming& naming = {});

// The path of piece `number` of `base`, its number padded to `digits`.
std::string piece_path(const std::string& base, std::uint64_t number, std::uint32_t digits = 0);

// True when `path` has the form of a piece of `base` (piece_base): the same
// folder, then the last part of `base`, a piece number as a split with
// `digits` writes it and ".TQX", in the letter case the pieces are named in.
// Whether such a file exists does not matter.
bool is_piece_name(const std::string& path, const std::string& base, std::uint32_t digits = 0);

// The pieces of `input` named as `naming` says that stand in the piece
// folder: piece 1, 2, ... up to the first number with no such file.
std::vector<std::string> existing_pieces(const std::string& input, const PieceNaming& naming = {});

// The files named `base` N ".TQX", N a piece number as a split with
// `digits` writes it, above `count`, in number order. Folders and other
// non-files under such a name are not pieces and are left out.
std::vector<std::string> pieces_above(const std::string& base, std::uint64_t count,
                                      std::uint32_t digits = 0);

// The warning that the names of a split of `count` pieces no longer sort
// in number order, the numbers past the width of `digits` being wider
// (pieces of `base`); "" when they do, or when the numbers are not padded.
std::string unsorted_names_text(const std::string& base, std::uint64_t count, std::uint32_t digits);

// "a7.TQX" for one path, "a7.TQX and a8.TQX" for two, "a7.TQX ... a242.TQX
// (236 files)" for more: the first and the last and how many there are.
std::string range_text(const std::vector<std::string>& paths);
// The same for `count` paths from `first` to `last`.
std::string range_text(const std::string& first, const std::string& last, std::size_t count);

// The warning that `leftovers` (not empty) stand beside the pieces just
// written: "a7.TQX ... a242.TQX (236 files) are left from an earlier split".
std::string leftover_text(const std::vector<std::string>& leftovers);
