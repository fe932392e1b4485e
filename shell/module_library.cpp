// The parts of the plug-in module that exist only in the loadable library:
// its module-level objects in their load order, and its start-up and
// shut-down. Everything else comes from the engine.
#include "shell/module_exports.h"
#include "shell/module_shell.h"
#include "toolpath/section_state.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

// The module-level objects are built on load in the order they stand in
// this file (one translation unit, so the order is the language's own) and
// destroyed in the reverse order on unload: the run-state record, the
// application object, the module state; then start-up runs.
SectionState section_state = loaded_section_state();

namespace {

// Marks in the lifecycle trace the state record's construction, and the
// moment right before its destruction.
struct StateRecordMark {
    StateRecordMark() { trace_lifecycle("state record built"); }
    ~StateRecordMark() { trace_lifecycle("state record destroyed"); }
    StateRecordMark(const StateRecordMark&) = delete;
    StateRecordMark& operator=(const StateRecordMark&) = delete;
};

const StateRecordMark state_record_mark;

// The module's application: nothing of its own beyond what the base does.
class SectionApplication final : public ModuleApplication {
public:
    SectionApplication() : ModuleApplication(nullptr) {}
    ~SectionApplication() override = default;
    SectionApplication(const SectionApplication&) = delete;
    SectionApplication& operator=(const SectionApplication&) = delete;

    bool InitInstance() override { return ModuleApplication::InitInstance(); }
    int ExitInstance() override { return ModuleApplication::ExitInstance(); }
};

SectionApplication section_application;
ModuleState module_state{section_application};

#if !defined(_WIN32)

// Where the module is loaded: its instance handle, like a Windows module's.
void* module_base_address() {
    Dl_info info{};
    if (dladdr(&module_state, &info) == 0) return nullptr;
    return info.dli_fbase;
}

// Loading the library (dlopen) starts the module, unloading (dlclose) stops
// it. A library can't refuse dlopen: a failed start-up leaves the module
// answering no interface version, so a host refuses it.
struct ModuleLoad {
    ModuleLoad() { start_module(module_state, module_base_address()); }
    ~ModuleLoad() { stop_module(module_state); }
    ModuleLoad(const ModuleLoad&) = delete;
    ModuleLoad& operator=(const ModuleLoad&) = delete;
};

const ModuleLoad module_load;

#endif

}  // namespace

#if defined(_WIN32)

// The module-level objects above are built before the process attach and
// destroyed after the process detach.
extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID /*reserved*/) {
    switch (reason) {
        case DLL_PROCESS_ATTACH:
            return start_module(module_state, instance) ? TRUE : FALSE;
        case DLL_PROCESS_DETACH:
            stop_module(module_state);
            break;
        default:
            break;
    }
    return TRUE;
}

#endif
