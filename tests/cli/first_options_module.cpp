// A module built before version 2 of the options: the module of this tree
// behind it, whose m_configure is handed options of version 1 only and
// refuses every later layout, as a module that knows no later one does.
// tqxsplit must still take --by-tool, --at and --from with it, and say that
// --digits or --separator needs a newer module.
#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <cstdlib>

#include "seam/section_listener.h"
#include "seam/section_modes.h"

namespace {

// The module of this tree, loaded once; its host services resolve against
// the executable, as this module's would. On Windows it is the one beside
// the program, which the system's search finds first.
#ifdef _WIN32
HMODULE real_module() {
    static const HMODULE handle = LoadLibraryW(L"tqxsection.dll");
    if (handle == nullptr) std::abort();
    return handle;
}

template <typename Entry>
Entry entry(const char* name) {
    const FARPROC symbol = GetProcAddress(real_module(), name);
    if (symbol == nullptr) std::abort();
    return reinterpret_cast<Entry>(reinterpret_cast<void*>(symbol));
}
#else
void* real_module() {
    static void* const handle = dlopen(TQX_REAL_MODULE, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) std::abort();
    return handle;
}

template <typename Entry>
Entry entry(const char* name) {
    void* const symbol = dlsym(real_module(), name);
    if (symbol == nullptr) std::abort();
    return reinterpret_cast<Entry>(symbol);
}
#endif

}  // namespace

extern "C" __attribute__((visibility("default"))) int m_version(void) {
    return entry<int (*)()>("m_version")();
}

extern "C" __attribute__((visibility("default"))) int m_main(void) { return entry<int (*)()>("m_main")(); }

extern "C" __attribute__((visibility("default"))) int m_listen(const SectionListener* listener) {
    return entry<int (*)(const SectionListener*)>("m_listen")(listener);
}

extern "C" __attribute__((visibility("default"))) int m_configure(const SectionOptions* options) {
    if (options != nullptr && options->version != k_section_options_first_version) return 0;
    return entry<int (*)(const SectionOptions*)>("m_configure")(options);
}
