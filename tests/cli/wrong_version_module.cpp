// A module that answers another interface version: the host must refuse it
// without calling its command, which would abort.
#include <cstdlib>

extern "C" __attribute__((visibility("default"))) int m_version(void) { return 999; }

extern "C" __attribute__((visibility("default"))) int m_main(void) { std::abort(); }
