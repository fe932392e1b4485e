// The stand-in host application on Windows: loads the sectioning module
// from beside itself, checks its interface version and runs its command on
// the file given on the command line, answering the prompts from the
// command line as well.
#include <windows.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <system_error>

#include "answering/answering_host.h"
#include "seam/record_format.h"

namespace {

constexpr const char* k_module_file = "tqxsection.dll";

void print_usage(const char* program) {
    std::printf(
        "usage: %s INPUT [SIZE_KB]\n"
        "Splits the toolpath file INPUT into pieces of about SIZE_KB kilobytes\n"
        "(1 KB = 1000 bytes, from 1 to 1e35; 10 when not given) with the\n"
        "sectioning module %s beside this program. Existing pieces are\n"
        "overwritten. Exit status: 0 when the run completed, 1 when it failed,\n"
        "2 for a usage error.\n",
        program, k_module_file);
}

// Ctrl-C and Ctrl-Break act as the Escape key.
BOOL WINAPI on_console_break(DWORD event) {
    // Windows runs this on a thread of its own, so it only passes the request on. TRUE ends the
    // handling here; FALSE leaves other events, such as closing the window, to the next handler.
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
    answering_request_escape();
    return TRUE;
}

// The full path makes LoadLibraryA take the module from the program's folder instead of searching
// for the bare name.
std::string module_path() {
    std::string path(MAX_PATH, '\0');
    for (;;) {
        const DWORD length = GetModuleFileNameA(nullptr, path.data(), static_cast<DWORD>(path.size()));
        // On failure the bare name is left to the library search order.
        if (length == 0) return k_module_file;
        // A path cut short returns the full buffer size, so only a smaller length is a whole path;
        // otherwise the buffer doubles, 260 to 520 and on.
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        path.resize(path.size() * 2);
    }
    const std::size_t folder = path.find_last_of("\\/");
    path.resize(folder == std::string::npos ? 0 : folder + 1);
    return path + k_module_file;
}

// Null when the module lacks the export. The cast checks nothing, so Function must match the
// exported signature.
template <typename Function>
Function entry_point(HMODULE module, const char* name) {
    // Through a plain function pointer type, the one cast the compiler
    // accepts between unrelated function types.
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

}  // namespace

int main(int argc, char** argv) {
    const char* const program = argc > 0 ? argv[0] : "Brindolux.exe";
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        print_usage(program);
        return 0;
    }
    if (argc < 2 || argc > 3) {
        print_usage(program);
        return 2;
    }
    // Stays 0.0 when no size is given and is handed on like that.
    double size_kb = 0.0;
    if (argc == 3) {
        const char* const end = argv[2] + std::strlen(argv[2]);
        const std::from_chars_result parsed = std::from_chars(argv[2], end, size_kb);
        // The whole argument must be read: 10kb stops at k and is refused, as is a number the
        // range check rejects.
        if (parsed.ec != std::errc{} || parsed.ptr != end || !is_size_kb(size_kb)) {
            std::fprintf(stderr, "%s: the size must be a number of KB from 1 to 1e35, not %s\n",
                         program, argv[2]);
            return 2;
        }
    }
    SetConsoleCtrlHandler(on_console_break, TRUE);

    const std::string path = module_path();
    const HMODULE module = LoadLibraryA(path.c_str());
    if (module == nullptr) {
        std::fprintf(stderr, "%s: cannot load the sectioning module %s (error %lu)\n", program,
                     path.c_str(), static_cast<unsigned long>(GetLastError()));
        return 1;
    }
    const auto version = entry_point<int (*)()>(module, "m_version");
    const auto command = entry_point<int (*)()>(module, "m_main");
    if (version == nullptr || command == nullptr) {
        std::fprintf(stderr, "%s: %s is not a sectioning module: it does not export m_main and m_version\n",
                     program, path.c_str());
        FreeLibrary(module);
        return 1;
    }
    // Asked before m_main is called, so that a module with another interface never runs its
    // command.
    const int answered = version();
    if (answered != k_interface_version) {
        std::fprintf(stderr, "%s: %s answers interface version %d, not %d\n", program, path.c_str(),
                     answered, k_interface_version);
        FreeLibrary(module);
        return 1;
    }
    // The answers must be in place before the command runs, as it prompts while running.
    answering_set_answers(argv[1], size_kb);
    command();
    std::fflush(stdout);
    FreeLibrary(module);
    // The result of m_main is dropped; the exit status comes from answering_run_completed.
    return answering_run_completed() != 0 ? 0 : 1;
}
