// Generated motion records: restart and retract moves, the restated drill
// cycle, and the clearance rule for the restart height.
#pragma once

#include <cstdint>

#include "toolpath/section_state.h"

// Writes a rapid (code 0) or linear (code 1) move to (x, y, z) with `feed`
// into `output`, counting its lines, and advances the tracked position.
void write_restart_move(ToolpathState& state, PieceOutput& output, std::int16_t code, double x,
                        double y, double z, double feed);

// Writes the kept drill cycle again (code 81) at the current position,
// counting its lines, and keeps the rebuilt line as the drill line.
void write_drill_restart(ToolpathState& state, PieceOutput& output);

// Lifts restart_z to 0.25 above the higher of cur_z and prev_z when it lies
// below either of them.
void raise_restart_z(ToolpathState& state);
