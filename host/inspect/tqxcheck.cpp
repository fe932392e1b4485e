// tqxcheck: checks that the pieces of a split hold every input record, byte
// for byte and in order, and that every piece is whole.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <CLI/CLI.hpp>

#include "common/platform.h"
#include "common/naming_options.h"
#include "common/path_text.h"
#include "inspect/input_check.h"
#include "inspect/piece_set.h"
#include "inspect/roundtrip.h"
#include "inspect/verify_pieces.h"
#include "seam/piece_names.h"
#include "terminal/help_text.h"
#include "terminal/terminal.h"

#ifndef TQX_VERSION
#define TQX_VERSION "unknown"
#endif

namespace {

// Kept apart from 1, which reports a bad split or input, so a script can tell a wrong call from a
// failed check.
constexpr int k_exit_usage = 2;

void print_usage_error(const std::string& reason) {
    std::fprintf(stderr, "tqxcheck: %s (see --help)\n", reason.c_str());
}

// `pieces` in the order of their numbers, as `naming` writes them after
// the name of `input`; the folder they stand in does not matter. False with
// `error` set when one is the input itself, has no piece number in that
// form, or has the number of another.
bool order_pieces(const std::string& input, const PieceNaming& naming, std::vector<std::string>& pieces,
                  std::string& error) {
    namespace fs = std::filesystem;
    // Reduced to a bare file name, as each piece is below, so pieces moved to another folder still
    // match.
    const std::string stem = path_text(filesystem_path(piece_base(input, naming)).filename());
    std::vector<std::pair<std::uint64_t, std::string>> numbered;
    numbered.reserve(pieces.size());
    for (std::string& piece : pieces) {
        std::error_code failure;
        // The text comparison catches the same spelling even if the file does not exist;
        // equivalent() catches other spellings and links. With an error code it returns false
        // instead of throwing, so a piece that cannot be looked up goes on to the name check.
        if (piece == input || fs::equivalent(filesystem_path(piece), filesystem_path(input), failure)) {
            error = piece + " is INPUT itself, not a piece of it";
            return false;
        }
        const std::uint64_t number = piece_number(path_text(filesystem_path(piece).filename()), stem, naming.digits);
        // Pieces count from 1, which leaves 0 free to mean that the name does not fit the stem and
        // digits.
        if (number == 0) {
            std::string first;
            name_piece(first, stem, 1, naming.digits);
            error = piece + " is not named as a piece of " + input + " (" + first + ", ...)";
            return false;
        }
        // The strings are moved out as the loop goes, so after a later failure `pieces` holds
        // emptied entries and must not be used.
        numbered.emplace_back(number, std::move(piece));
    }
    // Sorting by number puts piece 10 after piece 9, which sorting by name need not do. It also
    // makes equal numbers neighbours, which the loop below relies on; being stable, it names
    // duplicates in the order they were given.
    std::stable_sort(numbered.begin(), numbered.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    // Only duplicates are refused here: 1, 2, 2 fails, while 1, 3 passes on to the check of the
    // records.
    for (std::size_t i = 1; i < numbered.size(); ++i) {
        if (numbered[i].first == numbered[i - 1].first) {
            error = numbered[i - 1].second + " and " + numbered[i].second + " are both piece " +
                    std::to_string(numbered[i].first);
            return false;
        }
    }
    pieces.clear();
    for (auto& [number, piece] : numbered) pieces.push_back(std::move(piece));
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    prepare_standard_streams();
    const std::vector<std::string> arguments = program_arguments(argc, argv);
    std::vector<const char*> argument_texts;
    // These pointers reach into `arguments`, which must stay alive and unchanged until parsing is
    // done.
    for (const std::string& argument : arguments) argument_texts.push_back(argument.c_str());
    CLI::App app{"Checks the pieces of a split against its input: every record that was not\n"
                 "generated at a split must be an input record, byte for byte, in order, once,\n"
                 "every input record left out must be one the splitter drops, and every piece\n"
                 "but the last must end where a split cuts.",
                 "tqxcheck"};
    std::string input;
    std::vector<std::string> pieces;
    RoundTripOptions options;
    app.add_option("INPUT", input, "the toolpath file that was split")->required();
    app.add_option("PIECE", pieces,
                   "the pieces, in any order: they are checked in the order of their numbers "
                   "(default: INPUT's name with 1, 2, ... and .TQX)");
    app.add_option("--tol", options.tol, "the tolerance of the split (default 0.0001)");
    app.add_flag("--unfinished", options.allow_unfinished,
                 "the run stopped early: input records after the last copied one may be missing");
    app.add_flag("--by-tool", options.tool_change_starts,
                 "the split was made with --by-tool: pieces may begin at a copied tool change");
    app.add_flag("--cut-at-rapids", options.cut_at_rapids,
                 "the split was made with --cut-at-rapids: a piece may also end right after a "
                 "rapid that ends no lower than it started");
    app.add_option("--from", options.from_line,
                   "the pieces are a restart program from input LINE (tqxsplit --from; default: "
                   "INPUT's name with -fromLINE-1, -fromLINE-2, ... and .TQX)")
        ->type_name("LINE");
    app.add_flag("--whole-drill-cycles", options.whole_drill_cycles,
                 "the split was made with --whole-drill-cycles: no piece may begin inside a "
                 "drill cycle, nor at the last hole of one");
    // Taken as text so that read_piece_digits decides what is valid and words the error.
    std::string digits_text;
    std::string separator;
    app.add_option("--digits", digits_text,
                   "the piece numbers are padded with zeros to N digits (tqxsplit --digits)")
        ->type_name("N");
    app.add_option("--separator", separator,
                   "TEXT stands between INPUT's name and the piece number (tqxsplit --separator)")
        ->type_name("TEXT");
    app.set_version_flag("--version", std::string("tqxcheck ") + TQX_VERSION,
                         "Show the program's version");
    app.footer("An INPUT that is no toolpath (empty, or a first line that is no record\n"
               "code) is refused. Of a sound split it warns, as tqxsplit does, of code lines\n"
               "that are no record code, an input without its end record and an unusual\n"
               "share of moves dropped as repeats of the position.\n\n"
               "Exit status:\n"
               "  0  the pieces hold the input (warnings, if any, on stderr)\n"
               "  1  a problem was found: FILE:LINE and what is wrong, on stderr; or INPUT\n"
               "     is no toolpath\n"
               "  2  usage error");
    // Options are written alike on every system (--size, -s): an argument
    // that starts with / is a path, also on Windows.
    app.allow_windows_style_options(false);
    wrap_option_help(app);
    try {
        // CLI11 reports --help and --version by throwing types derived from ParseError. Their
        // handlers must come before the general one, or both would end as usage errors with status
        // 2.
        app.parse(static_cast<int>(argument_texts.size()), argument_texts.data());
    } catch (const CLI::CallForHelp&) {
        std::fputs(app.help().c_str(), stdout);
        return 0;
    } catch (const CLI::CallForVersion& shown) {
        std::printf("%s\n", shown.what());
        return 0;
    } catch (const CLI::ParseError& failure) {
        print_usage_error(failure.what());
        return k_exit_usage;
    }
    // A from_line of 0 stands for a split that is no restart, so an explicit --from 0 would pass
    // unnoticed as a plain check. The option's count tells it from the default.
    if (app.count("--from") > 0 && options.from_line == 0) {
        print_usage_error("--from 0: lines count from 1");
        return k_exit_usage;
    }
    // Comparisons with NaN are false and an infinite tolerance would make distances meaningless,
    // so neither may reach the check.
    if (!std::isfinite(options.tol)) {
        print_usage_error("--tol must be a finite number");
        return k_exit_usage;
    }
    // The same naming serves both ways of getting the pieces: ordering those given and finding
    // those on disk. It must be filled in before either.
    PieceNaming naming;
    naming.from_line = options.from_line;
    std::string naming_error;
    // The digits are read only when the option was given, so the default of PieceNaming stands
    // otherwise; the separator is checked in both cases.
    if ((app.count("--digits") > 0 && !read_piece_digits(digits_text, naming.digits, naming_error)) ||
        !check_piece_separator(separator, naming_error)) {
        print_usage_error(naming_error);
        return k_exit_usage;
    }
    naming.separator = separator;
    std::string order_error;
    // Wrongly named pieces are a usage error, found before the contents of the input are judged.
    if (!pieces.empty() && !order_pieces(input, naming, pieces, order_error)) {
        print_usage_error(order_error);
        return k_exit_usage;
    }
    // An empty text means the input is accepted. A refusal ends with 1, not 2, since the command
    // itself was well formed.
    const std::string refusal = toolpath_refusal(input);
    if (!refusal.empty()) {
        std::fprintf(stderr, "tqxcheck: %s\n", refusal.c_str());
        return 1;
    }
    // Pieces found here skip order_pieces; their order is the one existing_pieces returns.
    if (pieces.empty()) pieces = existing_pieces(input, naming);
    // On a terminal, a progress line shows how much of the input is checked.
    ProgressLine progress(stderr_is_terminal());
    const std::string step = input + ": checking the records";
    if (progress.enabled()) {
        // The callback holds references to `progress` and `step`, so both must outlive every check
        // run with these options, including the reruns below, whose copies carry it too.
        options.progress = [&](std::uint64_t done, std::uint64_t total) {
            progress.show_step(step.c_str(), done, total);
        };
    }
    const RoundTripResult result = check_round_trip_files(input, pieces, options);
    // Wiped before any result is printed, so that messages do not land on the progress line.
    progress.wipe();
    if (!result.ok()) {
        // A copy, because the result is const and a hint may be appended to the message.
        SplitProblem problem = *result.problem;
        // Pieces cut right after rapids fail the check without
        // --cut-at-rapids at the first such cut: say so when they check as such.
        if (result.cut_after_rapid && !options.cut_at_rapids) {
            // Runs the whole check again with this one option changed, and hints only if
            // everything then passes. A split with some other problem keeps its plain message.
            RoundTripOptions at_rapids = options;
            at_rapids.cut_at_rapids = true;
            if (check_round_trip_files(input, pieces, at_rapids).ok()) problem.message += k_cut_at_rapids_hint;
        }
        // Pieces cut before every tool change fail the plain check where one
        // begins: say so when they check as such.
        if (!options.tool_change_starts && may_be_by_tool_start(problem, pieces)) {
            // Starts from the user's options, not from `at_rapids`: each rerun changes one option,
            // so a split that needs both gets neither hint.
            RoundTripOptions by_tool = options;
            by_tool.tool_change_starts = true;
            if (check_round_trip_files(input, pieces, by_tool).ok()) problem.message += k_by_tool_hint;
        }
        std::fprintf(stderr, "%s\n", describe(problem).c_str());
        return 1;
    }
    const RoundTripSummary& s = result.summary;
    // The casts match %llu on every platform, as std::uint64_t may be unsigned long on some.
    std::printf("ok: %zu pieces; %llu input records: %llu copied, %llu dropped, %llu not reached",
                pieces.size(), static_cast<unsigned long long>(s.input_records),
                static_cast<unsigned long long>(s.copied_records),
                static_cast<unsigned long long>(s.dropped_records),
                static_cast<unsigned long long>(s.unread_records));
    if (options.from_line != 0) {
        std::printf(", %llu before the restart", static_cast<unsigned long long>(s.before_restart));
    }
    std::printf("\n");
    // Flushed so that the ok line comes before the warnings when stdout and stderr go to the same
    // place.
    std::fflush(stdout);
    // The third argument is false only for an unfinished run with records left over: --unfinished
    // with 12 unread gives false, with 0 unread true. Warnings leave the exit status at 0.
    warn_input(input, s.input, !options.allow_unfinished || s.unread_records == 0,
               [](const std::string& text) { std::fprintf(stderr, "tqxcheck: warning: %s\n", text.c_str()); });
    return 0;
}
