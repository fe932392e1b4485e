#include "shell/module_shell.h"

#if defined(_WIN32)
#include <windows.h>
#endif

#if !defined(_WIN32)
// A host that defines this function is told of each step of the module's
// start-up and shut-down; only test hosts do. Left undefined it is null.
extern "C" __attribute__((weak)) void tqx_module_lifecycle(const char* event);
#endif

namespace {

// The state ModuleStateGuard makes current, and the one current now.
ModuleState* own_state = nullptr;
ModuleState* current_state = nullptr;
bool start_failed = false;

// Runs with `state` current and puts the caller's state back afterwards.
class CurrentStateSwitch {
public:
    explicit CurrentStateSwitch(ModuleState* state) : saved_(current_state) { current_state = state; }
    ~CurrentStateSwitch() { current_state = saved_; }
    CurrentStateSwitch(const CurrentStateSwitch&) = delete;
    CurrentStateSwitch& operator=(const CurrentStateSwitch&) = delete;

private:
    ModuleState* saved_;
};

#if defined(_WIN32)

// Entries are loaded from the module's string resources once each and kept;
// no entry of the table is near this long.
constexpr int k_cached_ids = 16;
constexpr int k_text_capacity = 512;
char loaded_texts[k_cached_ids][k_text_capacity];
bool loaded[k_cached_ids];

HINSTANCE resource_handle() {
    const ModuleState* const state = current_state != nullptr ? current_state : own_state;
    return state != nullptr ? static_cast<HINSTANCE>(state->resources) : nullptr;
}

#else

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

#endif

}  // namespace

#if defined(_WIN32)

const char* load_string(int id) {
    if (id < 0 || id >= k_cached_ids) return "";
    if (!loaded[id]) {
        const HINSTANCE resources = resource_handle();
        if (resources == nullptr) return "";
        const int length = LoadStringA(resources, static_cast<UINT>(id), loaded_texts[id], k_text_capacity);
        if (length <= 0) return "";
        loaded[id] = true;
    }
    return loaded_texts[id];
}

#else

const char* load_string(int id) {
    for (const StringEntry& entry : k_string_table) {
        if (entry.id == id) return entry.text;
    }
    return "";
}

#endif

void* module_resource_instance() { return current_state != nullptr ? current_state->resources : nullptr; }

void trace_lifecycle(const char* event) {
#if !defined(_WIN32)
    if (tqx_module_lifecycle != nullptr) tqx_module_lifecycle(event);
#else
    (void)event;
#endif
}

ModuleApplication::ModuleApplication(const char* name) : name_(name) {
    trace_lifecycle(name == nullptr ? "application built without a name" : "application built");
}

ModuleApplication::~ModuleApplication() { trace_lifecycle("application destroyed"); }

bool ModuleApplication::InitInstance() {
    trace_lifecycle("InitInstance");
    return true;
}

int ModuleApplication::ExitInstance() {
    trace_lifecycle("ExitInstance");
    return 0;
}

ModuleState::ModuleState(ModuleApplication& app) : application(app) {
    own_state = this;
    trace_lifecycle("module state built");
}

ModuleState::~ModuleState() {
    trace_lifecycle("module state destroyed");
    if (current_state == this) current_state = nullptr;
    if (own_state == this) own_state = nullptr;
}

bool start_module(ModuleState& state, void* instance) {
    const CurrentStateSwitch with_state(&state);
    state.instance = instance;
    state.resources = instance;
    bool initialised = false;
    try {
        initialised = state.application.InitInstance();
    } catch (...) {
        initialised = false;
    }
    if (!initialised) {
        try {
            state.application.ExitInstance();
        } catch (...) {
        }
        state.instance = nullptr;
        state.resources = nullptr;
        start_failed = true;
        return false;
    }
    state.started = true;
    start_failed = false;
    return true;
}

void stop_module(ModuleState& state) {
    const CurrentStateSwitch with_state(&state);
    if (state.started) {
        try {
            state.application.ExitInstance();
        } catch (...) {
        }
    }
    state.started = false;
    state.instance = nullptr;
    state.resources = nullptr;
}

bool module_usable() { return !start_failed; }

ModuleStateGuard::ModuleStateGuard() : saved_(current_state) { current_state = own_state; }

ModuleStateGuard::~ModuleStateGuard() { current_state = saved_; }
