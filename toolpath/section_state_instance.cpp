// The run-state record of programs that link the engine directly (tests,
// benchmarks); the loadable module defines its own in its load order.
#include "toolpath/section_state.h"

SectionState section_state = loaded_section_state();
