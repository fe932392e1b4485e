// The loadable library's start-up and shut-down on Windows: the process
// attach starts the module, the process detach stops it.
#include "shell/module_library.h"

#include <windows.h>

ModuleLoad::ModuleLoad() = default;

ModuleLoad::~ModuleLoad() = default;

// The module-level objects are built before the process attach and
// destroyed after the process detach.
extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID /*reserved*/) {
    switch (reason) {
        case DLL_PROCESS_ATTACH:
            return start_loaded_module(instance) ? TRUE : FALSE;
        case DLL_PROCESS_DETACH:
            stop_loaded_module();
            break;
        default:
            break;
    }
    return TRUE;
}
