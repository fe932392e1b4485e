#include "shell/module_shell.h"

namespace {

struct StringEntry {
    int id;
    const char* text;
};

constexpr StringEntry k_string_table[] = {
#define TQX_STRING(id, text) {id, text},
#include "resources/string_table.inc"
#undef TQX_STRING
};

// The module's platform state: what becomes current while the command runs.
struct ModuleState {
    void* resource_instance;
};

ModuleState module_state{&module_state};
ModuleState* current_state = nullptr;

}  // namespace

const char* load_string(int id) {
    for (const StringEntry& entry : k_string_table) {
        if (entry.id == id) return entry.text;
    }
    return "";
}

void* module_resource_instance() {
    return current_state != nullptr ? current_state->resource_instance : nullptr;
}

ModuleStateGuard::ModuleStateGuard() : saved_(current_state) { current_state = &module_state; }

ModuleStateGuard::~ModuleStateGuard() { current_state = static_cast<ModuleState*>(saved_); }
