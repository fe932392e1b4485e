// The module's platform layer on Windows: its strings from the module's own
// string resources; no host is told of its lifecycle.
#include "shell/module_shell.h"

#include <windows.h>

namespace {

// Entries are loaded from the module's string resources once each and kept;
// no entry of the table is near this long.
constexpr int k_cached_ids = 16;
constexpr int k_text_capacity = 512;
char loaded_texts[k_cached_ids][k_text_capacity];
bool loaded[k_cached_ids];

}  // namespace

const char* load_string(int id) {
    if (id < 0 || id >= k_cached_ids) return "";
    if (!loaded[id]) {
        const HINSTANCE resources = static_cast<HINSTANCE>(module_string_resources());
        if (resources == nullptr) return "";
        const int length = LoadStringA(resources, static_cast<UINT>(id), loaded_texts[id], k_text_capacity);
        if (length <= 0) return "";
        loaded[id] = true;
    }
    return loaded_texts[id];
}

void trace_lifecycle(const char* /*event*/) {}
