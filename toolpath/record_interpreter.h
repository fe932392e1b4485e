// Follows the modal toolpath state record by record and copies, drops or
// holds back each record.
#pragma once

#include <cstdint>
#include <string_view>

// Interprets one record (its code line and parameter line, without line
// ends), writes what it keeps of it into the current piece, and sets
// `*split_ok` when a piece may end after it (cleared otherwise).
void process_record(std::string_view code_line, std::string_view parameter_line,
                    unsigned char* split_ok);

// The code of a record as process_record reads its code line: the rounded
// number when the line holds exactly one, else 0.
std::int16_t record_code(std::string_view code_line);

// True for the tool-change codes 1000, 1001 and 1002.
bool is_tool_change_code(std::int16_t code);
