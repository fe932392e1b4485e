#include "host/inspect/inspection.h"

#include <cstdio>
#include <sstream>

#include "host/common/piece_observer.h"
#include "host/inspect/report_json.h"
#include "host/inspect/roundtrip.h"
#include "host/inspect/verify_pieces.h"

namespace {

void print_out(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

void print_err(const std::string& text) {
    const std::string line = "tqxsplit: " + text + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

void print_table(const RunTable& run) {
    std::string text = "Plan for " + (run.input.empty() ? std::string("the input") : run.input) +
                       " (nothing was written):\n" + table_heading() + "\n";
    std::uint64_t bytes = 0;
    std::size_t existing = 0;
    for (const PieceRow& row : run.pieces) {
        text += table_row(row, true) + "\n";
        bytes += row.bytes;
        if (row.existed) ++existing;
    }
    text += std::to_string(run.pieces.size()) + (run.pieces.size() == 1 ? " piece, " : " pieces, ") +
            std::to_string(bytes) + " bytes in all";
    if (run.status != RunStatus::completed) text += std::string("; the run ") + status_name(run.status);
    text += "\n";
    if (existing > 0) {
        text += std::to_string(existing) +
                (existing == 1 ? " of these files exists already: a split asks before replacing it"
                               : " of these files exist already: a split asks before replacing each") +
                " (--yes replaces without asking, --no-clobber stops there).\n";
    }
    print_out(text);
}

}  // namespace

Inspection::Inspection(InspectionOptions options) : options_(std::move(options)) {
    if (!options_.preview_path.empty()) {
        preview_ = std::make_unique<PreviewBuilder>();
        recorder_.set_preview(preview_.get());
    }
}

Inspection::~Inspection() { host_observe_pieces(nullptr, false); }

bool Inspection::watching() const {
    return options_.plan || options_.verify || !options_.report_path.empty() ||
           !options_.preview_path.empty();
}

void Inspection::begin_run() {
    if (!watching()) return;
    recorder_.begin_run("", options_.plan);
    host_observe_pieces(&recorder_, options_.plan);
}

int Inspection::end_run(const std::string& input, RunStatus status) {
    if (!watching()) return 0;
    host_observe_pieces(nullptr, false);
    RunTable run = recorder_.end_run(status);
    run.input = input;
    if (preview_title_.empty()) preview_title_ = input;
    if (options_.plan) print_table(run);
    int result = 0;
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
            result = verify(input, pieces, status != RunStatus::completed);
        }
    }
    runs_.push_back(std::move(run));
    return result;
}

int Inspection::finish() {
    int result = 0;
    std::string error;
    if (!options_.report_path.empty()) {
        if (!write_file_atomically(options_.report_path, report_json(runs_), error)) {
            print_err("--report " + options_.report_path + ": cannot write it: " + error);
            result = 1;
        }
    }
    if (preview_) {
        std::ostringstream svg;
        preview_->write_svg(svg, preview_title_);
        if (!write_file_atomically(options_.preview_path, svg.str(), error)) {
            print_err("--preview " + options_.preview_path + ": cannot write it: " + error);
            result = 1;
        }
    }
    return result;
}

int Inspection::verify_existing(const std::string& input) const {
    return verify(input, find_pieces(input), false);
}

int Inspection::verify(const std::string& input, const std::vector<std::string>& pieces,
                       bool unfinished) const {
    const VerifyResult result = verify_split(input, pieces, options_.tol, unfinished);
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
