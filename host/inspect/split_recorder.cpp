#include "inspect/split_recorder.h"

#include <algorithm>

#include "common/host_common.h"
#include "inspect/preview_svg.h"

void SplitRecorder::begin_run(const std::string& input, bool plan, bool detailed) {
    table_ = RunTable{};
    detailed_ = detailed;
    table_.input = input;
    table_.plan = plan;
    notified_ = 0;
    over_size_kept_ = 0;
    all_complete_ = true;
    closing_.clear();
    stopped_ = false;
    open_ = false;
    have_code_ = false;
    counted_ = HostPieceCounts{};
    position_ = {};
    input_ = nullptr;
}

namespace {

PieceStart start_of(std::uint32_t start) {
    switch (start) {
        case k_piece_start_size: return PieceStart::size;
        case k_piece_start_line: return PieceStart::line;
        case k_piece_start_tool: return PieceStart::tool;
        case k_piece_start_restart: return PieceStart::restart;
        default: return PieceStart::first;
    }
}

PieceTrailer trailer_of(std::uint32_t trailer) {
    switch (trailer) {
        case k_trailer_retract: return PieceTrailer::retract;
        case k_trailer_at_clearance: return PieceTrailer::at_clearance;
        case k_trailer_drill_cycle_ended: return PieceTrailer::drill_cycle_ended;
        case k_trailer_multi_axis: return PieceTrailer::multi_axis;
        default: return PieceTrailer::unknown;
    }
}

}  // namespace

SectionListener SplitRecorder::listener() {
    SectionListener listener{};
    listener.version = k_section_listener_version;
    listener.wants = k_listen_pieces | k_listen_generated;
    listener.context = this;
    listener.piece_begun = [](void* context, const SectionPieceBegun* piece) {
        static_cast<SplitRecorder*>(context)->piece_begun(*piece);
    };
    // Told right before the module writes a record of its own: a written
    // record not told so is a copied input record.
    listener.generated = [](void* context, std::uint32_t kind) {
        SplitRecorder& recorder = *static_cast<SplitRecorder*>(context);
        recorder.generated_next_ = true;
        recorder.drill_restart_next_ = kind == k_generated_drill_restart;
    };
    listener.piece_ended = [](void* context, const SectionPieceEnded* piece) {
        static_cast<SplitRecorder*>(context)->piece_ended(*piece);
    };
    return listener;
}

// Why the open piece begins: told by the module once it has opened it. A
// piece that begins with the tool-change record in hand when it opened
// begins at that record, read before the cut: the piece before ends before
// its lines.
void SplitRecorder::piece_begun(const SectionPieceBegun& piece) {
    if (!open_) return;
    row_.start = start_of(piece.start);
    if (row_.start == PieceStart::tool && row_.number > 1 && piece.first_line >= 1 &&
        piece.first_line - 1 < lines_at_open_) {
        lines_at_open_ = piece.first_line - 1;
        PieceRow& before = last_row();
        if (before.last_line > lines_at_open_) before.last_line = lines_at_open_;
        if (before.first_line > before.last_line) before.first_line = before.last_line = 0;
    }
}

// The module ends the open piece, its trailer written: its counts.
void SplitRecorder::piece_ended(const SectionPieceEnded& piece) {
    if (!open_) return;
    ended_ = piece;
    have_ended_ = true;
}

const RunTable& SplitRecorder::end_run(RunStatus status) {
    if (open_) finish_piece(true, false);
    // Every result is told before the run ends; one that was not is no piece in place.
    for (Closing& closed : closing_) closed.known = true;
    settle();
    table_.status = status;
    if (!table_.pieces.empty()) {
        PieceRow& last = table_.pieces.back();
        last.end = status == RunStatus::completed && last.complete ? PieceEnd::end_of_input
                                                                    : PieceEnd::stopped;
    }
    notify_rows();
    return table_;
}

std::uint64_t SplitRecorder::lines_read() const {
    return input_ != nullptr ? host_input_progress(input_).lines_read : 0;
}

void SplitRecorder::notify_rows() {
    for (; notified_ < table_.pieces.size(); ++notified_) {
        if (row_done_) row_done_(table_.pieces[notified_]);
    }
}

std::size_t SplitRecorder::rows_so_far() const {
    return table_.pieces.size() + table_.rows_dropped + closing_.size();
}

// The row of the piece closed last.
PieceRow& SplitRecorder::last_row() { return closing_.empty() ? table_.pieces.back() : closing_.back().row; }

void SplitRecorder::piece_opened(const std::string& path, bool existed) {
    if (open_) finish_piece(true, false);
    // A piece follows: the one before ended at a split and is told now.
    notify_rows();
    input_ = host_open_input();
    if (input_ != nullptr) {
        const HostInputProgress& progress = host_input_progress(input_);
        table_.input_bytes = progress.total_bytes;
    }
    row_ = PieceRow{};
    row_.number = static_cast<std::int32_t>(rows_so_far() + 1);
    row_.path = path;
    row_.existed = existed;
    lines_at_open_ = lines_read();
    // Until the module tells why it begins.
    row_.start = rows_so_far() == 0 ? PieceStart::first : PieceStart::size;
    counted_ = HostPieceCounts{};
    open_ = true;
    have_code_ = false;
    generated_next_ = false;
    drill_restart_next_ = false;
    drill_restart_ = false;
    have_ended_ = false;
    if (preview_ != nullptr) preview_->begin_piece(row_.number, path);
}

bool SplitRecorder::piece_line(const char* line, std::size_t size) {
    row_.bytes += size + k_line_end_size;
    if (!have_code_) {
        // The input may have been opened again (a restart program reads up
        // to where it begins twice).
        input_ = host_open_input();
        code_copied_ = !generated_next_;
        drill_restart_ = generated_next_ && drill_restart_next_;
        generated_next_ = false;
        drill_restart_next_ = false;
        if (detailed_ || (code_copied_ && row_.records_copied == 0)) code_line_.assign(line, size);
        have_code_ = true;
        return true;
    }
    have_code_ = false;
    if (code_copied_) row_.bytes_to_last_copy = row_.bytes;
    if (code_copied_ && row_.records_copied == 0) first_copied(line, size);
    if (!detailed_) {
        ++row_.records_written;
        if (code_copied_) ++row_.records_copied;
        // Past the first copied record only counts are kept: the host counts.
        return row_.records_copied == 0;
    }
    record_done({line, size}, code_copied_);
    return true;
}

// The records copied are the module's count: the host's count of those it
// was not told of covers their lines, not what they were.
void SplitRecorder::take_counts() {
    row_.bytes += counted_.bytes;
    row_.records_written += counted_.records;
    counted_ = HostPieceCounts{};
    if (have_ended_ && !detailed_ && ended_.records_copied > row_.records_copied) {
        row_.records_copied = ended_.records_copied;
        // Nothing but the trailer follows the last copied record.
        row_.bytes_to_last_copy = row_.bytes - ended_.trailer_bytes;
    }
}

// The first record copied into the piece: where a restart program begins.
void SplitRecorder::first_copied(const char* line, std::size_t size) {
    const std::uint64_t code_line = lines_read() - 1;
    if (row_.number == 1 && row_.start == PieceStart::restart) {
        lines_at_open_ = code_line - 1;
        table_.restart_at_tool_change = is_tool_change_code(read_record(code_line_, {line, size}).code);
        // The records before this one, the first of the restart program,
        // are in no piece.
        if (input_ != nullptr) {
            const HostInputFacts read = host_input_facts(input_);
            const std::uint8_t kind = code_line_kind(code_line_.data(), code_line_.size());
            table_.records_before = (code_line - 1) / 2;
            table_.motion_before = read.motion_records - ((kind & k_code_line_motion) != 0 ? 1 : 0);
            table_.ends_before = read.end_records - ((kind & k_code_line_end) != 0 ? 1 : 0);
        }
    }
}

void SplitRecorder::record_done(std::string_view parameter_line, bool copied) {
    const RecordValues r = read_record(code_line_, parameter_line);
    ++row_.records_written;
    if (copied) ++row_.records_copied;
    if (is_tool_change_code(r.code)) {
        ++row_.tool_changes;
        if (row_.tools.size() < k_most_tools) row_.tools.push_back(r.p[k_tool_number]);
    }
    Point3 end{};
    if (record_end_point(r, end)) position_ = end;
    // The header restates the drill cycle in force at the last hole of the
    // piece before: the piece drills that hole again.
    if (drill_restart_ && !row_.re_drills) {
        const PointPositions hole = k_drill_point;
        row_.re_drills = DrillHole{r.p[hole.x], r.p[hole.y], r.p[hole.z]};
    }
    if (preview_ != nullptr) preview_->record(copied, r);
}

// Ends the open piece's row; `known`: whether it is `complete` is known now.
void SplitRecorder::finish_piece(bool known, bool complete) {
    open_ = false;
    take_counts();
    table_.records_copied += row_.records_copied;
    row_.complete = complete;
    const std::uint64_t lines = lines_read();
    if (lines > lines_at_open_) {
        row_.first_line = lines_at_open_ + 1;
        row_.last_line = lines;
    }
    // How the piece ends, as the module wrote its trailer; a piece given up
    // before it has none, and was cut where the tool last stood.
    row_.cut_z = position_.z;
    row_.trailer = PieceTrailer::unknown;
    row_.ran_on_in_drill_cycle = have_ended_ && (ended_.ran_on & k_ran_on_drill_cycle) != 0;
    if (detailed_ && have_ended_ && ended_.trailer != k_trailer_none) {
        row_.trailer = trailer_of(ended_.trailer);
        row_.cut_z = ended_.cut_z;
    }
    closing_.push_back({row_, lines, known});
    settle();
}

// Moves the rows whose results are known, in order, into the table. A run
// stops at the first piece not put in place: a piece a writer thread was
// still behind when it failed was given up, and is no row of the run.
void SplitRecorder::settle() {
    while (!closing_.empty() && closing_.front().known) {
        Closing closed = std::move(closing_.front());
        closing_.pop_front();
        if (stopped_) continue;
        if (closed.absent) {
            // The run stopped before this piece, as it would have had it
            // failed to open.
            stopped_ = true;
            all_complete_ = false;
            continue;
        }
        table_.input_lines = closed.lines;
        table_.pieces.push_back(std::move(closed.row));
        if (!table_.pieces.back().complete) {
            all_complete_ = false;
            stopped_ = true;
        }
        drop_plain_row();
    }
}

namespace {

// Pieces a plain run warns about as over the size asked whose rows it
// keeps: as many as its warnings name one by one.
constexpr std::size_t k_over_size_rows_kept = 10;

}  // namespace

// A plain run's warnings and messages read the first row, the rows of the
// first pieces it warns about as over the size asked, the last complete row
// and any after it;
// the row before a newly completed piece is dropped and counted when it is
// none of these.
void SplitRecorder::drop_plain_row() {
    std::vector<PieceRow>& rows = table_.pieces;
    if (detailed_ || row_done_ || !size_source_ || !all_complete_ || rows.size() < 3) return;
    const double size = size_source_();
    if (!(size > 0.0)) return;
    const PieceRow& row = rows[rows.size() - 2];
    const bool over_size = warned_over_size(row, size);
    if (over_size && over_size_kept_ < k_over_size_rows_kept) {
        ++over_size_kept_;
        return;
    }
    if (over_size) ++table_.over_size_dropped;
    ++table_.rows_dropped;
    rows.erase(rows.end() - 2);
}

void SplitRecorder::piece_closed() {
    if (open_) finish_piece(false, false);
}

void SplitRecorder::piece_result(PieceResult result) {
    for (Closing& closed : closing_) {
        if (closed.known) continue;
        closed.known = true;
        closed.row.complete = result == PieceResult::in_place;
        closed.absent = result == PieceResult::not_created;
        break;
    }
    settle();
}

void SplitRecorder::piece_discarded() {
    if (open_) finish_piece(true, false);
}
