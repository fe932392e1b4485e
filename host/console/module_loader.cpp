#include "console/module_loader.h"

#include <dlfcn.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

#ifndef TQX_MODULE_DIR_FROM_BIN
#define TQX_MODULE_DIR_FROM_BIN "../lib/tqxsplit"
#endif

namespace fs = std::filesystem;

namespace {

constexpr const char* k_module_file = "libtqxsection.so";
// The installed module folder, relative to the installed executable's folder.
constexpr const char* k_module_dir_from_bin = TQX_MODULE_DIR_FROM_BIN;

bool is_file(const fs::path& path) {
    std::error_code error;
    return fs::is_regular_file(path, error);
}

}  // namespace

bool find_default_module(std::string& path, std::string& error) {
    std::error_code failure;
    // The executable itself, symbolic links resolved: a link to it elsewhere
    // still finds the module of its own installation.
    const fs::path self = fs::read_symlink("/proc/self/exe", failure);
    if (failure) {
        error = "cannot find the sectioning module: the program's own location is unknown (" +
                failure.message() + "); give --module PATH";
        return false;
    }
    const fs::path beside = self.parent_path() / k_module_file;
    const fs::path installed =
        (self.parent_path() / k_module_dir_from_bin / k_module_file).lexically_normal();
    for (const fs::path& candidate : {beside, installed}) {
        if (is_file(candidate)) {
            path = candidate.string();
            return true;
        }
    }
    error = "cannot find the sectioning module: neither " + beside.string() + " nor " +
            installed.string() + " exists; give --module PATH";
    return false;
}

bool load_module(const std::string& path, LoadedModule& module, std::string& error) {
    // The module resolves the host services against this executable.
    void* const handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* const reason = dlerror();
        error = "cannot load the sectioning module " + path + ": " + (reason ? reason : "unknown error");
        return false;
    }
    auto* const main_entry = reinterpret_cast<int (*)()>(dlsym(handle, "m_main"));
    auto* const version_entry = reinterpret_cast<int (*)()>(dlsym(handle, "m_version"));
    if (main_entry == nullptr || version_entry == nullptr) {
        dlclose(handle);
        error = path + " is not a sectioning module: it does not export m_main and m_version";
        return false;
    }
    const int version = version_entry();
    if (version != k_interface_version) {
        dlclose(handle);
        error = path + " answers interface version " + std::to_string(version) + ", not " +
                std::to_string(k_interface_version);
        return false;
    }
    std::error_code failure;
    fs::path loaded = fs::weakly_canonical(fs::absolute(path, failure), failure);
    if (failure) loaded = path;
    module = {handle, main_entry, version_entry, loaded.string(), version};
    module.m_configure =
        reinterpret_cast<int (*)(const SectionOptions*)>(dlsym(handle, "m_configure"));
    module.m_listen = reinterpret_cast<int (*)(const SectionListener*)>(dlsym(handle, "m_listen"));
    return true;
}

void unload_module(LoadedModule& module) {
    if (module.handle != nullptr) dlclose(module.handle);
    module = {};
}
