// Piece sets that would mix: a split whose piece names are also names that a
// split of another program in the piece folder writes. bracket1.TQX (itself
// a piece of bracket.TQX) split again writes bracket11.TQX, bracket12.TQX,
// ..., the names of pieces 11, 12, ... of bracket.TQX: neither set could be
// told from the other afterwards, and a check of either fails.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "inspect/piece_set.h"

// Another program whose piece names a split of an input would write.
struct PieceSetClash {
    std::string other;       // the other program's path, in the piece folder
    std::uint64_t first = 0;  // the first piece of the input named as one of other's
    std::uint64_t other_number = 0;  // which piece of other that name is
    // Every piece of the input is named as one of other's (else those from
    // `first` on are).
    bool every_piece = false;
};

// For each of `inputs`, the first program of its piece folder whose piece
// names a split of the input with `naming` would write: a file X.EXT (any
// extension, or none) other than the input and other than a piece of the
// input's own set, that is a toolpath, and whose split with the same naming
// writes a name that the input's split writes, the letter case aside (a
// folder that ignores the case holds one file under both). `other` is empty
// where there is none. Each piece folder is read once, whatever the number
// of inputs and of pieces; only files whose names could clash are opened.
std::vector<PieceSetClash> find_piece_set_clashes(const std::vector<std::string>& inputs,
                                                  const PieceNaming& naming);

// The refusal of `input` for `clash`, naming the other program and what
// keeps the two sets apart: "bracket1.TQX: not split: its piece names
// bracket11.TQX, bracket12.TQX, ... are those of pieces 11, 12, ... of
// bracket.TQX, another program: the two piece sets would mix; --separator
// keeps them apart: with --separator - they are bracket1-1.TQX, ...".
std::string piece_set_clash_text(const std::string& input, const PieceSetClash& clash,
                                 const PieceNaming& naming);
