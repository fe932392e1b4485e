// The records that start every piece after the first.
#pragma once

#include "toolpath/section_state.h"

// Writes the restated program texts, the tool change rebuilt to carry the
// restart point, and the restart moves or the drill cycle in force into the
// freshly opened piece, counting every line; clears header_pending.
void write_section_header(ToolpathState& state, PieceOutput& output);

// Writes the restated program texts alone, as the header begins: the start
// of a piece that begins with a copied tool change.
void write_restated_texts(ToolpathState& state, PieceOutput& output);
