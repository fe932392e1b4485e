// The parts of the plug-in module that exist only in the loadable library:
// its module-level objects in their load order, and its start-up and
// shut-down. Everything else comes from the engine.
#include "shell/module_library.h"

#include "seam/module_exports.h"
#include "shell/module_shell.h"
#include "shell/sectioning_command.h"

// The module-level objects are built on load in the order they stand in
// this file (one translation unit, so the order is the language's own) and
// destroyed in the reverse order on unload: the run-state record, the
// application object, the module state, the load; then start-up runs.
SectionState section_state;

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

const ModuleLoad module_load;

}  // namespace

bool start_loaded_module(void* instance) { return start_module(module_state, instance); }

void stop_loaded_module() { stop_module(module_state); }
