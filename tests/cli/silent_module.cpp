// A module that answers the interface version but tells nothing of a run
// (no m_listen): tqxsplit must refuse it without calling its command,
// which would abort.
#include <cstdlib>

extern "C" __attribute__((visibility("default"))) int m_version(void) { return 1000; }

extern "C" __attribute__((visibility("default"))) int m_main(void) { std::abort(); }
