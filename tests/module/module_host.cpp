// Loads the sectioning module with dlopen and runs its command once on the
// given input, answering every prompt from the command line.
//   tqx_module_host MODULE INPUT [SIZE_KB]
#include <dlfcn.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "host/answering/answering_host.h"
#include "seam/record_format.h"

// Turns the command line into one run of a loaded module. Arguments are checked before anything is
// loaded, so a bad call exits with 2, while a failed load or run exits with 1. The answers must be
// set before the command runs, since the command takes no arguments.
int main(int argc, char** argv) {
    if (argc < 3 || argc > 4) {
        std::fprintf(stderr, "usage: %s MODULE INPUT [SIZE_KB]\n", argv[0]);
        return 2;
    }
    double size_kb = 0.0;
    if (argc == 4) {
        const char* const end = argv[3] + std::strlen(argv[3]);
        const std::from_chars_result parsed = std::from_chars(argv[3], end, size_kb);
        // from_chars stops at the first character it cannot use, so "2KB" parses as 2 with ptr at
        // the K; comparing ptr with end turns it down.
        if (parsed.ec != std::errc{} || parsed.ptr != end || !is_size_kb(size_kb)) {
            std::fprintf(stderr, "%s: the size must be a number of KB from 1 to 1e35\n", argv[0]);
            return 2;
        }
    }
    void* const module = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        std::fprintf(stderr, "%s: cannot load %s: %s\n", argv[0], argv[1], dlerror());
        return 1;
    }
    auto* const version = reinterpret_cast<int (*)()>(dlsym(module, "m_version"));
    auto* const command = reinterpret_cast<int (*)()>(dlsym(module, "m_main"));
    if (version == nullptr || command == nullptr || version() != k_interface_version) {
        std::fprintf(stderr, "%s: %s is not a sectioning module of interface version %d\n",
                     argv[0], argv[1], k_interface_version);
        dlclose(module);
        return 1;
    }
    answering_set_answers(argv[2], size_kb);
    command();
    dlclose(module);
    // The command's return value is not used: m_main returns 1 even where start-up failed.
    return answering_run_completed() != 0 ? 0 : 1;
}
