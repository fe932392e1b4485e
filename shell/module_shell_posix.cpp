// The module's platform layer on POSIX systems: its strings from the table
// compiled in, its lifecycle told to a test host that asks for it.
#include "shell/module_shell.h"

// A host that defines this function is told of each step of the module's
// start-up and shut-down; only test hosts do. Left undefined it is null.
extern "C" __attribute__((weak)) void tqx_module_lifecycle(const char* event);

namespace {

struct StringEntry {
    int id;
    const char* text;
};

// The same table the Windows build compiles into its string resources.
constexpr StringEntry k_string_table[] = {
#define TQX_STRING(id, text) {id, text},
#include "resources/string_table.inc"
#undef TQX_STRING
};

}  // namespace

const char* load_string(int id) {
    for (const StringEntry& entry : k_string_table) {
        if (entry.id == id) return entry.text;
    }
    return "";
}

void trace_lifecycle(const char* event) {
    if (tqx_module_lifecycle != nullptr) tqx_module_lifecycle(event);
}
