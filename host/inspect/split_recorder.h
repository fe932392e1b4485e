// Watches the pieces of a run as the file services write them, and listens
// to what the module says it does (m_listen: why each piece begins, which
// records it copied, how many), and builds the table of the split (and,
// when asked, its preview) from both.
//
// A written record the module said right before it was one of its own was
// generated at a split (header or trailer); every other one is a copied
// input record. How each piece's trailer leaves the machine and the Z at
// which the piece was cut are the module's word too, told as the piece
// ends; the tool's position is followed through every record written only
// for a piece given up before its trailer.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "common/piece_observer.h"
#include "inspect/piece_table.h"
#include "inspect/toolpath_records.h"
#include "seam/section_listener.h"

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

    // What the recorder asks the module to tell it (m_listen) during a run:
    // the pieces and the records the module writes itself (a few a piece),
    // never a call per input record. The recorder must outlive its
    // registration.
    SectionListener listener();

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
    // A closed piece's row until its result is known, with the input lines
    // read when it ended.
    struct Closing {
        PieceRow row;
        std::uint64_t lines = 0;
        bool known = false;
        bool absent = false;  // its file was never created: no row of the run
    };

    void piece_begun(const SectionPieceBegun& piece);
    void piece_ended(const SectionPieceEnded& piece);
    void record_done(std::string_view parameter_line, bool copied);
    void finish_piece(bool known, bool complete);
    void settle();
    std::size_t rows_so_far() const;
    PieceRow& last_row();
    std::uint64_t lines_read() const;
    void notify_rows();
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
    // The code line of the record being written, kept until its parameter
    // line; whether it is copied, and whether the module said that the next
    // record written is one of its own.
    std::string code_line_;
    bool code_copied_ = false;
    bool have_code_ = false;
    bool generated_next_ = false;
    // The next record written is the header's restated drill cycle.
    bool drill_restart_next_ = false;
    bool drill_restart_ = false;
    // What the module told of the open piece at its end.
    SectionPieceEnded ended_{};
    bool have_ended_ = false;
    // The tool's position, followed through every record written.
    Point3 position_{};
};
