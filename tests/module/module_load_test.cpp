// Loads the built module the way a host does and checks what it exports,
// the order of its start-up and shut-down, and that it runs the command.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "host/answering/answering_host.h"
#include "seam/record_format.h"
#include "seam/section_listener.h"

namespace {

// Drives the built library through dlopen and dlsym, with this test program as its host. The
// module calls back into tqx_module_lifecycle, which appends to the list below, so a test clears
// the list before the load or unload it wants to observe. The two tests that run the command work
// on a copy of the example in a scratch folder: they load, look up the exports, set the answers,
// run, check the pieces and unload.
std::vector<std::string> lifecycle;

// Runs nm and keeps the last blank-separated word of each output line. If the pipe cannot be
// opened the set stays empty, which makes the caller's comparison fail instead of passing
// unnoticed.
std::set<std::string> defined_dynamic_symbols(const std::string& library) {
    std::set<std::string> names;
    const std::string command = "nm -D --defined-only '" + library + "'";
    std::FILE* const pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return names;
    char line[1024];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        std::string text(line);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        // For "0000000000001139 T m_main" the last blank stands before m_main, so the address and
        // the type letter are dropped.
        const std::size_t blank = text.rfind(' ');
        names.insert(blank == std::string::npos ? text : text.substr(blank + 1));
    }
    pclose(pipe);
    return names;
}

}  // namespace

// The module reports its start-up and shut-down steps to a host that
// defines this function.
extern "C" void tqx_module_lifecycle(const char* event) { lifecycle.emplace_back(event); }

// Compares whole sets, so an extra export fails the test just as a lost one does. The two mangled
// names are the copy constructor and copy assignment of CLongProcess.
TEST(ModuleLibrary, ExportsOnlyTheEntryPointsAndTheHostClassCopies) {
    const std::set<std::string> expected = {"m_main",     "m_version",
                                            "m_configure", "m_listen",
                                            "m_services", "_ZN12CLongProcessC1ERKS_",
                                            "_ZN12CLongProcessaSERKS_"};
    EXPECT_EQ(defined_dynamic_symbols(TQX_MODULE_PATH), expected);
}

TEST(ModuleLibrary, StartsOnLoadRunsTheCommandAndStopsInReverseOnUnload) {
    namespace fs = std::filesystem;
    // The process id keeps test processes running at the same time out of each other's folders.
    const fs::path folder = fs::temp_directory_path() / ("tqx-module-load-" + std::to_string(getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    const fs::path input = folder / "part.TQX";
    fs::copy_file(fs::path(TQX_SOURCE_DIR) / "examples" / "bracket.TQX", input);

    lifecycle.clear();
    void* const module = dlopen(TQX_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << dlerror();
    // These steps are already reported when dlopen returns: the module starts itself while
    // loading, before any export is called.
    EXPECT_EQ(lifecycle, (std::vector<std::string>{"state record built",
                                                   "application built without a name",
                                                   "module state built", "InitInstance"}));

    auto* const version = reinterpret_cast<int (*)()>(dlsym(module, "m_version"));
    auto* const command = reinterpret_cast<int (*)()>(dlsym(module, "m_main"));
    ASSERT_NE(version, nullptr);
    ASSERT_NE(command, nullptr);
    EXPECT_EQ(version(), k_interface_version);

    answering_set_answers(input.c_str(), 2.0);
    EXPECT_EQ(command(), 1);
    EXPECT_EQ(answering_run_completed(), 1);
    EXPECT_TRUE(fs::is_regular_file(folder / "part1.TQX"));
    EXPECT_TRUE(fs::is_regular_file(folder / "part2.TQX"));
    // The file prompt is given the module's instance handle: where it is loaded.
    Dl_info info{};
    // dladdr gives the load address of the library that holds the command, which is then compared
    // with the handle offered to the prompt.
    ASSERT_NE(dladdr(reinterpret_cast<void*>(command), &info), 0);
    EXPECT_EQ(answering_offered_resource_instance(), info.dli_fbase);

    lifecycle.clear();
    EXPECT_EQ(dlclose(module), 0);
    // The four start-up steps undone from last to first: ExitInstance answers InitInstance, and
    // the state record, built first, goes last.
    EXPECT_EQ(lifecycle, (std::vector<std::string>{"ExitInstance", "module state destroyed",
                                                   "application destroyed",
                                                   "state record destroyed"}));
    fs::remove_all(folder);
}

namespace {

// Begun and ended callbacks both append here, so the list shows how the two kinds of call
// interleave.
std::vector<std::string> told;

void told_begun(void*, const SectionPieceBegun* piece) { told.emplace_back(piece->path); }
// Gives a line such as "ended 1 copied 12", which the test can match by its prefix without fixing
// the count.
void told_ended(void*, const SectionPieceEnded* piece) {
    told.push_back("ended " + std::to_string(piece->number) + " copied " + std::to_string(piece->records_copied));
}

}  // namespace

// The loaded module takes a listener through its export and tells it the
// pieces of a run; removed, it tells nothing.
TEST(ModuleLibrary, TellsARegisteredListenerThePiecesItWrites) {
    namespace fs = std::filesystem;
    const fs::path folder = fs::temp_directory_path() / ("tqx-module-listen-" + std::to_string(getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    const fs::path input = folder / "part.TQX";
    fs::copy_file(fs::path(TQX_SOURCE_DIR) / "examples" / "bracket.TQX", input);

    void* const module = dlopen(TQX_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << dlerror();
    auto* const listen = reinterpret_cast<int (*)(const SectionListener*)>(dlsym(module, "m_listen"));
    auto* const command = reinterpret_cast<int (*)()>(dlsym(module, "m_main"));
    ASSERT_NE(listen, nullptr);
    ASSERT_NE(command, nullptr);
    const SectionListener listener{k_section_listener_version, k_listen_pieces, nullptr, told_begun, nullptr,
                                   nullptr, told_ended};
    ASSERT_EQ(listen(&listener), 1);
    told.clear();
    answering_set_answers(input.c_str(), 2.0);
    EXPECT_EQ(command(), 1);
    // Two facts a piece, and the run writes more than one piece.
    ASSERT_GE(told.size(), 4u);
    EXPECT_EQ(told.size() % 2, 0u);
    // Entries alternate: 0 is the first piece's path, 1 its end, 2 the second piece's path. That
    // order shows a piece is ended before the next begins.
    EXPECT_EQ(told[0], (folder / "part1.TQX").string());
    EXPECT_EQ(told[2], (folder / "part2.TQX").string());
    EXPECT_EQ(told[1].rfind("ended 1 copied ", 0), 0u);
    EXPECT_NE(told[1], "ended 1 copied 0");

    // A null listener removes the registered one and is also answered with 1. The same run is then
    // repeated, so an empty list can only mean that nobody was told.
    ASSERT_EQ(listen(nullptr), 1);
    told.clear();
    answering_set_answers(input.c_str(), 2.0);
    EXPECT_EQ(command(), 1);
    EXPECT_TRUE(told.empty());
    EXPECT_EQ(dlclose(module), 0);
    fs::remove_all(folder);
}
