// Follows the modal toolpath state record by record and copies, drops or
// holds back each record.
#pragma once

#include <string_view>

// Interprets one record (its code line and parameter line, without line
// ends), writes what it keeps of it into the current piece, and sets
// `*split_ok` when a piece may end after it (cleared otherwise).
void process_record(std::string_view code_line, std::string_view parameter_line,
                    unsigned char* split_ok);
