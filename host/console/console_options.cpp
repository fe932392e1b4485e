/*
 * Turns the command line into a ConsoleOptions, or into a usage error with a one-line reason.
 * CLI11 does the splitting: parse_console_options binds numeric options to plain texts in a
 * RawOptions and the simple ones straight to the ConsoleOptions. Once parsing has succeeded, the
 * counts of given options are copied into the flags of the RawOptions, and finish_options reads
 * those flags to convert and cross-check the texts. The checks run in a fixed order and stop at
 * the first refusal, since later ones read fields that earlier ones set. The number parsers and
 * max_piece_bytes stand outside the unnamed namespace, so other code can share the same reading of
 * a line number, a real or the size limit.
 */
#include "console/console_options.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string_view>
#include <system_error>
#include <vector>

#include <CLI/CLI.hpp>

#include "common/host_common.h"
#include "common/naming_options.h"
#include "seam/host_services.h"
#include "seam/piece_names.h"
#include "seam/record_format.h"
#include "terminal/help_text.h"

namespace {

// --max-size without --size: the size this far below it leaves room for the
// usual overshoot of a piece past the size.
constexpr double k_size_below_max_kb = 1.0;
// The message in check_threads and the help text of --threads spell this bound out as 64, so all
// three have to change together.
constexpr unsigned k_most_threads = 64;

constexpr const char* k_description =
    "tqxsplit splits a toolpath file (TQX) into numbered pieces of about the\n"
    "chosen size, each of which can be post-processed and run on its own.";

// A raw string: its line breaks and indentation are part of the text, and a closing parenthesis
// directly followed by a double quote would end it early. It repeats limits and defaults that the
// checks below enforce (1 to 1e35 KB, the 1 KB step below --max-size), so a change there has to be
// carried over here.
constexpr const char* k_footer = R"(Pieces:
  part.TQX gives part1.TQX, part2.TQX, ... in the folder of the input. Once a
  piece has reached the size it ends at the next place the toolpath allows,
  closed with a retract (or the end of the drill cycle) and an end-of-program
  record (1003) with the home position. Every later piece starts with the
  program texts, the last tool change rebuilt at the restart point and the
  moves back (or the drill cycle in force). A piece appears under its name
  only once it is complete. --sync also flushes each piece to the disk
  before it takes its name, and the folder after, so that a piece reported
  written survives a power loss; it costs time on small pieces. A temporary
  piece that a killed run left in the folder (.part3.TQX.tqxtmp-...) is
  removed by the next run there, once its process is gone.

Leftovers:
  Files under piece names numbered above the last piece a run wrote (part7.TQX
  ... after a split into 6 pieces) are left from an earlier split: a run says
  so on stderr, --verify fails on them, --plan and --report show them.
  --clean removes them once a run has completed; never after a failed or
  interrupted run, and never a file that is not named as such a piece.

Names:
  --digits N pads the piece numbers with zeros to N digits (part001.TQX, ...)
  so that ls and a glob list them in order; a number past that width keeps
  all its digits (part1000.TQX) and the run warns that the names no longer
  sort. --separator TEXT (letters, -, _ and ., at most 8) stands between the
  name and the number: part-1.TQX, ... A restart program keeps its own
  part-fromLINE-1.TQX, its number padded. --verify without --size and
  tqxcheck need the same options to find the pieces. An input is refused
  before anything is written (exit status 1, whatever --yes says) when its
  split would write a name that a split of another toolpath in the piece
  folder would write: bracket1.TQX, a piece of bracket.TQX beside it, would
  write bracket11.TQX, bracket12.TQX, ..., pieces of bracket.TQX; with
  --separator - it writes bracket1-1.TQX, ... instead.

Size:
  Given in KB, 1 KB = 1000 bytes, from 1 to 1e35. Without --size the size is
  asked on a terminal (offering the current size: 10 at start, or the size
  --max-size sets); without a terminal the current size is used. A piece
  ends at the first place to cut once it holds more than the size less 50
  bytes, so pieces come out a little above the size, and a stretch with no
  place to cut makes a larger piece: a run warns about every piece more than
  10% over the size, and about a last piece that covers no input record;
  --plan and --report mark every piece over the size, and that last piece.
  --max-size is the hard limit, the machine's program memory: a piece over
  it is never put in place and the run stops there (exit status 1), saying
  why it went over; a plan shows it and exits 1. Without --size, --max-size
  M sets the size M - 1 (at least 1), which the size prompt offers; with
  both, choose --size a little below it.

Tolerance:
  Two coordinates are the same point when they differ by less than the
  tolerance (default 0.0001); a feed counts when it is above it.

Threads:
  A split reads the input ahead and parses its numbers on worker threads,
  and creates, writes and names the pieces on a thread of its own, as
  many threads as the CPUs the process may run on (its affinity mask) unless
  --threads says how many; --threads 1 does all on one thread. The pieces
  are the same bytes at every thread count.

Overwriting:
  An existing piece file is replaced only when the user agrees: asked on a
  terminal, refused without one. --yes agrees to every replacement, and
  --no-clobber refuses every one. A refused piece stops that input's run,
  and stderr then says which pieces are new and which are older. At the
  question, y replaces the file, a replaces it and every later one of the
  run, q refuses it and splits no further input; n, Enter or Ctrl-D refuses
  it (yes, all, quit and no too, in any letter case); any other answer asks
  again.

Input:
  Without INPUT the file to split is asked on a terminal, with line editing,
  history and Tab completing file names; ~ is the home folder, and the
  quotes around a dragged-in path are dropped. An answer that names no
  readable file says why and is asked again; Ctrl-D cancels. Several inputs
  are split one after the other; a failed one does not stop the others, but
  two inputs that would write the same piece names (b.tqx and b.nc) are
  refused before the second is split (side by side in the piece folder,
  neither is split: see Names). An input named as a piece of another
  (a1.TQX beside a.TQX), whose split could replace it, fails the call before
  anything is split. --output-dir writes the pieces into
  another, existing folder. Ctrl-C stops the run after the current record
  (or at a prompt or question): the current piece is closed properly, the
  completion message gives the count so far, and stderr says where it
  stopped.

Damaged input:
  An input that is no toolpath is refused before anything is written (exit
  status 1; at the file prompt it is asked again): an empty file, a first
  line that is no record code (one number with a whole value: 1001, 1001.0)
  or has no line end within its first 4096 bytes. A run warns on stderr of
  code lines that are no record code (a line may be missing before the first
  of them), of an input whose last record is no end record (1003: the file
  may be cut short), and of moves dropped as repeats of the position when
  they are at least 10 and more than a quarter of the moves (check --tol).
  --plan and --report give these, and the moves dropped of every run;
  --verify without --size and tqxcheck say the same of the input.

Seeing a split:
  --plan runs the split without writing anything (no piece, no temporary
  file, no question asked) and prints one row per piece: its number, bytes,
  the input lines it covers, the records copied into it, the tool in force,
  the Z at which it is cut, why it starts (first, size, line, tool,
  restart), how it ends, and its file; a file that exists already is
  marked, and a piece that begins inside a drill cycle shows the hole it
  drills again (re-drills: its header restates the cycle at the last hole
  drilled before it). --report writes the same table as JSON once the
  split is done (with --plan, the plan's). --preview writes an XY plot of
  the toolpath, one colour per piece, with the split points numbered. --verify
  checks, after the split, that every piece stands on its own and that the
  pieces hold every copied record of the input in order; it prints OK or
  the first problem as FILE:LINE. Without --size, --verify checks the pieces
  already beside each INPUT (part1.TQX, part2.TQX, ...) and splits nothing.
  FILE - is stdout, which then holds the JSON or SVG alone: the table and
  the lines meant for stdout go to stderr. A device, a FIFO, /dev/stderr or
  /dev/fd/N is written as it stands; through a symbolic link, the file it
  leads to is replaced once the text is complete, and the link stays. A
  usage error: FILE is an input, its name ends in .TQX (in any case), or
  the report and the preview go to the same place.
  Examples:
    tqxsplit --plan -s 50 part.TQX
    tqxsplit -y -s 50 --report part.json --preview part.svg part.TQX
    tqxsplit -y -s 50 --verify part.TQX
    tqxsplit --verify part.TQX

Cutting where the operator needs:
  --by-tool also ends a piece right before every tool change (once the piece
  holds a move), for machines without a tool changer: the next piece starts
  with the program texts and that tool change itself, and the new tool's own
  moves follow. --at LINE,... also cuts at the first place allowed at or
  after each input LINE (lines count from 1, as --plan shows them; every
  --at given counts). --from LINE writes a restart program,
  part-fromLINE-1.TQX, ...: the records before LINE are followed but not
  written, and the first piece starts with the program texts, the last tool
  change rebuilt and the moves back to where the tool was at LINE (or the
  drill cycle in force). A new tool is never sent to where the old one
  stopped: when LINE is a tool change, or no move came since the last one,
  the restart begins at that tool change. A restart that begins at the first
  record (before the first tool change, or backed up to a tool change that
  is the first record) is the whole program, the pieces of a whole split. A
  LINE that no move comes at or after is refused. The size still cuts as
  usual. --cut-at-rapids also allows a cut right after a copied rapid (a
  record read as code 0) that ends no lower than it started: its Z is at or
  above the tracked Z before it, or below that by less than the magnitude
  of the tolerance. Never inside a drill cycle or in multi-axis mode, and
  never while where the tool stands is unknown: at the first move of a piece
  that begins with a copied tool change. So a drill program made of plunges
  (a rapid over each hole, a feed down and back up) can be cut between its
  holes, where the tool travels at the program's safe height; a rapid that
  descends allows no cut. The piece ends, as any other, with a retract to
  the clearance of the tool change in force (no move when the tool stands
  there already) and the end record; the next one comes back over and down
  to the height where it was cut. Check such pieces with --verify
  --cut-at-rapids, or tqxcheck --cut-at-rapids. --whole-drill-cycles allows
  no cut inside a drill cycle (from its 81 or 100 records to its 80), nor
  after its 80 until a move has left its last hole: a piece that reaches the
  size inside a cycle ends at the first place allowed after its 80, so no
  piece drills a hole of the one before again, as tapping and reaming need.
  Such pieces may be larger; the size warnings say "inside a drill cycle".
  Give it to --verify and tqxcheck too: they then refuse a cut inside a cycle.
  Examples:
    tqxsplit --plan --from 1234 part.TQX
    tqxsplit -s 1e35 --by-tool part.TQX
    tqxsplit -s 50 --at 800,2400 part.TQX
    tqxsplit -s 10 --cut-at-rapids drill.TQX
    tqxsplit -s 10 --whole-drill-cycles tap.TQX

Exit status:
  0    every input was split completely (and its pieces verified)
  1    an input could not be opened, was named as a piece of another input
       or would write another program's piece names, or a piece was
       refused, not writable or over --max-size, or a prompt was
       cancelled, or --verify found a problem, or a report, preview or the
       output on stdout was not written
  2    usage error
  130  interrupted (Ctrl-C or SIGTERM); the pieces written so far are complete)";

// `--size` or `--max-size` (`option`): a number of KB within the bounds the
// command accepts.
bool check_size(const char* option, const std::string& text, double& size_kb, std::string& error) {
    // The number lands in size_kb before the range is tested, so after a refusal size_kb may hold
    // a value out of bounds. The caller therefore passes a local and copies it into the options
    // once this returns true.
    if (!parse_finite_number(text, size_kb)) {
        error = std::string(option) + " " + text + ": not a number";
        return false;
    }
    // Separate from the parse so that a well-formed number out of range, such as 0.5, gets a
    // message naming the bounds instead of "not a number".
    if (!is_size_kb(size_kb)) {
        error = std::string(option) + " " + text + ": the size must be from 1 to 1e35 KB";
        return false;
    }
    return true;
}

// `--threads`: a whole number from 1 to k_most_threads.
bool check_threads(const std::string& text, unsigned& threads, std::string& error) {
    // The end of the text is kept because from_chars stops at the first character it cannot use
    // and still reports success; comparing against it is what refuses trailing text.
    const char* const last = text.data() + text.size();
    const std::from_chars_result result = std::from_chars(text.data(), last, threads);
    // Each test catches another kind of text: "abc", "-2" and a number too large for unsigned set
    // ec; "8x" and "1.5" parse but stop before the end; "0" and "65" parse fully and fail the
    // bounds. In the last two cases `threads` has already been overwritten, so the value must not
    // be used after a false return.
    if (result.ec != std::errc{} || result.ptr != last || threads < 1 || threads > k_most_threads) {
        error = "--threads " + text + ": give a whole number of threads from 1 to 64";
        return false;
    }
    return true;
}

// Option values as given, before they are checked.
struct RawOptions {
    // Numeric options are held as typed, so that error messages can quote them exactly and the
    // program's own parsers, not CLI11's conversions, decide what counts as a number.
    std::string size_text;
    std::string max_size_text;
    std::string tolerance_text;
    std::string threads_text;
    // The *_given flags are filled from the parse counts after app.parse. They tell an option that
    // was absent from one that was given, which the text alone cannot do when it is empty.
    bool size_given = false;
    bool max_size_given = false;
    bool tolerance_given = false;
    bool threads_given = false;
    // Kept apart from the options because --yes and --no-clobber are two flags for one setting;
    // finish_options refuses the pair and folds either one into options.overwrite.
    bool yes = false;
    bool no_clobber = false;
    bool report_given = false;
    bool preview_given = false;
    // One entry per --at on the command line, commas included: --at 800,2400 --at 3000 gives two
    // entries, which check_modes splits into three lines.
    std::vector<std::string> at_texts;
    std::string from_text;
    bool from_given = false;
    std::string digits_text;
    std::string separator_text;
    bool digits_given = false;
    bool separator_given = false;
};

// Declares every option of the program on `app`, bound to the texts and
// flags of `raw` and the fields of `options`.
void define_options(CLI::App& app, RawOptions& raw, ConsoleOptions& options) {
    // Bound by reference, as is every option here: the parse writes through these bindings, so
    // `raw` and `options` must outlive app.parse. INPUT is not marked as required, since the file
    // can also be asked on the terminal.
    app.add_option("INPUT", options.inputs,
                   "Toolpath file(s) to split, one run each, one after the other")
        ->type_name("");
    app.add_option("-s,--size", raw.size_text,
                   "Piece size in KB (1 KB = 1000 bytes), from 1 to 1e35")
        ->type_name("KB");
    app.add_option("--max-size", raw.max_size_text,
                   "Hard limit of a piece in KB (the machine's program memory): a larger piece is "
                   "never put in place, and the run stops there. Without --size the size is 1 KB "
                   "below it (at least 1)")
        ->type_name("KB");
    // Giving both this and --no-clobber is accepted by the parse itself; finish_options refuses
    // the pair afterwards.
    app.add_flag("-y,--yes", raw.yes, "Overwrite existing piece files without asking");
    app.add_flag("-n,--no-clobber", raw.no_clobber,
                 "Never overwrite: refuse every existing piece file");
    app.add_option("--tol", raw.tolerance_text,
                   "System tolerance, any finite number (default 0.0001)")
        ->type_name("VALUE");
    app.add_flag("--clean", options.clean,
                 "After a completed run, remove the pieces an earlier split left above the "
                 "last one written");
    app.add_flag("-q,--quiet", options.quiet,
                 "No progress line, and nothing on stdout when a run completes");
    app.add_flag("--sync", options.sync,
                 "Flush each piece and its folder to the disk (survives a power loss)");
    app.add_option("-o,--output-dir", options.output_dir,
                   "Write the pieces into DIR, an existing folder, instead of beside the input")
        ->type_name("DIR");
    app.add_option("--threads", raw.threads_text,
                   "Threads a split may use, from 1 to 64 (default: one per CPU it may run on)")
        ->type_name("N");
    app.add_option("--module", options.module_path,
                   "Load the sectioning module from PATH instead of the one installed with the program")
        ->type_name("PATH");
    // Options that plan, report, preview or verify a run are declared here,
    // each bound to a field of ConsoleOptions and checked in finish_options.
    app.add_flag("--plan", options.plan,
                 "Dry run: write nothing, print the table of the pieces a split would write");
    app.add_option("--report", options.report_path,
                   "Write the table of the pieces as JSON to FILE after the split")
        ->type_name("FILE");
    app.add_option("--preview", options.preview_path,
                   "Write an XY plot of the toolpath, a colour per piece, to FILE (SVG)")
        ->type_name("FILE");
    app.add_flag("--verify", options.verify,
                 "Check the pieces after the split; without --size, check the existing "
                 "pieces of INPUT");
    // Where pieces are cut besides by size; checked in check_modes.
    app.add_flag("--by-tool", options.by_tool,
                 "Also end a piece right before every tool change: a program per tool");
    // An option bound to a vector would go on taking the arguments after it. Limiting each --at to
    // one argument keeps the INPUT in "--at 800,2400 part.TQX" from being read as another value,
    // while TakeAll collects the values of repeated --at options. The limit of one is also what
    // makes single_value_options include --at in the check for empty values.
    app.add_option("--at", raw.at_texts,
                   "Also cut at the first place allowed at or after each input LINE")
        ->type_name("LINE[,LINE...]")
        ->expected(1)
        ->allow_extra_args(false)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    app.add_option("--from", raw.from_text,
                   "Write a restart program from input LINE on: BASE-fromLINE-1.TQX, ...")
        ->type_name("LINE");
    app.add_flag("--cut-at-rapids", options.cut_at_rapids,
                 "Also allow a cut after a rapid (code 0) that ends no lower than it started "
                 "(at or above the Z before it, or below it by less than |--tol|), outside a "
                 "drill cycle and multi-axis mode; for drill programs of plunges");
    app.add_flag("--whole-drill-cycles", options.whole_drill_cycles,
                 "No cut inside a drill cycle, nor at its last hole: a piece that reaches the "
                 "size inside one ends at the first place allowed after its 80 (for tapping and "
                 "reaming, where a hole drilled again is spoilt)");
    // How the pieces are named; checked in check_names.
    app.add_option("--digits", raw.digits_text,
                   "Pad piece numbers with zeros to N digits, from 1 to 9 (part001.TQX, ...), so "
                   "that the names sort in number order")
        ->type_name("N");
    app.add_option("--separator", raw.separator_text,
                   "Put TEXT between the name and the piece number (part-1.TQX, ...): letters, "
                   "-, _ and . only, at most 8")
        ->type_name("TEXT");
    // This only sets a flag: the other options are still checked, and the outcome is still
    // ParseOutcome::run, so the caller has to look at show_version before it starts any work.
    app.add_flag("--version", options.show_version,
                 "Show the version, the module's interface version and the module's path");
}

// The plan, report, preview and verify options that go together.
bool check_inspection(const RawOptions& raw, const ConsoleOptions& options, std::string& error) {
    // Tested ahead of the verify_only cases, so that --verify --plan is told about the
    // contradiction itself and not about a missing --size or INPUT.
    if (options.verify && options.plan) {
        error = "--verify checks the pieces written, and --plan writes none";
        return false;
    }
    // The given flags are used rather than the paths, so this depends on parse_console_options
    // having filled `raw` from the counts.
    if (options.verify_only() && (raw.report_given || raw.preview_given)) {
        error = "--verify without --size splits nothing, so there is nothing to report or "
                "preview: give --size to split first";
        return false;
    }
    // Elsewhere an empty input list is acceptable because the file can be asked for; a check of
    // existing pieces needs the name on the command line.
    if (options.verify_only() && options.inputs.empty()) {
        error = "--verify without --size checks the pieces of each INPUT: give INPUT";
        return false;
    }
    // No INPUT at all passes here, since a single file may still be chosen at the prompt. Compare
    // check_modes, which insists on exactly one.
    if (raw.preview_given && options.inputs.size() > 1) {
        error = "--preview plots one input: give one INPUT";
        return false;
    }
    return true;
}

// `--at` and `--from`: line numbers of the one input, the cut lines after
// the restart line.
bool check_modes(const RawOptions& raw, ConsoleOptions& options, std::string& error) {
    // Handled before --at, because the loop below compares every cut line with options.from_line.
    if (raw.from_given) {
        if (!parse_line_number(raw.from_text, options.from_line)) {
            error = "--from " + raw.from_text + ": not a line number";
            return false;
        }
        // Zero has to be refused here: in options.from_line it stands for "no restart", which is
        // how the test in the --at loop reads it, so letting it through would silently drop the
        // option.
        if (options.from_line == 0) {
            error = "--from 0: lines count from 1";
            return false;
        }
    }
    // Walks each text comma by comma. For "800,2400" the first pass finds the comma at 3, takes
    // "800" and moves start to 4; the second finds no comma, takes "2400" and leaves the loop.
    for (const std::string& text : raw.at_texts) {
        std::size_t start = 0;
        for (;;) {
            const std::size_t comma = text.find(',', start);
            // With no comma left the count is npos, which substr reads as "to the end". After a
            // trailing comma, as in "800,", start equals the length of the text; substr allows
            // that and gives an empty item, which is then reported as a missing line number.
            const std::string item = text.substr(start, comma == std::string::npos ? comma : comma - start);
            std::uint64_t line = 0;
            if (!parse_line_number(item, line)) {
                error = "--at " + text + ": " + (item.empty() ? "a line number is missing" : item + " is not a line number");
                return false;
            }
            if (line == 0) {
                error = "--at " + text + ": lines count from 1";
                return false;
            }
            // A cut at the restart line itself is accepted: with --from 1000, --at 1000 passes and
            // --at 999 is refused.
            if (options.from_line != 0 && line < options.from_line) {
                error = "--at " + item + " comes before --from " + raw.from_text +
                        ": the restart program does not hold that line";
                return false;
            }
            // Lines are appended in the order given, neither sorted nor stripped of duplicates.
            // Nothing is cleared first, so the caller should hand over a ConsoleOptions whose list
            // is still empty.
            options.cut_lines.push_back(line);
            if (comma == std::string::npos) break;
            start = comma + 1;
        }
    }
    // Line numbers mean something for one particular program, so several inputs are refused, and
    // so is none: the file must be named on the command line, not asked for later. When both
    // options are given the message names --from.
    if ((raw.from_given || !raw.at_texts.empty()) && options.inputs.size() != 1) {
        error = std::string(raw.from_given ? "--from" : "--at") +
                " takes line numbers of one program: give one INPUT";
        return false;
    }
    return true;
}

// `--digits` and `--separator`: how the pieces are named.
bool check_names(const RawOptions& raw, ConsoleOptions& options, std::string& error) {
    // The helper fills `error` itself, so a false return can be passed straight on; without
    // --digits the default in options.piece_digits stays.
    if (raw.digits_given && !read_piece_digits(raw.digits_text, options.piece_digits, error)) return false;
    if (raw.separator_given) {
        // Checked before it is stored, so a refused separator never reaches the options.
        if (!check_piece_separator(raw.separator_text, error)) return false;
        options.piece_separator = raw.separator_text;
    }
    return true;
}

// Turns the texts of `raw` into `options`; false with `error` set when one
// is not acceptable.
bool finish_options(const RawOptions& raw, ConsoleOptions& options, std::string& error) {
    // --size comes before --max-size because the limit is compared with options.size_kb, which has
    // to be set by then.
    if (raw.size_given) {
        double size_kb = 0.0;
        if (!check_size("--size", raw.size_text, size_kb, error)) return false;
        options.size_kb = size_kb;
    }
    if (raw.max_size_given) {
        double max_kb = 0.0;
        if (!check_size("--max-size", raw.max_size_text, max_kb, error)) return false;
        // A limit equal to the size is accepted. With --max-size alone there is nothing to
        // compare, and the size is derived from the limit further down.
        if (options.size_kb && max_kb < *options.size_kb) {
            error = "--max-size " + raw.max_size_text + " is below --size " + raw.size_text +
                    ": every piece would be over it";
            return false;
        }
        options.max_size_kb = max_kb;
        // The derived size goes into a field of its own, so that an empty size_kb still means that
        // --size was not given. --max-size 50 gives 49; --max-size 1.5 would give 0.5 and is
        // raised to k_lowest_size_kb.
        if (!options.size_kb) options.size_below_max_kb = std::max(max_kb - k_size_below_max_kb, k_lowest_size_kb);
    }
    // On failure the parser leaves its output alone, so options.tolerance can be passed directly
    // and keeps its default. The sign is not tested: a negative tolerance is accepted.
    if (raw.tolerance_given && !parse_finite_number(raw.tolerance_text, options.tolerance)) {
        error = "--tol " + raw.tolerance_text + ": not a finite number";
        return false;
    }
    if (raw.threads_given && !check_threads(raw.threads_text, options.threads, error)) {
        return false;
    }
    if (raw.yes && raw.no_clobber) {
        error = "--yes and --no-clobber exclude each other";
        return false;
    }
    // With neither flag the policy keeps the value the ConsoleOptions came with.
    if (raw.yes) options.overwrite = OverwritePolicy::always;
    if (raw.no_clobber) options.overwrite = OverwritePolicy::never;
    // Evaluated left to right and stopped at the first false, so `error` holds the reason of the
    // first check that failed. check_inspection comes last and sees the options with sizes, lines
    // and names already in place.
    return check_modes(raw, options, error) && check_names(raw, options, error) &&
           check_inspection(raw, options, error);
}

}  // namespace

// The digit test comes first and rules out signs, blanks, fractions and trailing text. What is
// left for from_chars to refuse is overflow: 18446744073709551615 is the largest number accepted.
// `line` is unchanged on failure. Zero is returned as a valid number, so callers that count from 1
// must refuse it themselves.
bool parse_line_number(const std::string& text, std::uint64_t& line) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
    const std::from_chars_result result = std::from_chars(text.data(), text.data() + text.size(), line);
    return result.ec == std::errc{} && result.ptr == text.data() + text.size();
}

// Gives the --max-size limit in whole bytes. The result 0 arises in two ways: no limit was given,
// or the limit is too large to be held in 64 bits.
std::uint64_t max_piece_bytes(const ConsoleOptions& options) {
    const double bytes = options.max_size_kb.value_or(0.0) * k_bytes_per_kb;
    // 64 unsigned bits end near 1.8447e19, and converting a larger double to an integer is
    // undefined, so such limits give 0 here. The largest size the options accept, 1e35 KB, is 1e38
    // bytes and takes this way out. Writing the test negated makes a NaN leave here too.
    if (!(bytes < 1.8e19)) return 0;
    // A whole number of bytes stays whole, though KB times 1000 may fall a
    // last-place error below it (2.03 KB is 2030 bytes, not 2029).
    const double nearest = std::round(bytes);
    // The tolerance is relative, so it grows with the number as the rounding error of a double
    // does. 2.03 KB lies within it and becomes 2030; 2.0307 KB is about 2030.7 bytes, 0.3 away
    // from 2031 and far outside it, so it is cut down to 2030 and the limit is not exceeded.
    const double whole = std::fabs(bytes - nearest) <= 1e-9 * nearest ? nearest : std::floor(bytes);
    return static_cast<std::uint64_t>(whole);
}

// Used for the sizes and the tolerance; `value` is written on success only. Texts with a separator
// in them are refused up front because the file parser would take them as a list of numbers and
// not as one.
bool parse_finite_number(const std::string& text, double& value) {
    // A number as the toolpath's own lines give one: the file parser reads
    // it, so an option takes every number a file can hold (1e-400 is 0).
    if (text.empty() || text.find_first_of(k_number_separators) != std::string::npos) return false;
    // There is room for two numbers although one is wanted, so that a text the parser reads as
    // more than one can show up in `count` and be refused instead of passing as its first number.
    double parsed[2] = {0.0, 0.0};
    std::int16_t count = 0;
    parse_reals(text.data(), text.size(), 2, parsed, &count);
    if (count != 1) return false;
    value = parsed[0];
    return true;
}

namespace {

// The options that take one value at a time. Given again, the last value
// counts, except for those that keep every value (--at).
std::vector<CLI::Option*> single_value_options(CLI::App& app) {
    // The three conditions leave out, in turn, the positional INPUT, the flags (which have a type
    // size of 0) and options that take several arguments at once. --at passes because
    // define_options sets it to expect one argument. The pointers belong to `app` and are valid as
    // long as it is.
    return app.get_options([](CLI::Option* option) {
        return option->nonpositional() && option->get_type_size() > 0 &&
               option->get_items_expected_max() == 1;
    });
}

// Relies on the policy set in define_options, so parse_console_options has to ask this before it
// switches an option to TakeLast. A new repeatable option declared with TakeAll is picked up here
// without further change.
bool keeps_every_value(const CLI::Option* option) {
    return option->get_multi_option_policy() == CLI::MultiOptionPolicy::TakeAll;
}

// "--size=" gives an option no value: refused, as an empty value is.
bool check_no_empty_equals(int argc, const char* const* argv, std::string& error) {
    // Works on the raw arguments, before CLI11 takes them apart at the equals sign. Index 0 is the
    // program name.
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg(argv[i]);
        // Everything after a bare "--" is a file name, and one that looks like "--x=" must stay
        // usable.
        if (arg == "--") break;
        // The first equals sign must also be the last character. "--size=" is refused, while
        // "--separator==" has its first one earlier and goes on to the ordinary checks with "=" as
        // its value. The length test asks for at least one character of a name, so "--=" is left
        // to CLI11.
        if (arg.size() > 3 && arg.substr(0, 2) == "--" && arg.back() == '=' &&
            arg.find('=') == arg.size() - 1) {
            error = std::string(arg.substr(0, arg.size() - 1)) + ": the value is empty";
            return false;
        }
    }
    return true;
}

// An option given with an empty value is a usage error.
bool check_no_empty_values(CLI::App& app, std::string& error) {
    // Needs a finished parse, as it reads the collected results. Options are looked at in turn,
    // and the first with an empty value gives the message.
    for (CLI::Option* const option : single_value_options(app)) {
        if (option->count() == 0) continue;
        const CLI::results_t& values = option->results();
        // Where the last value wins, the earlier ones do not matter: --size "" --size 50 passes
        // and --size 50 --size "" is refused. For --at every value is used, so one empty value
        // among them is enough to refuse the call.
        const bool empty_given =
            values.empty() ||
            (keeps_every_value(option)
                 ? std::any_of(values.begin(), values.end(), [](const std::string& v) { return v.empty(); })
                 : values.back().empty());
        if (!empty_given) continue;
        error = option->get_name(false, true) + ": the value is empty";
        // The long name reads best: --size, not -s.
        const std::vector<std::string>& names = option->get_lnames();
        // get_lnames gives the names without their dashes, so they are put back. The full name set
        // above stays for an option that has a short name only.
        if (!names.empty()) error = "--" + names.front() + ": the value is empty";
        return false;
    }
    return true;
}

}  // namespace

// Returns `run` when the options are ready to act on, `shown` when the help has been printed and
// nothing is left to do, and `usage_error` with `error` set. On a usage error `options` may be
// partly filled, because the parse writes into it directly, and should not be used.
ParseOutcome parse_console_options(int argc, const char* const* argv, ConsoleOptions& options,
                                   std::string& error) {
    CLI::App app{k_description, "tqxsplit"};
    // Options are written alike on every system (--size, -s): an argument
    // that starts with / is a path, also on Windows.
    app.allow_windows_style_options(false);
    app.footer(k_footer);
    app.get_formatter()->column_width(22);
    RawOptions raw;
    define_options(app, raw, options);
    wrap_option_help(app);
    // CLI11 by default rejects a single-value option that is given twice. With TakeLast, "-s 10 -s
    // 50" means 50. This has to come after define_options, which creates the options, and before
    // the parse, which applies the policy.
    for (CLI::Option* const option : single_value_options(app)) {
        if (!keeps_every_value(option)) option->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    }
    // Done ahead of the parse, so an empty "--size=" is a usage error even when --help is given as
    // well.
    if (!check_no_empty_equals(argc, argv, error)) return ParseOutcome::usage_error;
    try {
        app.parse(argc, argv);
        // Comes before finish_options so that an empty text is reported as an empty value, and not
        // as something that is not a number.
        if (!check_no_empty_values(app, error)) return ParseOutcome::usage_error;
        // An empty text ("--size ''") is still a value given, and refused.
        raw.size_given = app.count("--size") > 0;
        // The names passed to count must match those declared in define_options; renaming an
        // option there means renaming it here.
        raw.max_size_given = app.count("--max-size") > 0;
        raw.tolerance_given = app.count("--tol") > 0;
        raw.threads_given = app.count("--threads") > 0;
        raw.report_given = app.count("--report") > 0;
        raw.preview_given = app.count("--preview") > 0;
        raw.from_given = app.count("--from") > 0;
        raw.digits_given = app.count("--digits") > 0;
        // CallForHelp is itself derived from ParseError, so its handler has to stand first; the
        // other way round, --help would end as a usage error.
        raw.separator_given = app.count("--separator") > 0;
    } catch (const CLI::CallForHelp&) {
        host_write_stdout(app.help());
        return ParseOutcome::shown;
    } catch (const CLI::ParseError& failure) {
        error = failure.what();
        return ParseOutcome::usage_error;
    }
    // Outside the try block, since these checks report through `error` and a false return instead
    // of CLI11 exceptions.
    if (!finish_options(raw, options, error)) return ParseOutcome::usage_error;
    return ParseOutcome::run;
}
