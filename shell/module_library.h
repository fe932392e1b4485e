// The loadable library's start-up and shut-down, the part that differs by
// system: module_library_posix.cpp and module_library_win32.cpp, chosen by
// the build, start and stop the module the way the system loads a library.
#pragma once

// Starts the module loaded at `instance` (its instance handle); false when
// its start-up failed.
bool start_loaded_module(void* instance);

// Stops the module before it unloads.
void stop_loaded_module();

// The last of the module-level objects. Where loading the library runs no
// entry point of its own (POSIX), its construction starts the module and
// its destruction stops it; elsewhere it does nothing.
class ModuleLoad {
public:
    ModuleLoad();
    ~ModuleLoad();
    ModuleLoad(const ModuleLoad&) = delete;
    ModuleLoad& operator=(const ModuleLoad&) = delete;
};
