// The run-state record of programs that link the engine directly (tests,
// benchmarks); the loadable module defines its own in its load order.
#include "shell/sectioning_command.h"

SectionState section_state;
