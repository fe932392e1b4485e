// The sectioning command: the exported entry points and the steps of a run.
#pragma once

#include "shell/module_exports.h"

// Prompts for the input, opens it and opens the first piece. `*ok` is
// nonzero afterwards only when both are open.
void select_input(unsigned char* ok);

// Numbers, names, confirms and opens the next piece. `*ok` is nonzero
// afterwards only when section_file is open.
void open_next_section(unsigned char* ok);

// The driver loop over the input's records and the end of the run. `*ok` is
// nonzero afterwards only when every piece was written and the completion
// message shown.
void run_sectioning(unsigned char* ok);
