// Numbers of the module's string table entries (texts in string_table.inc).
#pragma once

enum StringId : int {
    k_string_title = 1,             // title and short name, separated by a line feed
    k_string_current_output = 2,    // status bar; the piece path follows
    k_string_output_error = 4,      // a piece can't be opened or written
    k_string_files_written = 5,     // last piece of the completion message
    k_string_size_prompt = 6,       // size prompt
    k_string_overwrite = 7,         // overwrite question; follows the piece path
    k_string_completed = 8,         // first piece of the completion message
    k_string_input_error = 9,       // input can't be opened; the path follows
    k_string_read_error = 10,       // input could not be read to its end; the path follows
    k_string_restart_line_error = 11,  // the input ends before the restart line; the path follows
};
