// The module's own small platform layer: start-up and shut-down around its
// one application object, the module state made current around the command,
// and string loading from the module's own resources.
#pragma once

// Loads string table entry `id` from the module's own resources; returns ""
// for an id the table doesn't hold. The text lives as long as the module.
const char* load_string(int id);

// Where load_string reads the module's strings: the current state's
// resources, else the module's own; null before start-up.
void* module_string_resources();

// The module's resource instance handle, passed to the host's file prompt;
// null while no module state is current.
void* module_resource_instance();

// Base of the module's application class. Exactly one object of a derived
// class lives at module level; start-up runs its InitInstance, shut-down its
// ExitInstance.
class ModuleApplication {
public:
    // `name` may be null: the application then has no name of its own.
    explicit ModuleApplication(const char* name);
    virtual ~ModuleApplication();
    ModuleApplication(const ModuleApplication&) = delete;
    ModuleApplication& operator=(const ModuleApplication&) = delete;

    // Prepares the application once the module is loaded; false fails the load.
    virtual bool InitInstance();
    // Ends the application before the module unloads; returns its exit code (0).
    virtual int ExitInstance();

    const char* name() const { return name_; }

private:
    const char* name_;
};

// The module's platform state: where the module is loaded, where its
// resources are read, and its application. Constructing one makes it the
// module's own state, the one ModuleStateGuard makes current.
class ModuleState {
public:
    explicit ModuleState(ModuleApplication& application);
    ~ModuleState();
    ModuleState(const ModuleState&) = delete;
    ModuleState& operator=(const ModuleState&) = delete;

    ModuleApplication& application;
    void* instance = nullptr;
    void* resources = nullptr;
    bool started = false;
};

// Starts the module on load: with `state` current, records the instance
// handle (also the resource handle) and runs the application's InitInstance,
// then restores the caller's state. Returns false when InitInstance failed;
// ExitInstance has then run and the module offers no command.
bool start_module(ModuleState& state, void* instance);

// Shuts the module down before it unloads: runs ExitInstance when start-up
// succeeded and releases the handles.
void stop_module(ModuleState& state);

// False once the module's start-up has failed.
bool module_usable();

// Tells a host that asks for it of one step of the module's start-up or
// shut-down (see module_shell_posix.cpp); nothing elsewhere.
void trace_lifecycle(const char* event);

// Makes the module's own state current for the guard's lifetime and
// restores the caller's on every way out.
class ModuleStateGuard {
public:
    ModuleStateGuard();
    ~ModuleStateGuard();
    ModuleStateGuard(const ModuleStateGuard&) = delete;
    ModuleStateGuard& operator=(const ModuleStateGuard&) = delete;

private:
    ModuleState* saved_;
};
