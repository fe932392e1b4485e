// Placeholder console host: loads the module and runs it once.
#include <cstdio>
#include <string>

#include "host/common/host_common.h"
#include "host/console/module_loader.h"

double tol = 0.0001;
static std::string g_input;
static std::string g_cwd;
extern "C" const char* current_dir(void) { g_cwd = host_working_directory(); return g_cwd.c_str(); }
extern "C" void UpdateStatusBarText(const char*) {}
extern "C" unsigned char KeyPress(std::int16_t) { return 0; }
extern "C" unsigned char PromptForFileToOpen(const char*, const char*, const char*, int, int, void*, void*, const char** chosen) { *chosen = g_input.c_str(); return 1; }
extern "C" void get_b_real(const char*, double, double, double*, unsigned char* ok) { *ok = 1; }
extern "C" void message_box_ok(const char* text, const char*, std::int16_t, void*) { std::puts(text); }
extern "C" unsigned char message_box_yes_no(const char*, const char*, std::int16_t, void*) { return 1; }
extern "C" void cleartextall(void) {}
extern "C" void write_int(std::int32_t, std::int16_t) {}

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    g_input = argv[1];
    LoadedModule module;
    std::string error;
    if (!load_module(default_module_path(), module, error)) { std::fprintf(stderr, "%s\n", error.c_str()); return 1; }
    module.m_main();
    unload_module(module);
    return 0;
}
