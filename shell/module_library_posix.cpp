// The loadable library's start-up and shut-down on POSIX systems: loading
// the library (dlopen) starts the module, unloading it (dlclose) stops it.
#include "shell/module_library.h"

#include <dlfcn.h>

namespace {

// An object of the module, whose address tells where the module is loaded.
const char in_module = 0;

// Where the module is loaded: its instance handle, like a Windows module's.
void* module_base_address() {
    Dl_info info{};
    if (dladdr(&in_module, &info) == 0) return nullptr;
    return info.dli_fbase;
}

}  // namespace

// A library can't refuse dlopen: a failed start-up leaves the module
// answering no interface version, so a host refuses it.
ModuleLoad::ModuleLoad() { start_loaded_module(module_base_address()); }

ModuleLoad::~ModuleLoad() { stop_loaded_module(); }
