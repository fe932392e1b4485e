// A module that exports m_listen but refuses every listener: tqxsplit must
// refuse it without calling its command, which would abort.
#include <cstdlib>

struct SectionListener;

extern "C" __attribute__((visibility("default"))) int m_version(void) { return 1000; }

extern "C" __attribute__((visibility("default"))) int m_listen(const SectionListener*) { return 0; }

extern "C" __attribute__((visibility("default"))) int m_main(void) { std::abort(); }
