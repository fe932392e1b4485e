// Follows the modal toolpath state record by record and copies, drops or
// holds back each record.
#pragma once

#include <string_view>

#include "toolpath/section_state.h"

// Interprets one record (its code line and parameter line, without line
// ends) on `state`, writes what it keeps of it into `output`, and sets
// `*split_ok` when a piece may end after it (cleared otherwise).
void process_record(ToolpathState& state, PieceOutput& output, std::string_view code_line,
                    std::string_view parameter_line, unsigned char* split_ok);
