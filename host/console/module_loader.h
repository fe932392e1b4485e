// Loads the sectioning module at run time and finds its entry points.
#pragma once

#include <string>

struct LoadedModule {
    void* handle = nullptr;
    int (*m_main)() = nullptr;
    int (*m_version)() = nullptr;
};

// The module's file name beside the running executable.
std::string default_module_path();

// Loads the module at `path` and checks that it answers the interface
// version 1000. On failure returns false with a one-line reason in `error`.
bool load_module(const std::string& path, LoadedModule& module, std::string& error);

// Unloads a module that load_module loaded.
void unload_module(LoadedModule& module);
