// What tqxsplit's --plan, --report, --preview and --verify do around the
// runs of the module's command: the console host calls these before and
// after each run, and once at the end.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/host_common.h"
#include "inspect/piece_set.h"
#include "inspect/piece_table.h"
#include "inspect/preview_svg.h"
#include "inspect/split_recorder.h"
#include "inspect/verify_pieces.h"
#include "seam/record_format.h"

struct InspectionOptions {
    bool plan = false;         // a dry run: nothing is written, the table is printed
    std::string report_path;   // JSON table of every run; empty: none
    std::string preview_path;  // SVG plot; empty: none
    bool verify = false;       // check the pieces once the run has written them
    double tol = k_default_tolerance;
    bool quiet = false;        // nothing on stdout but the plan's table
    bool clean = false;        // remove the pieces an earlier split left, after a completed run
    // Told how far a check has come, with the input's name before the step;
    // none: nothing is told.
    VerifyProgress progress;
    // Called when a check is over, to take the progress away.
    std::function<void()> progress_done;
    // How the split cuts besides by size (tqxsplit's --by-tool, --cut-at-rapids,
    // --at, --from).
    bool by_tool = false;
    bool cut_at_rapids = false;
    std::vector<std::uint64_t> cut_lines;
    std::uint64_t from_line = 0;  // a restart program from this line: its own piece names
    bool whole_drill_cycles = false;  // no cut inside a drill cycle (--whole-drill-cycles)
    // How the pieces are named (tqxsplit's --digits and --separator).
    std::uint32_t piece_digits = 0;
    std::string piece_separator;
    std::uint64_t max_bytes = 0;  // --max-size; 0: none
};

// What the console host saw of a run, beside its pieces.
struct RunFacts {
    RunStatus status = RunStatus::completed;
    // The run stopped at a piece: its overwrite was refused, or it could not
    // be written or put in place.
    bool stopped_at_piece = false;
    double size_bytes = 0.0;  // the size the run split at; 0: not known
};

class Inspection {
public:
    explicit Inspection(InspectionOptions options);
    ~Inspection();
    Inspection(const Inspection&) = delete;
    Inspection& operator=(const Inspection&) = delete;

    // Before a run of the command. Makes the piece observer that of
    // `pieces` (in a plan, in dry-run mode); it reads the records only when
    // the options need it.
    void begin_run(PieceSettings& pieces);
    // What the module is to tell the run begun last (m_listen), from its
    // start to its end.
    SectionListener listener() { return recorder_.listener(); }
    // Where the runs learn the size they split at, in bytes (0 while not
    // known); see SplitRecorder::set_size_source.
    void watch_size(std::function<double()> size_bytes) {
        size_bytes_ = size_bytes;
        recorder_.set_size_source(std::move(size_bytes));
    }
    // Why the piece of `bytes` the current run could not put in place went
    // over --max-size: the usual overshoot past the size (and how much
    // lower the size must be), or no place to cut in a stretch; "" when the
    // run holds no such piece. For the file services' piece error.
    std::string over_limit_reason(std::uint64_t bytes) const;
    // After the run: `input` is the file it split (empty when unknown),
    // `facts` how it ended. Prints the plan's table, says what the folder
    // holds beside the pieces just written (and removes the leftovers of an
    // earlier split with --clean), verifies the pieces. Returns 1 when a
    // check found a problem or a leftover could not be removed, else 0.
    int end_run(const std::string& input, const RunFacts& facts);
    // After every run: writes the report and the preview. Returns 1 when one
    // of them could not be written, else 0.
    int finish();

    // --verify on the pieces that stand beside `input` already, without
    // splitting. Returns 0 when they are sound, 1 on a problem.
    int verify_existing(const std::string& input) const;

private:
    bool detailed() const;
    // How the pieces of every run are named.
    PieceNaming naming() const;
    // The warnings and the cleaning of a run that was no plan; returns 1
    // when a leftover could not be removed. Leaves in `run` the leftovers
    // that still stand.
    int tell_piece_set(RunTable& run, bool stopped_at_piece) const;
    // Checks the pieces of `input`, showing the progress.
    VerifyResult check(const std::string& input, const std::vector<std::string>& pieces,
                       bool unfinished) const;
    // Prints the result of a check: OK, or its problem. Returns 1 on a problem.
    int tell_verified(const std::string& input, const std::vector<std::string>& pieces,
                      const VerifyResult& result) const;

    InspectionOptions options_;
    std::function<double()> size_bytes_;
    SplitRecorder recorder_;
    std::unique_ptr<PreviewBuilder> preview_;
    std::string preview_title_;
    std::vector<RunTable> runs_;
};
