// The module's platform layer on its own: start-up and shut-down around an
// application, the module-state guard, and the host class's copies.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/test/scripted_host.h"
#include "seam/module_exports.h"
#include "shell/long_process.h"
#include "shell/module_shell.h"

namespace {

// Runs the module's shell inside the test program, without dlopen, so each test calls start_module
// and stop_module itself. An application is built first, a ModuleState is built over it, and both
// are destroyed in reverse order at the end of their scope. The steps reported through
// tqx_module_lifecycle collect in the list below.
std::vector<std::string> lifecycle;

// Lets a test choose whether start-up succeeds: the base class's InitInstance still runs, but its
// result is replaced by the flag.
class TestApplication final : public ModuleApplication {
public:
    explicit TestApplication(bool init_succeeds) : ModuleApplication("test"), init_succeeds_(init_succeeds) {}
    bool InitInstance() override {
        ModuleApplication::InitInstance();
        return init_succeeds_;
    }
    int ExitInstance() override { return ModuleApplication::ExitInstance(); }

private:
    bool init_succeeds_;
};

// Only the address matters; it serves as the instance handle that the guard test expects back.
int instance_marker = 0;

}  // namespace

extern "C" void tqx_module_lifecycle(const char* event) { lifecycle.emplace_back(event); }

// The inner scope ends before the list is compared, so the destructors' steps are in it.
// ExitInstance appears once although stop_module is called after the failed start. The second half
// shows that a failed start does not keep a later one from succeeding.
TEST(ModuleShell, FailedInitInstanceRunsExitInstanceAndLeavesTheModuleUnusable) {
    lifecycle.clear();
    {
        TestApplication application(false);
        ModuleState state(application);
        EXPECT_FALSE(start_module(state, &instance_marker));
        EXPECT_FALSE(module_usable());
        EXPECT_FALSE(state.started);
        EXPECT_EQ(state.resources, nullptr);
        // A host refuses the module: it answers no version and runs nothing.
        EXPECT_EQ(m_version(), 0);
        reset_scripted_host();
        // The return value is 1 here too, so the empty transcript is what proves that nothing ran.
        EXPECT_EQ(m_main(), 1);
        EXPECT_TRUE(scripted_host().transcript.empty());
        // Shut-down after a failed start-up must not end the application twice.
        stop_module(state);
    }
    EXPECT_EQ(lifecycle, (std::vector<std::string>{"application built", "module state built",
                                                   "InitInstance", "ExitInstance",
                                                   "module state destroyed",
                                                   "application destroyed"}));
    TestApplication application(true);
    ModuleState state(application);
    EXPECT_TRUE(start_module(state, &instance_marker));
    EXPECT_TRUE(module_usable());
    EXPECT_EQ(m_version(), k_interface_version);
    stop_module(state);
}

// The nested guard must put back the state it found, not null; otherwise the check after the inner
// block would fail while the outer guard is still alive.
TEST(ModuleShell, GuardMakesTheModuleStateCurrentAndRestoresTheCallers) {
    TestApplication application(true);
    ModuleState state(application);
    ASSERT_TRUE(start_module(state, &instance_marker));
    // Start-up leaves the caller's (no) state current.
    EXPECT_EQ(module_resource_instance(), nullptr);
    {
        const ModuleStateGuard guard;
        EXPECT_EQ(module_resource_instance(), &instance_marker);
        {
            const ModuleStateGuard nested;
            EXPECT_EQ(module_resource_instance(), &instance_marker);
        }
        EXPECT_EQ(module_resource_instance(), &instance_marker);
    }
    EXPECT_EQ(module_resource_instance(), nullptr);
    lifecycle.clear();
    stop_module(state);
    stop_module(state);
    // Two stops, one ExitInstance: a repeated stop does nothing more.
    EXPECT_EQ(lifecycle, std::vector<std::string>{"ExitInstance"});
}

TEST(ModuleShell, LoadsStringsByNumber) {
    EXPECT_STREQ(load_string(1), "TQX Sectioning\nTQX Section");
    EXPECT_STREQ(load_string(8), "Sectioning completed ... ");
    EXPECT_STREQ(load_string(10), "Error - cannot read input file ");
    EXPECT_STREQ(load_string(11), "Error - restart line beyond the end of the input file ");
    // Unknown numbers, negative ones included, give an empty string and not a null pointer;
    // EXPECT_STREQ tells the two apart.
    for (const int missing : {0, 3, 12, -1}) EXPECT_STREQ(load_string(missing), "") << missing;
}

TEST(LongProcess, CopiesEveryMemberByValue) {
    CLongProcess source;
    source.code = -7;
    source.text = "a text longer than any small-string buffer of the library";
    for (int i = 0; i < 9; ++i) source.values[i] = 100 + i;

    CLongProcess copy(source);
    CLongProcess assigned;
    assigned = source;
    // Changing the source after both copies were made would show in them if they shared its text
    // or values.
    source.text[0] = 'X';
    source.values[8] = 0;
    for (const CLongProcess* made : {&copy, &assigned}) {
        EXPECT_EQ(made->code, -7);
        EXPECT_EQ(made->text, "a text longer than any small-string buffer of the library");
        for (int i = 0; i < 9; ++i) EXPECT_EQ(made->values[i], 100 + i) << i;
    }
    CLongProcess& self = assigned;
    // Self-assignment must keep the text, which an assignment that released its old contents
    // before copying would lose.
    assigned = self;
    EXPECT_EQ(assigned.text, "a text longer than any small-string buffer of the library");
    EXPECT_EQ(assigned.values[8], 108);
}
