// The sectioning command: the exported entry points and the steps of a run.
#pragma once

#include <string_view>

#include "seam/module_exports.h"
#include "toolpath/section_state.h"

// The module's one run state, which the exported entry points hand to the
// steps of a run. Defined where the module's load order is set (the module
// library, or section_state_instance.cpp for programs that link the engine
// directly).
extern SectionState section_state;

// Interprets one record on `toolpath` and writes what the interpreter keeps
// of it into `output`: the record as read, or the header in place of a tool
// change. True when a piece may end after it.
bool take_record(ToolpathState& toolpath, PieceOutput& output, std::string_view code_line,
                 std::string_view parameter_line);

// Prompts for the input, opens it and opens the first piece. `*ok` is
// nonzero afterwards only when both are open.
void select_input(SectionState& state, unsigned char* ok);

// Numbers, names, confirms and opens the next piece. `*ok` is nonzero
// afterwards only when output.section_file is open.
void open_next_section(PieceOutput& output, unsigned char* ok);

// The driver loop over the input's records and the end of the run. `*ok` is
// nonzero afterwards only when every piece was written and the completion
// message shown.
void run_sectioning(SectionState& state, unsigned char* ok);
