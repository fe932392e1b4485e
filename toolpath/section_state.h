// The one run-state record of the module, in three parts that the engine's
// functions are handed: the toolpath state, the run's settings and the piece
// output.
#pragma once

#include <cassert>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "seam/host_batches.h"
#include "seam/host_services.h"
#include "seam/piece_names.h"
#include "seam/record_format.h"

// Where a run allows cuts beyond the places every run allows: the run's
// settings as the interpreter decides split_ok by them.
struct CutRules {
    // Also after a copied rapid that ends no lower than it started (at or
    // above the tracked Z before it, or below it by less than |tol|), from a
    // known position, outside a drill cycle and the multi-axis mode.
    bool at_rapids = false;
};

// The modal state of the toolpath as the interpreter has followed it, which
// the trailer and the header are built from, and the cut rules it follows
// it by. Each run starts from a clean one (start_toolpath).
struct ToolpathState {
    // Reserves room for ordinary kept lines, so that the record loop
    // allocates nothing.
    ToolpathState();

    // A piece was closed and no header has been written since.
    bool header_pending = false;

    // Tool position and feeds, in the units of the toolpath.
    double cur_x = 0.0, cur_y = 0.0, cur_z = 0.0;
    double prev_x = 0.0, prev_y = 0.0, prev_z = 0.0;
    double feed_rate = 0.0;
    double plunge_feed = 0.0;
    double move_flag = 0.0;
    double restart_x = 0.0, restart_y = 0.0, restart_z = 0.0;
    double split_z = 0.0;
    double home_x = 0.0, home_y = 0.0, home_z = 0.0;
    // Motion records copied so far in the run (generated moves don't count).
    std::uint64_t copied_moves = 0;
    // Set when a piece begins with a copied tool change: the machine is not
    // where the tracked position says, so the next move is copied even when
    // it repeats that position.
    bool position_unknown = false;

    // The run's rules of where a cut is allowed; kept here, beside the state
    // the interpreter reads anyway, so that the default rules cost it nothing.
    CutRules cuts;

    // Modes.
    bool multi_axis = false;
    bool drill_active = false;
    // The tracked position is a drill point (81 or 100) that no move has
    // left since: inside a drill cycle, or at its last hole after its 80.
    bool at_drill_hole = false;
    std::int16_t restate_1014 = 0;

    // Kept parameter lines and program texts.
    std::string tool_line;
    std::string drill_line;
    std::string text_1011, text_1012, text_1013, text_1014, text_1016, text_1017, text_1020,
        text_1025, text_1050;
};

struct RecordDecision;

// An interpreter of records: process_record by one set of cut rules
// (record_interpreter.h).
using RecordInterpreter = RecordDecision (*)(ToolpathState& state, std::string_view code_line,
                                             std::string_view parameter_line);
// process_batch_record by one set of cut rules: a record of a host's batch.
using BatchRecordInterpreter = RecordDecision (*)(ToolpathState& state, const HostBatchLine& code_line,
                                                  const HostBatchLine& parameter_line,
                                                  std::int16_t parsed_at_most);

// What the command was given: the settings and modes that hold for every
// run while the module stays loaded, and the input of the run in hand.
struct RunSettings {
    bool first_run = true;
    double size_limit = k_default_size_kb * k_bytes_per_kb;  // bytes
    std::string last_input_path;
    HostInput* input_file = nullptr;

    // The batch services the host offers (m_services); null: none.
    const HostBatchServices* batches = nullptr;

    // The modes a host asked for (m_configure).
    bool by_tool = false;
    std::vector<std::uint64_t> cut_records;  // records holding the cut lines, ascending
    std::uint64_t from_line = 0;             // 0: the whole program
    // How the pieces are named: numbers padded to piece_digits (0: not
    // padded), piece_separator between the stem and the number.
    std::uint32_t piece_digits = 0;
    std::string piece_separator;
    bool cut_at_rapids = false;       // a cut also after a rapid that does not descend
    bool whole_drill_cycles = false;  // no cut inside a drill cycle
    // The interpreter of the cut rules above, chosen as a run begins. Kept
    // here, in the module's one run state, the record loop calls it with
    // no more instructions than a call of process_record itself.
    RecordInterpreter interpret = nullptr;
    BatchRecordInterpreter interpret_batch = nullptr;
};

// The pieces of a run: their names, the piece open now and its size as
// counted. Every write, close and discard of a piece goes through here.
struct PieceOutput {
    HostFile* section_file = nullptr;
    std::string base_name;       // the stem of every piece name (piece_names.h)
    std::uint32_t piece_digits = 0;  // the width the piece numbers are padded to; 0: none
    std::string section_path;
    std::int32_t section_count = 0;
    double section_bytes = 0.0;
    // Set once a write or close of the current piece has failed.
    bool write_failed = false;
    // While set, nothing reaches the piece: records before a restart are
    // followed, not written.
    bool output_suppressed = false;

    // With the host's batch services (set for a run that reads batches):
    // the copied records gathered and not yet handed over, whole records of
    // one batch, `gathered_bytes` of them with their line ends; and what
    // the host is told of the lines taken (see tell_lines_taken).
    const HostBatchServices* batches = nullptr;
    HostInput* const* batch_input = nullptr;
    const HostBatchLine* gathered = nullptr;
    const HostBatchLine* gathered_end = nullptr;  // past the last; null: none gathered
    std::size_t gathered_bytes = 0;
    // The record in hand of the run, and once the input has ended the lines
    // it held (0 before).
    const std::uint64_t* record_in_hand = nullptr;
    std::uint64_t lines_at_end = 0;
    // A record was copied into the piece in hand (the host is told the
    // lines taken before its first copy is written).
    bool copied_any = false;

    // Counts the next piece and names it in section_path (base_name, the
    // count padded to piece_digits, ".TQX"); its byte count starts at 0.
    void name_next_piece();

    // Opens the piece named section_path for writing. False when nothing
    // was opened (section_file is then null).
    bool open_piece();

    // Writes `line` and a line end into the piece. A failed write is
    // remembered in write_failed.
    void write_line(std::string_view line) {
        if (output_suppressed) return;
        if (gathered_end != nullptr) hand_over_copies();
        if (fputln_hl(section_file, line.data(), line.size()) == 0) write_failed = true;
    }

    // Writes a record's two lines as read, each with a line end; the same as
    // two write_line calls, with one test of output_suppressed.
    void write_record(std::string_view code_line, std::string_view parameter_line) {
        if (output_suppressed) return;
        if (gathered_end != nullptr) hand_over_copies();
        if (fputln_hl(section_file, code_line.data(), code_line.size()) == 0) write_failed = true;
        if (fputln_hl(section_file, parameter_line.data(), parameter_line.size()) == 0) {
            write_failed = true;
        }
    }

    // Gathers the copied record of the batch lines `code_line` and the one
    // after it, `bytes` with their line ends, to be handed over with the
    // records gathered before it, which it follows.
    void gather_copy(const HostBatchLine* code_line, std::size_t bytes) {
        if (output_suppressed) return;
        if (code_line == gathered_end) {
            gathered_end += 2;
            gathered_bytes += bytes;
            return;
        }
        start_gathering(code_line, bytes);
    }

    // Hands the gathered copies to the host (put_lines); a failed write is
    // remembered in write_failed.
    void hand_over_copies();

    // Tells the host the lines the run has taken: those of the records up
    // to the one in hand, or every line once the input has ended.
    void tell_lines_taken() const {
        if (batches == nullptr || record_in_hand == nullptr) return;
        batches->lines_taken(*batch_input, lines_at_end != 0 ? lines_at_end : 2 * *record_in_hand);
    }

    // Tells the host the lines taken right before the piece's first copied
    // record is written (a host that watches the pieces reads its line
    // there).
    void first_copy() {
        copied_any = true;
        tell_lines_taken();
    }

    // Writes `line` and a line end and counts its length and the line end's
    // into section_bytes.
    void write_counted_line(std::string_view line) {
        section_bytes += static_cast<double>(line.size()) + static_cast<double>(k_line_end_size);
        write_line(line);
    }

    // Closes the piece and puts it in place under its name. After a failed
    // write the piece is discarded instead; a failed close sets write_failed
    // and leaves nothing under the name.
    void close_piece();

    // Closes the piece, if one is open, and leaves nothing of it behind: its
    // name is untouched.
    void discard_piece();

private:
    void start_gathering(const HostBatchLine* code_line, std::size_t bytes);
};

// The module's run state: the three parts side by side.
struct SectionState {
    ToolpathState toolpath;
    RunSettings settings;
    PieceOutput output;
};

// Gives the run a clean toolpath state, with the cut rules of its settings.
inline void start_toolpath(SectionState& s) {
    s.toolpath = {};
    s.toolpath.cuts.at_rapids = s.settings.cut_at_rapids;
}

// The kept text of `code`, one of k_restated_texts.
inline std::string& kept_text(ToolpathState& s, std::int16_t code) {
    switch (code) {
        case k_code_text_1050: return s.text_1050;
        case k_code_text_1011: return s.text_1011;
        case k_code_text_1012: return s.text_1012;
        case k_code_text_1013: return s.text_1013;
        case k_code_text_1014: return s.text_1014;
        case k_code_text_1016: return s.text_1016;
        case k_code_text_1017: return s.text_1017;
        case k_code_text_1020: return s.text_1020;
        case k_code_text_1025: return s.text_1025;
        default: assert(false && "a code no header restates"); return s.text_1025;
    }
}

// Moves the tracked tool position to (x, y, z); the position it leaves
// becomes the previous one.
inline void move_to(ToolpathState& s, double x, double y, double z) {
    s.position_unknown = false;
    s.prev_x = s.cur_x;
    s.prev_y = s.cur_y;
    s.prev_z = s.cur_z;
    s.cur_x = x;
    s.cur_y = y;
    s.cur_z = z;
}
