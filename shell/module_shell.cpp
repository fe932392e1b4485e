// The module's platform layer, the part every system shares: its state made
// current around a call, its start-up and shut-down. Loading its strings
// and telling a host of its lifecycle differ by system: module_shell_posix.cpp
// and module_shell_win32.cpp, chosen by the build.
#include "shell/module_shell.h"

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

}  // namespace

void* module_string_resources() {
    const ModuleState* const state = current_state != nullptr ? current_state : own_state;
    return state != nullptr ? state->resources : nullptr;
}

void* module_resource_instance() { return current_state != nullptr ? current_state->resources : nullptr; }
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
