// The command line of tqxsplit: what the user asked for, and its parsing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "seam/record_format.h"

// How overwrite questions are answered.
enum class OverwritePolicy {
    ask,     // ask on a terminal; without one, answer no
    always,  // --yes
    never,   // --no-clobber
};

struct ConsoleOptions {
    std::vector<std::string> inputs;
    std::optional<double> size_kb;  // none: ask on a terminal, else keep the current size
    std::optional<double> max_size_kb;  // the hard limit of a piece; none: no limit
    // Without --size, the size that --max-size sets, 1 KB below it (at
    // least 1 KB): used, or offered at the size prompt; none without it.
    std::optional<double> size_below_max_kb;
    OverwritePolicy overwrite = OverwritePolicy::ask;
    double tolerance = k_default_tolerance;
    bool quiet = false;
    bool sync = false;  // flush each piece and its folder to the disk
    bool clean = false;  // remove the pieces an earlier split left, after a completed run
    std::string output_dir;  // empty: the pieces go beside each input
    unsigned threads = 0;  // threads a split may use; 0: one per CPU the process may run on
    std::string module_path;  // empty: the module of this installation (find_default_module)
    bool show_version = false;  // --version: print the versions and the module's path
    // Seeing a split (host/inspect): a dry run with its table, the table as
    // JSON, an SVG plot, and the check of the pieces.
    bool plan = false;
    std::string report_path;   // empty: no report
    std::string preview_path;  // empty: no preview
    bool verify = false;
    // Where pieces are cut besides by size (the module's m_configure): before
    // every tool change, at the given input lines, and a restart program.
    bool by_tool = false;
    std::vector<std::uint64_t> cut_lines;  // as given, each from 1
    std::uint64_t from_line = 0;           // 0: the whole program
    // How the pieces are named, and two more places to cut or not to cut
    // (options of version 2 of the module's m_configure).
    std::uint32_t piece_digits = 0;  // 0: numbers as they are; else zero-padded to this width
    std::string piece_separator;     // between the stem and the number; empty: none
    bool cut_at_rapids = false;
    bool whole_drill_cycles = false;
    // Any option of version 2 of m_configure is in use.
    bool second_modes() const {
        return piece_digits != 0 || !piece_separator.empty() || cut_at_rapids || whole_drill_cycles;
    }
    bool modes() const { return by_tool || !cut_lines.empty() || from_line != 0 || second_modes(); }
    // --verify without --size: check the pieces beside each INPUT, split nothing.
    bool verify_only() const { return verify && !size_kb && !plan; }
};

enum class ParseOutcome {
    run,        // options are in `options`
    shown,      // --help was printed; exit 0
    usage_error // `error` holds a one-line reason; exit 2
};

// Parses the command line into `options`. Prints --help itself; on a usage error returns the reason in `error` without printing.
ParseOutcome parse_console_options(int argc, const char* const* argv, ConsoleOptions& options,
                                   std::string& error);

// Reads a line number: decimal digits only, from 1. False for anything else.
bool parse_line_number(const std::string& text, std::uint64_t& line);

// --max-size in whole bytes as the file services count them; 0 without it
// (and beyond 2^64 bytes, which no file reaches).
std::uint64_t max_piece_bytes(const ConsoleOptions& options);

// Reads a whole decimal number (an optional sign, digits, point, exponent)
// as the toolpath file parser does, without the locale. False for anything
// else, also for nan, inf and a value too large for a double.
bool parse_finite_number(const std::string& text, double& value);
