// The records that end a piece.
#pragma once

#include "toolpath/section_state.h"

// Ends the current piece: the end of a drill cycle or a retract to the
// clearance height where needed, then the end record with the home
// position; closes the piece and marks that the next one needs a header.
// A failed write or close sets output.write_failed; the piece is then
// discarded instead of put in place.
void close_section(ToolpathState& state, PieceOutput& output);

// What close_section does to the tracked state, with nothing written and
// no piece closed: the cut height, the clearance rule and the retract, then
// header_pending. A restart program begins with the header such a cut
// leaves for the next piece.
void follow_section_end(ToolpathState& state, PieceOutput& output);
