// tqxsplit: the console host. It answers the module's prompts from the
// command line and the terminal, and runs the module's command once per input.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include "common/host_common.h"
#include "common/host_paths.h"
#include "common/path_text.h"
#include "common/platform.h"
#include "console/console_host.h"
#include "console/console_options.h"
#include "console/module_loader.h"
#include "inspect/input_check.h"
#include "inspect/inspection.h"
#include "inspect/output_file.h"
#include "inspect/piece_clash.h"
#include "inspect/piece_set.h"
#include "inspect/toolpath_records.h"
#include "seam/host_services.h"
#include "seam/record_format.h"
#include "terminal/terminal.h"

#ifndef TQX_VERSION
#define TQX_VERSION "unknown"
#endif

namespace {

constexpr int k_exit_completed = 0;
constexpr int k_exit_failed = 1;
constexpr int k_exit_usage = 2;
constexpr int k_exit_interrupted = 130;

// The progress of --verify's checks, on a terminal.
ProgressLine check_progress;

// The inspection of the runs, which tells why a piece went over --max-size.
const Inspection* runs_inspection = nullptr;

std::string over_limit_reason(std::uint64_t bytes) {
    return runs_inspection != nullptr ? runs_inspection->over_limit_reason(bytes) : std::string();
}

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

RunStatus run_status(RunOutcome outcome) {
    switch (outcome) {
        case RunOutcome::completed: return RunStatus::completed;
        case RunOutcome::interrupted: return RunStatus::stopped;
        case RunOutcome::failed: break;
    }
    return RunStatus::failed;
}

// One run of the command, with what --plan, --report, --preview and --verify
// do around it.
int run_once(const LoadedModule& module, const std::string* input, Inspection& inspection) {
    begin_console_run(input);
    PieceSettings pieces = console_piece_settings();
    pieces.limit_reason = over_limit_reason;
    inspection.begin_run(pieces);
    host_begin_pieces(pieces);
    // The table of the run is built from what the module tells of it.
    const SectionListener listener = inspection.listener();
    module.m_listen(&listener);
    module.m_main();
    module.m_listen(nullptr);
    const RunOutcome outcome = end_console_run();
    RunFacts facts;
    facts.status = run_status(outcome);
    facts.stopped_at_piece = console_run_stopped_at_piece();
    facts.size_bytes = console_run_size_kb() * k_bytes_per_kb;
    const int checked = inspection.end_run(console_chosen_input(), facts);
    return worse(exit_status(outcome), checked != 0 ? k_exit_failed : k_exit_completed);
}

// How the pieces of every input are named.
PieceNaming piece_naming(const ConsoleOptions& options) {
    PieceNaming naming;
    naming.from_line = options.from_line;
    naming.digits = options.piece_digits;
    naming.separator = options.piece_separator;
    return naming;
}

// The piece names of `input` as one text for every spelling of its folder.
std::string piece_names_key(const std::string& input, const PieceNaming& naming) {
    std::error_code error;
    const std::filesystem::path base = filesystem_path(piece_base(input, naming));
    const std::filesystem::path absolute = std::filesystem::absolute(base, error);
    return name_as_compared(path_text((error ? base : absolute).lexically_normal()));
}

// The input split earlier in this call whose pieces `input` would replace;
// null when there is none. Remembers `input` otherwise.
const std::string* earlier_with_same_pieces(const std::string& input, const PieceNaming& naming,
                                            std::map<std::string, const std::string*>& seen) {
    const auto [at, added] = seen.emplace(piece_names_key(input, naming), &input);
    return added ? nullptr : at->second;
}

// An input named as a piece of another input of the call (a1.TQX beside
// a.TQX) may be replaced by that input's split, however many pieces it
// writes: such a call splits nothing. False after saying so for each pair.
bool check_no_input_is_a_piece(const ConsoleOptions& options) {
    const PieceNaming naming = piece_naming(options);
    bool none = true;
    for (const std::string& input : options.inputs) {
        const std::string base = piece_base(input, naming);
        const auto name = [&](std::uint64_t number) { return piece_path(base, number, naming.digits); };
        for (const std::string& other : options.inputs) {
            if (&other == &input || !is_piece_name(other, base, naming.digits)) continue;
            print_error(other + " is named as a piece of " + input + " (" + name(1) + ", " + name(2) +
                        ", ...): splitting " + input + " could replace it; nothing was split");
            none = false;
        }
    }
    return none;
}

// True when the run of `input` refuses it before it writes anything, and
// says why: it is missing, a folder, unreadable or plainly no toolpath. A
// pipe or a device is read once, by the run, and is not opened here.
bool refused_by_its_run(const std::string& input) {
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::file_status status = fs::status(filesystem_path(input), error);
    if (status.type() == fs::file_type::not_found || fs::is_directory(status)) return true;
    if (!fs::is_regular_file(status)) return false;
    std::FILE* const file = open_file(input, "rb");
    if (file == nullptr) return true;
    std::fclose(file);
    return !toolpath_refusal(input).empty();
}

// The refusal of each input whose piece names are those of another
// program's pieces in its piece folder; an empty text where there is none.
// Read before any run, so that what a run writes is never taken for
// another program. An input its run refuses anyway writes no piece: its
// run says why (that it cannot be opened, that it is no toolpath), as the
// file prompt does.
std::vector<std::string> piece_set_refusals(const ConsoleOptions& options) {
    const PieceNaming naming = piece_naming(options);
    const std::vector<PieceSetClash> clashes = find_piece_set_clashes(options.inputs, naming);
    std::vector<std::string> refusals(clashes.size());
    for (std::size_t i = 0; i < clashes.size(); ++i) {
        if (clashes[i].other.empty() || refused_by_its_run(options.inputs[i])) continue;
        refusals[i] = piece_set_clash_text(options.inputs[i], clashes[i], naming);
    }
    return refusals;
}

int run_inputs(const LoadedModule& module, const ConsoleOptions& options, const std::vector<std::string>& refusals,
               Inspection& inspection) {
    if (options.inputs.empty()) return run_once(module, nullptr, inspection);
    int status = k_exit_completed;
    const PieceNaming naming = piece_naming(options);
    std::map<std::string, const std::string*> piece_names;
    for (std::size_t i = 0; i < options.inputs.size(); ++i) {
        if (interrupt_requested()) {
            print_error("interrupted; not split: " + std::to_string(options.inputs.size() - i) +
                        " further input(s), from " + options.inputs[i]);
            break;
        }
        if (console_quit_answered()) {
            print_error("quit; not split: " + std::to_string(options.inputs.size() - i) +
                        " further input(s), from " + options.inputs[i]);
            break;
        }
        const std::string& input = options.inputs[i];
        bool refused = false;
        if (const std::string* const earlier = earlier_with_same_pieces(input, naming, piece_names)) {
            print_error(input + ": not split: its pieces (" + piece_path(piece_base(input, naming), 1, naming.digits) +
                        ", ...) would replace those of " + *earlier + ", split before it");
            refused = true;
        }
        if (!refusals[i].empty()) {
            print_error(refusals[i]);
            refused = true;
        }
        if (refused) {
            status = worse(status, k_exit_failed);
            continue;
        }
        status = worse(status, run_once(module, &input, inspection));
    }
    return status;
}

InspectionOptions inspection_options(const ConsoleOptions& options) {
    InspectionOptions inspect;
    inspect.plan = options.plan;
    inspect.report_path = options.report_path;
    inspect.preview_path = options.preview_path;
    inspect.verify = options.verify;
    inspect.tol = options.tolerance;
    inspect.quiet = options.quiet;
    inspect.clean = options.clean;
    inspect.by_tool = options.by_tool;
    inspect.cut_at_rapids = options.cut_at_rapids;
    inspect.cut_lines = options.cut_lines;
    inspect.from_line = options.from_line;
    inspect.whole_drill_cycles = options.whole_drill_cycles;
    inspect.piece_digits = options.piece_digits;
    inspect.piece_separator = options.piece_separator;
    inspect.max_bytes = max_piece_bytes(options);
    check_progress.enable(stderr_is_terminal() && !options.quiet);
    if (check_progress.enabled()) {
        inspect.progress = [](const char* step, std::uint64_t done, std::uint64_t total) {
            check_progress.show_step(step, done, total);
        };
        inspect.progress_done = [] { check_progress.wipe(); };
    }
    return inspect;
}

// --verify without --size: the pieces already beside each input.
int verify_inputs(const ConsoleOptions& options) {
    const Inspection inspection(inspection_options(options));
    int status = k_exit_completed;
    for (const std::string& input : options.inputs) {
        if (inspection.verify_existing(input) != 0) status = k_exit_failed;
    }
    return status;
}

// Loads the module --module names, or else the one of this installation.
bool load_chosen_module(const ConsoleOptions& options, LoadedModule& module, std::string& error) {
    std::string module_path = options.module_path;
    if (module_path.empty()) {
        if (!find_default_module(module_path, error)) return false;
    } else if (directory_length(module_path.c_str(), module_path.size()) == 0) {
        // A bare file name means the file here, not a search of the library path.
        module_path.insert(0, std::string(".") + path_separator());
    }
    return load_module(module_path, module, error);
}

// --version: the program's version, and which module it loads and what that
// module answers, so a user sees which one is in use.
int show_version(const ConsoleOptions& options) {
    host_write_stdout(std::string("tqxsplit ") + TQX_VERSION + "\n");
    LoadedModule module;
    std::string error;
    if (!load_chosen_module(options, module, error)) {
        print_error(error);
        return k_exit_failed;
    }
    host_write_stdout("module interface version " + std::to_string(module.interface_version) +
                      "\nmodule " + module.path + "\n");
    unload_module(module);
    return k_exit_completed;
}

// Where the records of an input end, as the module reads them (two lines
// each): the last line in a record, and the parameter line of the last
// motion record (0: none).
struct InputExtent {
    std::uint64_t last_line = 0;
    std::uint64_t last_move_line = 0;
};

// False when the input can't be read, which its run reports.
bool read_extent(const std::string& input, InputExtent& extent) {
    HostInput* const file = fopen_input(input.c_str());
    if (file == nullptr) return false;
    std::uint64_t records = 0;
    HostText code{};
    HostText parameters{};
    while (freadln(file, &code) != 0 && freadln(file, &parameters) != 0) {
        ++records;
        if (is_motion_code(read_record({code.data, code.size}, {}).code)) extent.last_move_line = 2 * records;
    }
    const bool read = ferror_hl(file) == 0;
    fclose_input(file);
    extent.last_line = 2 * records;
    return read;
}

// --at and --from name lines of the one input: none may lie beyond its end,
// and a restart needs a move at or after its line.
bool check_lines_in_input(const ConsoleOptions& options, std::string& error) {
    if (options.from_line == 0 && options.cut_lines.empty()) return true;
    // An input that is no toolpath is refused by its run, before any line counts.
    if (!toolpath_refusal(options.inputs.front()).empty()) return true;
    InputExtent extent;
    if (!read_extent(options.inputs.front(), extent)) return true;
    const auto beyond = [&](const char* option, std::uint64_t line) {
        error = std::string(option) + " " + std::to_string(line) + ": beyond the end of " +
                options.inputs.front() + ", whose last record ends at line " + std::to_string(extent.last_line);
        return false;
    };
    if (options.from_line > extent.last_line) return beyond("--from", options.from_line);
    if (options.from_line > extent.last_move_line) {
        error = "--from " + std::to_string(options.from_line) + ": no move comes at or after line " +
                std::to_string(options.from_line) + " of " + options.inputs.front();
        return false;
    }
    for (const std::uint64_t line : options.cut_lines) {
        if (line > extent.last_line) return beyond("--at", line);
    }
    return true;
}

// A run's table, its messages and its checks need what the module tells of
// the run: a module that tells nothing is refused, as one that offers no
// modes is for --by-tool.
bool check_listens(const LoadedModule& module, std::string& error) {
    if (module.m_listen == nullptr) {
        error = module.path + " tells nothing of a run: it does not export m_listen";
        return false;
    }
    // A module that refuses the listener would run and tell nothing: ask it
    // once, with the facts a run's listener wants, before any run.
    SectionListener probe{};
    probe.version = k_section_listener_version;
    probe.wants = k_listen_pieces | k_listen_generated;
    probe.piece_begun = [](void*, const SectionPieceBegun*) {};
    probe.generated = [](void*, std::uint32_t) {};
    probe.piece_ended = [](void*, const SectionPieceEnded*) {};
    const bool taken = module.m_listen(&probe) == 1;
    module.m_listen(nullptr);
    if (taken) return true;
    error = module.path + " refused to tell what a run does: it does not take listener version " +
            std::to_string(k_section_listener_version);
    return false;
}

// The options of version 2 of m_configure in use, as given on the command line.
std::string second_option_names(const ConsoleOptions& options) {
    std::vector<std::string> names;
    if (options.piece_digits != 0) names.emplace_back("--digits");
    if (!options.piece_separator.empty()) names.emplace_back("--separator");
    if (options.cut_at_rapids) names.emplace_back("--cut-at-rapids");
    if (options.whole_drill_cycles) names.emplace_back("--whole-drill-cycles");
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i != 0) text += i + 1 == names.size() ? " and " : ", ";
        text += names[i];
    }
    return text;
}

// Asks the module for the modes; false with `error` set when it can't take them.
bool configure_modes(const LoadedModule& module, const ConsoleOptions& options, const std::string& path,
                     std::string& error) {
    if (!options.modes()) return true;
    if (module.m_configure == nullptr) {
        error = path + " offers no " + (options.second_modes() ? second_option_names(options)
                                                               : std::string("--by-tool, --at or --from")) +
                ": it does not export m_configure";
        return false;
    }
    SectionOptions modes{};
    modes.version = k_section_options_first_version;
    modes.by_tool = options.by_tool ? 1u : 0u;
    modes.cut_lines = options.cut_lines.data();
    modes.cut_line_count = options.cut_lines.size();
    modes.from_line = options.from_line;
    if (!options.second_modes()) {
        // Version 1 says it all: a module built before version 2 takes it.
        if (module.m_configure(&modes) == 1) return true;
        error = path + " refused the options --by-tool, --at and --from";
        return false;
    }
    modes.version = k_section_options_version;
    modes.piece_digits = options.piece_digits;
    options.piece_separator.copy(modes.piece_separator, sizeof modes.piece_separator - 1);
    modes.cut_at_rapids = options.cut_at_rapids ? 1u : 0u;
    modes.whole_drill_cycles = options.whole_drill_cycles ? 1u : 0u;
    if (module.m_configure(&modes) == 1) return true;
    // A module that takes version 1 but not 2 was built before the options
    // of version 2: say so, rather than that it refused them.
    SectionOptions first{};
    first.version = k_section_options_first_version;
    const bool knows_first = module.m_configure(&first) == 1;
    module.m_configure(nullptr);
    error = knows_first ? path + " is older than " + second_option_names(options) +
                              ": it takes options of version 1 only (--by-tool, --at, --from)"
                        : path + " refused the options " + second_option_names(options);
    return false;
}

// Offers the module the batch services, unless TQXSPLIT_NO_BATCHES is set
// (to anything but "" or "0"): the module then reads and writes line by
// line, as in the host application, for the tests and benchmarks that
// compare the two. A module without m_services reads line by line too.
void offer_batches(const LoadedModule& module) {
    const char* const off = std::getenv("TQXSPLIT_NO_BATCHES");
    if (off != nullptr && *off != '\0' && std::string(off) != "0") return;
    if (module.m_services != nullptr) module.m_services(host_batch_services());
}

// --output-dir: an existing folder.
bool check_output_dir(const std::string& directory, std::string& error) {
    std::error_code failure;
    const std::filesystem::file_status status = std::filesystem::status(filesystem_path(directory), failure);
    if (failure) {
        error = "--output-dir " + directory + ": " + failure.message();
        return false;
    }
    if (!std::filesystem::is_directory(status)) {
        error = "--output-dir " + directory + ": not a folder";
        return false;
    }
    return true;
}

}  // namespace

// What the call's status becomes once stdout is flushed: a result that could
// not be written is a failure, as in coreutils.
int finish_stdout(int status) {
    // --help and --version go through the streams: flushed here, their
    // failure has the reason of this flush.
    errno = 0;
    std::cout.flush();
    const bool flushed = std::fflush(stdout) == 0 && std::ferror(stdout) == 0 && std::cout.good();
    std::string reason = host_stdout_error();
    if (reason.empty() && flushed) return status;
    if (reason.empty()) reason = errno != 0 ? std::strerror(errno) : "the write failed";
    print_error("write error on standard output: " + reason);
    return worse(status, k_exit_failed);
}

int run_call(int argc, const char* const* argv) {
    ConsoleOptions options;
    std::string error;
    switch (parse_console_options(argc, argv, options, error)) {
        case ParseOutcome::run: break;
        case ParseOutcome::shown: return k_exit_completed;
        case ParseOutcome::usage_error:
            print_error(error + " (see --help)");
            return k_exit_usage;
    }
    if (options.show_version) return show_version(options);
    error = output_names_problem(options.report_path, options.preview_path, options.inputs);
    if (!error.empty()) {
        print_error(error + " (see --help)");
        return k_exit_usage;
    }
    // With the report or the preview on stdout, the table and the messages
    // that go there otherwise go to stderr.
    if (output_to_stdout(options.report_path) || output_to_stdout(options.preview_path)) {
        host_divert_stdout_to_stderr();
    }
    if (!options.output_dir.empty()) {
        if (!check_output_dir(options.output_dir, error)) {
            print_error(error);
            return k_exit_failed;
        }
        host_set_piece_directory(options.output_dir);
    }
    if (!check_lines_in_input(options, error)) {
        print_error(error + " (see --help)");
        return k_exit_usage;
    }
    if (options.verify_only()) return verify_inputs(options);
    const bool interactive = stdin_is_terminal();
    if (options.inputs.empty() && !interactive) {
        print_error("no INPUT given and no terminal to ask for one (see --help)");
        return k_exit_usage;
    }
    // Both refusals before anything is written: an input named as a piece
    // of another fails the call; an input whose pieces would mix with those
    // of another program is not split (the first refusal's message first).
    const std::vector<std::string> refusals = piece_set_refusals(options);
    if (!check_no_input_is_a_piece(options)) {
        for (const std::string& refusal : refusals) {
            if (!refusal.empty()) print_error(refusal);
        }
        return k_exit_failed;
    }
    install_interrupt_handlers();
    // A plan writes nothing: its table, not the completion message, tells the result.
    ConsoleOptions host_options = options;
    if (options.plan) host_options.quiet = true;
    configure_console_host(host_options, interactive, stderr_is_terminal() && !options.quiet);

    LoadedModule module;
    if (!load_chosen_module(options, module, error) || !check_listens(module, error) ||
        !configure_modes(module, options, module.path, error)) {
        if (module.handle != nullptr) unload_module(module);
        print_error(error);
        return k_exit_failed;
    }
    offer_batches(module);
    Inspection inspection(inspection_options(options));
    inspection.watch_size([] { return console_run_size_kb() * k_bytes_per_kb; });
    runs_inspection = &inspection;
    int status = run_inputs(module, options, refusals, inspection);
    runs_inspection = nullptr;
    if (inspection.finish() != 0) status = worse(status, k_exit_failed);
    unload_module(module);
    return status;
}

int main(int argc, char** argv) {
    prepare_standard_streams();
    const std::vector<std::string> arguments = program_arguments(argc, argv);
    std::vector<const char*> texts;
    for (const std::string& argument : arguments) texts.push_back(argument.c_str());
    return finish_stdout(run_call(static_cast<int>(texts.size()), texts.data()));
}
