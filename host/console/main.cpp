// tqxsplit: the console host. It answers the module's prompts from the
// command line and the terminal, and runs the module's command once per input.
#include <string>

#include "host/console/console_host.h"
#include "host/console/console_options.h"
#include "host/console/module_loader.h"
#include "host/console/terminal.h"

namespace {

constexpr int k_exit_completed = 0;
constexpr int k_exit_failed = 1;
constexpr int k_exit_usage = 2;
constexpr int k_exit_interrupted = 130;

int exit_status(RunOutcome outcome) {
    switch (outcome) {
        case RunOutcome::completed: return k_exit_completed;
        case RunOutcome::interrupted: return k_exit_interrupted;
        case RunOutcome::failed: return k_exit_failed;
    }
    return k_exit_failed;
}

// The worse of two run statuses: a failed run outweighs an interrupted one,
// whose pieces are complete, and both outweigh success.
int worse(int a, int b) {
    const auto rank = [](int status) {
        return status == k_exit_failed ? 2 : status == k_exit_interrupted ? 1 : 0;
    };
    return rank(b) > rank(a) ? b : a;
}

int run_inputs(const LoadedModule& module, const ConsoleOptions& options) {
    if (options.inputs.empty()) {
        begin_console_run(nullptr);
        module.m_main();
        return exit_status(end_console_run());
    }
    int status = k_exit_completed;
    for (std::size_t i = 0; i < options.inputs.size(); ++i) {
        if (interrupt_requested()) {
            print_error("interrupted; not split: " + std::to_string(options.inputs.size() - i) +
                        " further input(s), from " + options.inputs[i]);
            break;
        }
        begin_console_run(&options.inputs[i]);
        module.m_main();
        status = worse(status, exit_status(end_console_run()));
    }
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    ConsoleOptions options;
    std::string error;
    switch (parse_console_options(argc, argv, options, error)) {
        case ParseOutcome::run: break;
        case ParseOutcome::shown: return k_exit_completed;
        case ParseOutcome::usage_error:
            print_error(error + " (see --help)");
            return k_exit_usage;
    }
    const bool interactive = stdin_is_terminal();
    if (options.inputs.empty() && !interactive) {
        print_error("no INPUT given and no terminal to ask for one (see --help)");
        return k_exit_usage;
    }
    install_interrupt_handlers();
    configure_console_host(options, interactive, stderr_is_terminal() && !options.quiet);

    LoadedModule module;
    std::string module_path = options.module_path.empty() ? default_module_path() : options.module_path;
    // A bare file name means the file here, not a search of the library path.
    if (module_path.find('/') == std::string::npos) module_path.insert(0, "./");
    if (!load_module(module_path, module, error)) {
        print_error(error);
        return k_exit_failed;
    }
    const int status = run_inputs(module, options);
    unload_module(module);
    return status;
}
