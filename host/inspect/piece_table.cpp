#include "inspect/piece_table.h"

#include <charconv>
#include <cstdio>

namespace {

// `text` in a column of `width`; a text that fills it keeps one blank apart.
std::string padded(std::string text, std::size_t width, bool right) {
    if (text.size() >= width) return right ? " " + text : text + " ";
    const std::string fill(width - text.size(), ' ');
    return right ? fill + text : text + fill;
}

std::string lines_text(const PieceRow& row) {
    if (row.last_line == 0) return "-";
    return std::to_string(row.first_line) + "-" + std::to_string(row.last_line);
}

// Columns: width and alignment. The tool column holds the longest text
// tools_text gives, and a blank.
constexpr std::size_t k_piece = 5, k_bytes = 11, k_lines = 19, k_records = 9,
                      k_tool = k_most_tools_text + 1, k_cut = 12, k_starts = 9, k_ends = 29,
                      k_re_drills = 22;

}  // namespace

const char* trailer_name(PieceTrailer trailer) {
    switch (trailer) {
        case PieceTrailer::retract: return "retract";
        case PieceTrailer::at_clearance: return "at clearance";
        case PieceTrailer::drill_cycle_ended: return "drill cycle ended";
        case PieceTrailer::multi_axis: return "multi-axis";
        case PieceTrailer::unknown: break;
    }
    return "unknown";
}

const char* end_name(PieceEnd end) {
    switch (end) {
        case PieceEnd::split: return "split";
        case PieceEnd::end_of_input: return "end of input";
        case PieceEnd::stopped: break;
    }
    return "stopped";
}

const char* start_name(PieceStart start) {
    switch (start) {
        case PieceStart::first: return "first";
        case PieceStart::size: return "size";
        case PieceStart::line: return "line";
        case PieceStart::tool: return "tool";
        case PieceStart::restart: break;
    }
    return "restart";
}

bool unusual_drops(const InputRecords& records) {
    // At the default tolerance no program of a corpus of real ones loses
    // more than 3 % of its moves (among those that lose 10 or more); a
    // tolerance too large for the program's units loses most of them.
    constexpr std::uint64_t k_fewest_dropped = 10;
    return records.known && records.dropped_moves >= k_fewest_dropped &&
           records.dropped_moves * 4 > records.motion_records;
}

const char* status_name(RunStatus status) {
    switch (status) {
        case RunStatus::completed: return "completed";
        case RunStatus::stopped: return "stopped";
        case RunStatus::failed: break;
    }
    return "failed";
}

namespace {

// How many rows of `run`, from the first, are of complete pieces.
std::size_t complete_rows(const RunTable& run) {
    std::size_t count = 0;
    while (count < run.pieces.size() && run.pieces[count].complete) ++count;
    return count;
}

}  // namespace

std::size_t complete_pieces(const RunTable& run) { return complete_rows(run) + run.rows_dropped; }

const PieceRow* last_complete_piece(const RunTable& run) {
    const std::size_t rows = complete_rows(run);
    return rows == 0 ? nullptr : &run.pieces[rows - 1];
}

void mark_pieces(RunTable& run) {
    for (PieceRow& row : run.pieces) {
        row.over_size =
            run.size_bytes > 0.0 && static_cast<double>(row.bytes_to_last_copy) > run.size_bytes;
        row.over_max_size = run.max_bytes != 0 && row.bytes > run.max_bytes;
        row.no_input_record = false;
    }
    if (!run.pieces.empty()) {
        PieceRow& last = run.pieces.back();
        // A first piece without input is an input without records: only a
        // piece after a split can be one the split made empty.
        last.no_input_record = last.number > 1 && last.complete && last.records_copied == 0;
    }
}

bool warned_over_size(const PieceRow& row, double size_bytes) {
    constexpr double k_warned_share = 1.1;
    return size_bytes > 0.0 && static_cast<double>(row.bytes_to_last_copy) > size_bytes * k_warned_share;
}

const PieceRow* first_over_max_size(const RunTable& run) {
    for (const PieceRow& row : run.pieces) {
        if (row.over_max_size) return &row;
    }
    return nullptr;
}

std::string ending_text(const PieceRow& row) {
    if (row.end == PieceEnd::split) return trailer_name(row.trailer);
    return std::string(end_name(row.end)) + " (" + trailer_name(row.trailer) + ")";
}

std::string number_text(double value) {
    char text[64];
    const std::to_chars_result end = std::to_chars(text, text + sizeof text, value);
    return std::string(text, end.ptr);
}

std::string tools_text(const PieceRow& row) {
    if (row.tools.empty()) return "-";
    std::string whole = number_text(row.tools.front());
    // Where the list stops when it must be shortened: the most tools that
    // leave room for ",...".
    std::size_t shortened = whole.size();
    for (std::size_t i = 1; i < row.tools.size(); ++i) {
        whole.append(",").append(number_text(row.tools[i]));
        if (whole.size() + 4 <= k_most_tools_text) shortened = whole.size();
    }
    if (whole.size() <= k_most_tools_text) return whole;
    return whole.substr(0, shortened) + ",...";
}

std::string hole_text(const DrillHole& hole) {
    // Appended in turn: GCC 12 warns falsely (-Wrestrict) of "X" + string.
    std::string text = "X";
    text.append(number_text(hole.x)).append(" Y").append(number_text(hole.y));
    return text;
}

bool any_re_drills(const RunTable& run) {
    for (const PieceRow& row : run.pieces) {
        if (row.re_drills) return true;
    }
    return false;
}

std::string table_heading(bool re_drills) {
    return std::string("piece") + padded("bytes", k_bytes, true) + "  " +
           padded("input lines", k_lines, false) + padded("records", k_records, true) + "  " +
           padded("tool", k_tool, false) + padded("cut at Z", k_cut, false) +
           padded("starts", k_starts, false) + padded("ends", k_ends, false) +
           (re_drills ? padded("re-drills", k_re_drills, false) : std::string()) + "file";
}

std::string table_row(const PieceRow& row, bool plan, bool re_drills) {
    std::string file = row.path;
    if (row.existed) file += plan ? "  (exists)" : "  (replaced)";
    if (row.over_max_size) {
        file += "  (over --max-size)";
    } else if (row.over_size) {
        file += "  (over size)";
    }
    if (row.no_input_record) file += "  (no input record)";
    return padded(std::to_string(row.number), k_piece, true) +
           padded(std::to_string(row.bytes), k_bytes, true) + "  " +
           padded(lines_text(row), k_lines, false) +
           padded(std::to_string(row.records_copied), k_records, true) + "  " +
           padded(tools_text(row), k_tool, false) + padded(number_text(row.cut_z), k_cut, false) +
           padded(start_name(row.start), k_starts, false) + padded(ending_text(row), k_ends, false) +
           (re_drills ? padded(row.re_drills ? hole_text(*row.re_drills) : "-", k_re_drills, false)
                      : std::string()) +
           file;
}
