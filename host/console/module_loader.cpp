/*
 * Locates a shared library on disk and binds it at run time as a set of C function pointers. The
 * search only yields a path; loading opens a path, resolves the two required entry points,
 * compares the version answered, and only then fills the caller's LoadedModule. That struct holds
 * the handle until it is unloaded, and its function pointers are good only as long. Failures come
 * back as false with a one-line text, and a failed load leaves the caller's module untouched.
 */
#include "console/module_loader.h"

#include <filesystem>
#include <system_error>

#include "common/path_text.h"
#include "common/platform.h"

#ifndef TQX_MODULE_DIR_FROM_BIN
#define TQX_MODULE_DIR_FROM_BIN "../lib/tqxsplit"
#endif
#ifndef TQX_MODULE_FILE
#define TQX_MODULE_FILE "libtqxsection.so"
#endif

namespace fs = std::filesystem;

namespace {

constexpr const char* k_module_file = TQX_MODULE_FILE;
// The installed module folder, relative to the installed executable's folder.
constexpr const char* k_module_dir_from_bin = TQX_MODULE_DIR_FROM_BIN;

bool is_file(const fs::path& path) {
    std::error_code error;
    // With the error_code overload a missing or unreachable path is a plain false, not an
    // exception.
    return fs::is_regular_file(path, error);
}

}  // namespace

bool find_default_module(std::string& path, std::string& error) {
    std::string reason;
    // The executable itself, symbolic links resolved: a link to it elsewhere
    // still finds the module of its own installation.
    const std::string self_text = program_file(reason);
    if (self_text.empty()) {
        error = "cannot find the sectioning module: the program's own location is unknown (" + reason +
                "); give --module PATH";
        return false;
    }
    const fs::path self = filesystem_path(self_text);
    const fs::path beside = self.parent_path() / k_module_file;
    // Normalising is purely textual: with the default folder, /opt/bin/../lib/tqxsplit becomes
    // /opt/lib/tqxsplit. The comparison with `beside` below needs this form.
    const fs::path installed =
        (self.parent_path() / filesystem_path(k_module_dir_from_bin) / k_module_file).lexically_normal();
    for (const fs::path& candidate : {beside, installed}) {
        if (is_file(candidate)) {
            path = path_text(candidate);
            return true;
        }
    }
    // Where the module is installed beside the program, that is the one place.
    if (installed == beside.lexically_normal()) {
        error = "cannot find the sectioning module: " + path_text(beside) + " does not exist; give --module PATH";
        return false;
    }
    error = "cannot find the sectioning module: neither " + path_text(beside) + " nor " + path_text(installed) +
            " exists; give --module PATH";
    return false;
}

bool load_module(const std::string& path, LoadedModule& module, std::string& error) {
    std::string reason;
    void* const handle = load_library(path, reason);
    if (handle == nullptr) {
        error = "cannot load the sectioning module " + path + ": " + reason;
        return false;
    }
    auto* const main_entry = reinterpret_cast<int (*)()>(library_function(handle, "m_main"));
    auto* const version_entry = reinterpret_cast<int (*)()>(library_function(handle, "m_version"));
    if (main_entry == nullptr || version_entry == nullptr) {
        unload_library(handle);
        error = path + " is not a sectioning module: it does not export m_main and m_version";
        return false;
    }
    // The only module code called here; the optional entry points are looked up after the version
    // matches.
    const int version = version_entry();
    if (version != k_interface_version) {
        unload_library(handle);
        error = path + " answers interface version " + std::to_string(version) + ", not " +
                std::to_string(k_interface_version);
        return false;
    }
    std::error_code failure;
    fs::path loaded = fs::weakly_canonical(fs::absolute(filesystem_path(path), failure), failure);
    // An unresolvable path does not fail the load: the text given is kept.
    if (failure) loaded = filesystem_path(path);
    // Members not listed go back to null, so no optional entry point of an earlier module
    // survives. A handle already held is overwritten, not released: unload it first.
    module = {handle, main_entry, version_entry, path_text(loaded), version};
    module.m_configure =
        reinterpret_cast<int (*)(const SectionOptions*)>(library_function(handle, "m_configure"));
    module.m_listen =
        reinterpret_cast<int (*)(const SectionListener*)>(library_function(handle, "m_listen"));
    module.m_services =
        reinterpret_cast<int (*)(const HostBatchServices*)>(library_function(handle, "m_services"));
    return true;
}

void unload_module(LoadedModule& module) {
    if (module.handle != nullptr) unload_library(module.handle);
    // Clears the pointers into the unloaded library and makes a second call harmless.
    module = {};
}
