// Watches the pieces of a run as the file services write them and builds
// the table of the split (and, when asked, its preview) from what it sees:
// nothing of the engine is changed or consulted.
//
// A piece line that lies in the line reader's buffer is a copied input
// record; every other line was generated at a split (header or trailer).
// The trailer is the generated end record (1003) and, right before it, a
// generated 80 record (a drill cycle ended) or a generated rapid with feed
// -2 (the retract); the header's own moves have feed -1 or the plunge feed,
// so the two never mix. The tool's position is followed through every move
// written, so the Z at which a piece is cut is the Z before its trailer.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "host/common/piece_observer.h"
#include "host/inspect/piece_table.h"
#include "host/inspect/toolpath_records.h"

class PreviewBuilder;

class SplitRecorder final : public HostPieceObserver {
public:
    // Called with each row once it is known how its piece ends and whether
    // it was put in place: when a later piece opens, or when the run ends.
    using RowDone = std::function<void(const PieceRow&)>;

    // Starts a run on `input`; `plan`: nothing is written (a dry run).
    // Without `detailed` only each piece's bytes and copied records are
    // counted, by the host once the piece's first copied record is past: no
    // record is read, so watching every run costs next to nothing.
    void begin_run(const std::string& input, bool plan, bool detailed = true);
    // Ends the run with the status the host saw; returns its table.
    const RunTable& end_run(RunStatus status);

    // How the run cuts besides by size (tqxsplit's --at and --from), so the
    // table tells why each piece begins; none by default.
    void set_modes(std::vector<std::uint64_t> cut_lines, std::uint64_t from_line);

    void on_row(RowDone done) { row_done_ = std::move(done); }
    // Where a run that is not detailed learns the size it splits at, in
    // bytes (0 while not known): with it, it keeps only the rows its
    // warnings read, so that watching a split of any number of pieces takes
    // constant memory.
    void set_size_source(std::function<double()> size_bytes) { size_source_ = std::move(size_bytes); }
    // Also feeds every record to `preview` (null: none).
    void set_preview(PreviewBuilder* preview) { preview_ = preview; }

    const RunTable& table() const { return table_; }

    void piece_opened(const std::string& path, bool existed) override;
    bool piece_line(const char* line, std::size_t size) override;
    HostPieceCounts* piece_counts() override { return &counted_; }
    void piece_closed() override;
    void piece_result(PieceResult result) override;
    bool follows_records() const override { return preview_ != nullptr; }
    void piece_discarded() override;

private:
    struct Seen {
        std::int16_t code = -1;
        bool copied = false;
        bool retract = false;
        double z_before = 0.0;
    };

    // A closed piece's row until its result is known, with the input lines
    // read when it ended.
    struct Closing {
        PieceRow row;
        std::uint64_t lines = 0;
        bool known = false;
        bool absent = false;  // its file was never created: no row of the run
    };

    void record_done(std::string_view parameter_line, bool copied);
    void finish_piece(bool known, bool complete);
    void settle();
    std::size_t rows_so_far() const;
    PieceRow& last_row();
    std::uint64_t lines_read() const;
    void notify_rows();
    void take_cut_lines(std::uint64_t up_to);
    void begins_at_tool_change();
    void first_copied(const char* line, std::size_t size);
    void drop_plain_row();
    void take_counts();

    RunTable table_;
    PieceRow row_;
    // The open piece's lines the host counted once a run that is not
    // detailed had seen what it reads of the piece's records.
    HostPieceCounts counted_{};
    bool open_ = false;
    bool detailed_ = true;
    std::size_t notified_ = 0;
    RowDone row_done_;
    std::function<double()> size_source_;
    // Rows of pieces over the size asked kept in a plain run, and whether
    // every piece so far was complete.
    std::size_t over_size_kept_ = 0;
    bool all_complete_ = true;
    // Rows of closed pieces whose results are not all known, in order, and
    // whether a piece was not put in place (the run stopped there).
    std::deque<Closing> closing_;
    bool stopped_ = false;
    PreviewBuilder* preview_ = nullptr;
    const HostInput* input_ = nullptr;
    std::uint64_t lines_at_open_ = 0;
    // The lines to cut at, ascending, and the first not reached by a cut.
    std::vector<std::uint64_t> cut_lines_;
    std::size_t next_cut_ = 0;
    std::size_t next_cut_at_open_ = 0;
    std::uint64_t from_line_ = 0;
    // No rebuilt tool change written to the piece so far.
    bool only_texts_ = true;
    // The code line of the record being written, kept until its parameter line.
    std::string code_line_;
    bool code_copied_ = false;
    bool have_code_ = false;
    // Followed through the run: position, and the multi-axis mode of the
    // copied records.
    Point3 position_{};
    bool multi_axis_ = false;
    Seen last_{};
    Seen before_last_{};
};
