// Loads the sectioning module at run time and finds its entry points.
#pragma once

#include <string>

#include "seam/host_batches.h"
#include "seam/section_listener.h"
#include "seam/section_modes.h"

struct LoadedModule {
    void* handle = nullptr;
    int (*m_main)() = nullptr;
    int (*m_version)() = nullptr;
    std::string path;            // the file loaded, as an absolute path
    int interface_version = 0;   // what its m_version answered
    // Optional: null for a module that offers no modes.
    int (*m_configure)(const SectionOptions*) = nullptr;
    // Optional for a host; null for a module that tells nothing of a run.
    int (*m_listen)(const SectionListener*) = nullptr;
    // Optional: null for a module that reads line by line only.
    int (*m_services)(const HostBatchServices*) = nullptr;
};

// Finds the module when --module is not given: beside the running executable
// (the build tree), else in the module folder of an installation, relative
// to the executable (../lib/tqxsplit/ or its multiarch equivalent). Never
// the system's library path. On failure returns false with a one-line
// reason in `error` naming the places looked at.
bool find_default_module(std::string& path, std::string& error);

// Loads the module at `path` and checks that it answers the interface
// version k_interface_version. On failure returns false with a one-line
// reason in `error`.
bool load_module(const std::string& path, LoadedModule& module, std::string& error);

// Unloads a module that load_module loaded.
void unload_module(LoadedModule& module);
