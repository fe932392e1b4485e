#include "host/console/module_loader.h"

#include <dlfcn.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

namespace {

constexpr int k_interface_version = 1000;
constexpr const char* k_module_file = "libtqxsection.so";

}  // namespace

std::string default_module_path() {
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return k_module_file;
    return (self.parent_path() / k_module_file).string();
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
    module = {handle, main_entry, version_entry};
    return true;
}

void unload_module(LoadedModule& module) {
    if (module.handle != nullptr) dlclose(module.handle);
    module = {};
}
