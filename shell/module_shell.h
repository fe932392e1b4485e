// The module's own platform layer: its resource context and string loading.
#pragma once

// Loads string table entry `id` from the module's own resources; returns ""
// for an id the table doesn't hold. The text lives as long as the module.
const char* load_string(int id);

// The module's resource instance handle, passed to the host's file prompt.
void* module_resource_instance();

// Makes the module's own state current for the guard's lifetime and
// restores the caller's on every way out.
class ModuleStateGuard {
public:
    ModuleStateGuard();
    ~ModuleStateGuard();
    ModuleStateGuard(const ModuleStateGuard&) = delete;
    ModuleStateGuard& operator=(const ModuleStateGuard&) = delete;

private:
    void* saved_;
};
