#include "inspect/inspection.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <system_error>

#include "common/host_common.h"
#include "common/piece_observer.h"
#include "inspect/input_check.h"
#include "inspect/output_file.h"
#include "inspect/piece_set.h"
#include "inspect/report_json.h"
#include "inspect/roundtrip.h"
#include "inspect/text_escape.h"
#include "seam/record_format.h"
#include "common/path_text.h"

namespace {

void print_out(const std::string& text) { host_write_stdout(text); }

void print_err(const std::string& text) {
    const std::string line = "tqxsplit: " + text + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

// A size in bytes: whole, or as the shortest text that reads back.
std::string bytes_text(double bytes) {
    if (bytes < 1e15 && bytes == static_cast<double>(static_cast<std::uint64_t>(bytes))) {
        return std::to_string(static_cast<std::uint64_t>(bytes)) + " bytes";
    }
    return number_text(bytes) + " bytes";
}

std::string no_input_text() {
    return "covers no input record: it holds only the records the split adds";
}

// A size in KB as the user gives one.
std::string kb_text(double bytes) { return number_text(bytes / k_bytes_per_kb); }

// Why a piece more than 10% over the size asked went over: it had no place
// to cut in a stretch, which with --whole-drill-cycles may be a drill cycle.
std::string no_place_text(const PieceRow& row) {
    return row.ran_on_in_drill_cycle ? "no place to cut in that stretch, inside a drill cycle (--whole-drill-cycles)"
                                     : "no place to cut in that stretch";
}

// Why the piece of `row` is over the hard limit `max_bytes`. A piece within
// 10% of the size went over it by the usual overshoot, the records up to
// the place to cut and the trailer: a lower size keeps it under. A piece
// further over had no place to cut in a stretch.
std::string over_max_reason(const PieceRow& row, double size_bytes, std::uint64_t max_bytes) {
    // A piece that ran on inside a drill cycle went on to the cycle's end,
    // however low the size.
    if (!(size_bytes > 0.0) || warned_over_size(row, size_bytes) || row.bytes <= max_bytes ||
        static_cast<double>(row.bytes) <= size_bytes || row.ran_on_in_drill_cycle) {
        return no_place_text(row);
    }
    const std::uint64_t lower = row.bytes - max_bytes;
    const double overshoot = static_cast<double>(row.bytes) - size_bytes;
    std::string text = "the usual overshoot past the size took it over (" + number_text(overshoot) +
                       " bytes over " + kb_text(size_bytes) +
                       " KB: the records up to the place to cut, and the trailer): the size must be "
                       "at least " + std::to_string(lower) + (lower == 1 ? " byte" : " bytes") + " lower";
    const double lowered = size_bytes - static_cast<double>(lower);
    text += lowered >= k_lowest_size_kb * k_bytes_per_kb ? ", " + kb_text(lowered) + " KB or less" : ", below the least size (1 KB)";
    return text;
}

std::string over_max_text(const PieceRow& row, const RunTable& run) {
    return std::to_string(row.bytes) + " bytes, over --max-size (" + std::to_string(run.max_bytes) +
           " bytes): " + over_max_reason(row, run.size_bytes, run.max_bytes);
}

// The pieces over the size asked are named one a line up to this many,
// the rest in one line.
constexpr std::size_t k_most_size_warnings = 10;

// Warns about the pieces more than 10% over the size asked (the usual
// overshoot to the next place to cut is not worth a warning), and about a
// last piece without input.
void warn_sizes(const RunTable& run) {
    std::size_t told = 0;
    std::size_t more = 0;
    for (const PieceRow& row : run.pieces) {
        if (!row.complete || !warned_over_size(row, run.size_bytes)) continue;
        if (told == k_most_size_warnings) {
            ++more;
            continue;
        }
        ++told;
        print_err("warning: " + row.path + " is " + std::to_string(row.bytes) +
                  " bytes, over the size asked (" + bytes_text(run.size_bytes) +
                  ") by more than 10%: " + no_place_text(row));
    }
    more += run.over_size_dropped;
    if (more > 0) {
        print_err("warning: and " + std::to_string(more) + (more == 1 ? " more piece" : " more pieces") +
                  " over the size asked by more than 10% (--plan or --report marks every piece "
                  "over it)");
    }
    if (!run.pieces.empty() && run.pieces.back().no_input_record) {
        const PieceRow& last = run.pieces.back();
        print_err("warning: " + last.path + " (" + std::to_string(last.bytes) + " bytes) " +
                  no_input_text());
    }
}

// What the run read of its input's records: the line reader's count of the
// code lines, less what lies before a restart program, and the records
// copied into the pieces.
InputRecords input_records(const RunTable& run, const HostInputFacts& read, double tol) {
    InputRecords r;
    if (!read.known || run.status == RunStatus::failed) return r;
    r.known = true;
    r.lines = read.lines;
    r.records = read.records;
    r.not_record_codes = read.not_record_codes;
    r.first_line = read.first_not_record_code;
    r.first_text = read.first_text;
    r.first_size = read.first_size;
    r.ends_with_end_record = read.ends_with_end_record;
    r.tol = tol;
    const std::uint64_t before = std::min(run.records_before, read.records);
    r.motion_records = read.motion_records - std::min(run.motion_before, read.motion_records);
    // Of the records a piece covers, the engine copies every one but the
    // end records (1003) and the moves that repeat the position.
    const std::uint64_t covered = read.records - before;
    const std::uint64_t ends = read.end_records - std::min(run.ends_before, read.end_records);
    const std::uint64_t kept = run.records_copied + ends;
    r.dropped_moves = covered > kept ? covered - kept : 0;
    return r;
}

// Where an interrupted run stopped: the input line reached and its last piece.
void tell_stop(const RunTable& run, bool plan) {
    const PieceRow* const last = last_complete_piece(run);
    if (run.input.empty()) {
        print_err("interrupted: nothing was split");
    } else if (last == nullptr) {
        print_err("interrupted: " + run.input + (plan ? " was not planned" : " was not split") +
                  ", no piece was written");
    } else {
        print_err("interrupted at input line " + std::to_string(run.input_lines) + " of " +
                  run.input + ": " + last->path +
                  (plan ? " ends the plan; the rest of the input was not planned"
                        : " is the last piece written; the rest of the input was not split"));
    }
}

// What the plan says of the pieces that begin inside a drill cycle.
std::string re_drill_text(const RunTable& run) {
    std::size_t count = 0;
    bool at_cuts = false;
    for (const PieceRow& row : run.pieces) {
        if (!row.re_drills) continue;
        ++count;
        if (row.start != PieceStart::restart) at_cuts = true;
    }
    if (count == 0) return "";
    std::string text = std::to_string(count) +
                       (count == 1 ? " piece begins inside a drill cycle and re-drills the last hole "
                                     "drilled before it (column re-drills): its header restates"
                                   : " pieces begin inside a drill cycle and re-drill the last hole "
                                     "drilled before them (column re-drills): their header restates") +
                       " the cycle at that hole. Mostly harmless for drilling, a hole drilled "
                       "again can spoil a tapped thread or a reamed bore";
    if (at_cuts && !run.whole_drill_cycles) text += "; --whole-drill-cycles cuts outside drill cycles only";
    return text + ".\n";
}

void print_table(const RunTable& run) {
    const bool re_drills = any_re_drills(run);
    std::string text = "Plan for " + (run.input.empty() ? std::string("the input") : run.input) +
                       " (nothing was written):\n" + table_heading(re_drills) + "\n";
    std::uint64_t bytes = 0;
    std::size_t existing = 0;
    for (const PieceRow& row : run.pieces) {
        text += table_row(row, true, re_drills) + "\n";
        bytes += row.bytes;
        if (row.existed) ++existing;
    }
    text += std::to_string(run.pieces.size()) + (run.pieces.size() == 1 ? " piece, " : " pieces, ") +
            std::to_string(bytes) + " bytes in all";
    if (run.status != RunStatus::completed) text += std::string("; the run ") + status_name(run.status);
    if (!run.leftovers.empty()) text += "; left from an earlier split: " + range_text(run.leftovers);
    text += "\n";
    if (run.from_line != 0 && !run.pieces.empty() && run.pieces.front().first_line != 0) {
        const std::uint64_t asked = run.from_line - (run.from_line + 1) % 2;
        const std::uint64_t begins = run.pieces.front().first_line;
        if (begins == 1 && asked > 1 && run.restart_at_tool_change) {
            text += "The restart from line " + std::to_string(run.from_line) +
                    " begins at line 1, the tool change before it, which is the first record: "
                    "no move came between, and the restart program is the whole program.\n";
        } else if (begins == 1 && asked > 1) {
            text += "No tool change comes before line " + std::to_string(run.from_line) +
                    ": the restart program is the whole program.\n";
        } else if (begins < asked) {
            text += "The restart from line " + std::to_string(run.from_line) + " begins at line " +
                    std::to_string(begins) + ", the tool change before it: no move came between.\n";
        }
    }
    const InputRecords& records = run.input_records;
    if (records.known) {
        // Every plan says how many moves were dropped; the rest as a run warns.
        text += dropped_moves_text(records) + (unusual_drops(records) ? ": check --tol.\n" : ".\n");
        const std::string input = run.input.empty() ? std::string("The input") : run.input;
        warn_input(input, records, run.status == RunStatus::completed,
                   [&](const std::string& line) { text += line + ".\n"; }, false);
    }
    if (existing > 0) {
        text += std::to_string(existing) +
                (existing == 1 ? " of these files exists already: a split asks before replacing it"
                               : " of these files exist already: a split asks before replacing each") +
                " (--yes replaces without asking, --no-clobber stops there).\n";
    }
    // The pieces marked over the size: those more than 10% over had no
    // place to cut in a stretch; the others went over it by the usual
    // overshoot to the next place to cut.
    std::size_t far_over = 0;
    std::size_t in_drill_cycles = 0;
    std::size_t near_over = 0;
    for (const PieceRow& row : run.pieces) {
        if (!row.over_size || row.over_max_size) continue;
        if (!warned_over_size(row, run.size_bytes)) {
            ++near_over;
        } else {
            ++(row.ran_on_in_drill_cycle ? in_drill_cycles : far_over);
        }
    }
    if (far_over > 0) {
        text += std::to_string(far_over) + (far_over == 1 ? " piece is" : " pieces are") +
                " over the size asked (" + bytes_text(run.size_bytes) + ") by more than 10%" +
                (far_over == 1 ? ": no place to cut in that stretch.\n"
                               : ": no place to cut in those stretches.\n");
    }
    if (in_drill_cycles > 0) {
        text += std::to_string(in_drill_cycles) + (in_drill_cycles == 1 ? " piece is" : " pieces are") +
                " over the size asked (" + bytes_text(run.size_bytes) + ") by more than 10%" +
                (in_drill_cycles == 1
                     ? ": no place to cut in that stretch, inside a drill cycle (--whole-drill-cycles).\n"
                     : ": no place to cut in those stretches, inside drill cycles (--whole-drill-cycles).\n");
    }
    if (near_over > 0) {
        text += std::to_string(near_over) + (near_over == 1 ? " piece is" : " pieces are") +
                " over the size asked (" + bytes_text(run.size_bytes) +
                ") by 10% or less: the records up to the next place to cut.\n";
    }
    if (!run.pieces.empty() && run.pieces.back().no_input_record) {
        text += run.pieces.back().path + " " + no_input_text() + ".\n";
    }
    text += re_drill_text(run);
    if (const PieceRow* const row = first_over_max_size(run)) {
        text += "A split would stop at " + row->path + ": " + over_max_text(*row, run) + ".\n";
    }
    print_out(text);
}

// The problem --verify reports for pieces an earlier split left: the first
// of them, and all of them.
std::string leftover_problem(const std::vector<std::string>& leftovers) {
    std::string text = leftovers.front() + ": a piece left from an earlier split";
    if (leftovers.size() > 1) text += " (" + range_text(leftovers) + ")";
    return text;
}

}  // namespace

Inspection::Inspection(InspectionOptions options) : options_(std::move(options)) {
    if (!options_.preview_path.empty()) {
        preview_ = std::make_unique<PreviewBuilder>();
        recorder_.set_preview(preview_.get());
    }
}

Inspection::~Inspection() { host_end_pieces(); }

bool Inspection::detailed() const {
    return options_.plan || options_.verify || !options_.report_path.empty() ||
           !options_.preview_path.empty();
}

void Inspection::begin_run(PieceSettings& pieces) {
    // What an earlier reading of an input saw is none of this run's.
    host_take_input_facts();
    recorder_.begin_run("", options_.plan, detailed());
    pieces.observer = &recorder_;
    pieces.dry_run = options_.plan;
}

PieceNaming Inspection::naming() const {
    PieceNaming naming;
    naming.from_line = options_.from_line;
    naming.digits = options_.piece_digits;
    naming.separator = options_.piece_separator;
    return naming;
}

int Inspection::end_run(const std::string& input, const RunFacts& facts) {
    host_end_pieces();
    RunTable run = recorder_.end_run(facts.status);
    run.input = input;
    run.from_line = options_.from_line;
    run.whole_drill_cycles = options_.whole_drill_cycles;
    if (!input.empty()) {
        run.leftovers = pieces_above(piece_base(input, naming()), complete_pieces(run), options_.piece_digits);
    }
    run.size_bytes = facts.size_bytes;
    run.max_bytes = options_.max_bytes;
    run.input_records = input_records(run, host_take_input_facts(), options_.tol);
    mark_pieces(run);
    if (preview_title_.empty()) preview_title_ = input;
    int result = 0;
    if (options_.plan) {
        print_table(run);
        if (first_over_max_size(run) != nullptr) result = 1;
    } else {
        warn_sizes(run);
        warn_input(input.empty() ? std::string("the input") : input, run.input_records,
                   run.status == RunStatus::completed,
                   [](const std::string& text) { print_err("warning: " + text); });
        result = tell_piece_set(run, facts.stopped_at_piece);
    }
    if (!input.empty()) {
        const std::string unsorted =
            unsorted_names_text(piece_base(input, naming()), complete_pieces(run), options_.piece_digits);
        if (!unsorted.empty()) print_err("warning: " + unsorted);
    }
    if (facts.status == RunStatus::stopped) tell_stop(run, options_.plan);
    const RunStatus status = facts.status;
    if (options_.verify && !options_.plan) {
        if (status == RunStatus::failed || run.pieces.empty()) {
            print_err("verify: " + (input.empty() ? std::string("the input") : input) +
                      ": not verified, the split did not complete");
        } else if (input.empty()) {
            print_err("verify: not verified: the input's name is not known");
            result = 1;
        } else {
            std::vector<std::string> pieces;
            for (const PieceRow& row : run.pieces) {
                if (row.complete) pieces.push_back(row.path);
            }
            const VerifyResult checked =
                check(input, pieces, status != RunStatus::completed);
            if (checked.ok() && !run.leftovers.empty()) {
                print_err("verify: " + leftover_problem(run.leftovers));
                result = 1;
            } else {
                result = tell_verified(input, pieces, checked);
            }
        }
    }
    runs_.push_back(std::move(run));
    return result;
}

int Inspection::tell_piece_set(RunTable& run, bool stopped_at_piece) const {
    const std::size_t written = complete_pieces(run);
    if (run.status == RunStatus::failed) {
        if (!stopped_at_piece) return 0;
        // The folder may now hold a mix of this split and an earlier one.
        const PieceRow* const last = last_complete_piece(run);
        if (last == nullptr && run.leftovers.empty()) return 0;
        std::string text = run.input + (last == nullptr ? " was not split: no piece was written"
                                                        : " was not split to its end: ");
        if (last != nullptr) {
            text += range_text(run.pieces.front().path, last->path, written) +
                    (written == 1 ? " is new" : " are new");
        }
        if (!run.leftovers.empty()) text += "; " + leftover_text(run.leftovers);
        print_err(text);
        return 0;
    }
    if (run.leftovers.empty()) return 0;
    if (run.status != RunStatus::completed || !options_.clean) {
        if (options_.verify) return 0;  // the check names them as its problem
        const bool one = run.leftovers.size() == 1;
        print_err("warning: " + leftover_text(run.leftovers) +
                  (run.status == RunStatus::completed
                       ? (one ? "; --clean removes it" : "; --clean removes them")
                       : std::string()));
        return 0;
    }
    int result = 0;
    for (const std::string& path : run.leftovers) {
        std::error_code error;
        if (!std::filesystem::remove(filesystem_path(path), error) && error) {
            print_err("--clean: cannot remove " + path + ": " + error.message());
            result = 1;
        }
    }
    if (result == 0 && !options_.quiet) {
        print_err("removed " + range_text(run.leftovers) + ", left from an earlier split");
    }
    run.leftovers = pieces_above(piece_base(run.input, naming()), written, options_.piece_digits);
    return result;
}

int Inspection::finish() {
    int result = 0;
    std::string error;
    if (!options_.report_path.empty()) {
        if (!write_output(options_.report_path, report_json(runs_), error)) {
            print_err("--report " + options_.report_path + ": cannot write it: " + error);
            result = 1;
        }
    }
    if (preview_) {
        std::ostringstream svg;
        preview_->write_svg(svg, preview_title_);
        if (!write_output(options_.preview_path, svg.str(), error)) {
            print_err("--preview " + options_.preview_path + ": cannot write it: " + error);
            result = 1;
        }
    }
    return result;
}

std::string Inspection::over_limit_reason(std::uint64_t bytes) const {
    const std::vector<PieceRow>& rows = recorder_.table().pieces;
    for (auto row = rows.rbegin(); row != rows.rend(); ++row) {
        if (!row->complete && row->bytes == bytes) {
            return over_max_reason(*row, size_bytes_ ? size_bytes_() : 0.0, options_.max_bytes);
        }
    }
    return "";
}

int Inspection::verify_existing(const std::string& input) const {
    const std::string refusal = toolpath_refusal(input);
    if (!refusal.empty()) {
        print_err(refusal);
        return 1;
    }
    const std::string base = piece_base(input, naming());
    std::vector<std::string> pieces = existing_pieces(input, naming());
    // Pieces past a gap in the numbers belong to no split of these pieces.
    std::vector<std::string> leftovers = pieces_above(base, pieces.size(), options_.piece_digits);
    VerifyResult result = check(input, pieces, false);
    if (!result.ok() && pieces.size() > 1) {
        // The set may be a split followed by pieces of an earlier, finer
        // one: when the pieces before the first problem hold the whole
        // input, those from it on are leftovers.
        std::size_t first_bad = 0;
        while (first_bad < pieces.size() && pieces[first_bad] != result.problem->file) ++first_bad;
        if (first_bad > 0 && first_bad < pieces.size()) {
            const std::vector<std::string> head(pieces.begin(), pieces.begin() + first_bad);
            VerifyResult head_result = check(input, head, false);
            if (head_result.ok()) {
                leftovers.insert(leftovers.begin(), pieces.begin() + first_bad, pieces.end());
                pieces = head;
                result = std::move(head_result);
            }
        }
    }
    if (result.ok() && !leftovers.empty()) {
        print_err("verify: " + leftover_problem(leftovers));
        return 1;
    }
    const int status = tell_verified(input, pieces, result);
    // What a split of the input warns of, by the check's own reading of it
    // (after a split, the split has said it).
    if (status == 0) {
        warn_input(input, result.input, true, [](const std::string& text) { print_err("warning: " + text); });
    }
    return status;
}

VerifyResult Inspection::check(const std::string& input, const std::vector<std::string>& pieces,
                               bool unfinished) const {
    VerifyProgress progress;
    if (options_.progress) {
        progress = [&](const char* step, std::uint64_t done, std::uint64_t total) {
            options_.progress((input + ": " + step).c_str(), done, total);
        };
    }
    SplitModes modes;
    modes.tool_change_starts = options_.by_tool;
    modes.cut_at_rapids = options_.cut_at_rapids;
    modes.from_line = options_.from_line;
    modes.whole_drill_cycles = options_.whole_drill_cycles;
    VerifyResult result = verify_split(input, pieces, options_.tol, unfinished, progress, modes);
    if (options_.progress_done) options_.progress_done();
    return result;
}

int Inspection::tell_verified(const std::string& input, const std::vector<std::string>& pieces,
                              const VerifyResult& result) const {
    if (!result.ok()) {
        print_err("verify: " + describe(*result.problem));
        return 1;
    }
    if (!options_.quiet) {
        const bool one = pieces.size() == 1;
        print_out("OK: " + std::to_string(pieces.size()) + (one ? " piece" : " pieces") + " of " +
                  input + (one ? " stands on its own and holds its " : " stand on their own and hold its ") +
                  std::to_string(result.copied_records) + " copied records in order (" +
                  pieces.front() + (pieces.size() > 1 ? " to " + pieces.back() : std::string()) +
                  ")\n");
    }
    return 0;
}
