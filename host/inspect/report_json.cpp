/*
 * Turns the tables of finished runs into one indented JSON text and writes text to disk by way of
 * a temporary file. The report is built top down: each run becomes an object, which takes in the
 * object of its input's records and one object per piece. The JSON type used keeps keys in the
 * order they are assigned, so the order of the statements is the order in the output. Values that
 * do not apply are written as null rather than left out, so a script finds the same keys in each
 * entry.
 */
#include "inspect/report_json.h"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>

#include "common/platform.h"
#include "inspect/text_escape.h"

#ifndef TQX_VERSION
#define TQX_VERSION "unknown"
#endif

namespace {

// Version of the report's layout; raised when a field changes meaning.
constexpr int k_report_format = 1;

// A number as JSON: a whole number as an integer (tool 1, not 1.0), any
// other as the shortest text that reads back.
nlohmann::ordered_json number_json(double value) {
    // Below this limit a whole double converts to a 64-bit integer without loss: 12.0 becomes 12,
    // while 0.5 stays a double. NaN and the infinities fail the comparison, so they never reach
    // the cast, which would be undefined for them.
    constexpr double k_exact_integers = 9007199254740992.0;  // 2^53
    if (std::fabs(value) < k_exact_integers && value == std::trunc(value)) {
        return static_cast<std::int64_t>(value);
    }
    return value;
}

nlohmann::ordered_json piece_json(const PieceRow& row) {
    nlohmann::ordered_json piece;
    piece["number"] = row.number;
    piece["file"] = valid_utf8(row.path);
    piece["bytes"] = row.bytes;
    // A last line of 0 marks a piece without an input range, since lines count from 1.
    if (row.last_line == 0) {
        piece["lines"] = nullptr;
    } else {
        piece["lines"] = {{"first", row.first_line}, {"last", row.last_line}};
    }
    piece["records_copied"] = row.records_copied;
    piece["records"] = row.records_written;
    piece["tools"] = nlohmann::ordered_json::array();
    for (const double tool : row.tools) piece["tools"].push_back(number_json(tool));
    piece["tool_changes"] = row.tool_changes;
    piece["cut_z"] = number_json(row.cut_z);
    piece["starts"] = start_name(row.start);
    // For a piece that ended at a split, the kind of trailer tells more than the end itself, so
    // its name stands here too.
    piece["ends"] = row.end == PieceEnd::split ? trailer_name(row.trailer) : end_name(row.end);
    piece["trailer"] = trailer_name(row.trailer);
    piece["complete"] = row.complete;
    piece["existed"] = row.existed;
    piece["over_size"] = row.over_size;
    piece["over_max_size"] = row.over_max_size;
    piece["no_input_record"] = row.no_input_record;
    if (row.re_drills) {
        piece["re_drills"] = {{"x", number_json(row.re_drills->x)}, {"y", number_json(row.re_drills->y)},
                              {"z", number_json(row.re_drills->z)}};
    } else {
        piece["re_drills"] = nullptr;
    }
    return piece;
}

// What the run read of its input's records; null when it read none.
nlohmann::ordered_json input_records_json(const InputRecords& r) {
    if (!r.known) return nullptr;
    nlohmann::ordered_json records;
    records["records"] = r.records;
    records["motion_records"] = r.motion_records;
    records["moves_dropped"] = r.dropped_moves;
    records["tolerance"] = number_json(r.tol);
    records["unusual_drops"] = unusual_drops(r);
    records["not_record_codes"] = r.not_record_codes;
    // The size is that of the whole line, so a script can tell a shortened text: a line of 300
    // bytes gives 256 bytes of text and "bytes" 300.
    if (r.first_line == 0) {
        records["first_not_record_code"] = nullptr;
    } else {
        // The line's first bytes, as kept: the whole line up to 256 bytes.
        records["first_not_record_code"] = {{"line", r.first_line}, {"text", valid_utf8(r.first_text)},
                                            {"bytes", r.first_size}};
    }
    records["ends_with_end_record"] = r.ends_with_end_record;
    return records;
}

}  // namespace

std::string report_json(const std::vector<RunTable>& runs) {
    nlohmann::ordered_json report;
    report["program"] = "tqxsplit";
    report["version"] = TQX_VERSION;
    report["format"] = k_report_format;
    report["runs"] = nlohmann::ordered_json::array();
    for (const RunTable& run : runs) {
        nlohmann::ordered_json entry;
        entry["input"] = valid_utf8(run.input);
        entry["input_bytes"] = run.input_bytes;
        entry["input_lines"] = run.input_lines;
        entry["plan"] = run.plan;
        entry["status"] = status_name(run.status);
        // Zero, a negative size and NaN all fail this test and give null.
        if (run.size_bytes > 0.0) {
            entry["size_bytes"] = number_json(run.size_bytes);
        } else {
            entry["size_bytes"] = nullptr;
        }
        if (run.max_bytes != 0) {
            entry["max_size_bytes"] = run.max_bytes;
        } else {
            entry["max_size_bytes"] = nullptr;
        }
        entry["input_records"] = input_records_json(run.input_records);
        entry["pieces"] = nlohmann::ordered_json::array();
        for (const PieceRow& row : run.pieces) entry["pieces"].push_back(piece_json(row));
        entry["leftovers"] = nlohmann::ordered_json::array();
        for (const std::string& path : run.leftovers) entry["leftovers"].push_back(valid_utf8(path));
        report["runs"].push_back(std::move(entry));
    }
    // By default dump throws on a string that is not UTF-8, hence the valid_utf8 calls on paths
    // and input text above.
    return report.dump(2) + "\n";
}

bool write_file_atomically(const std::string& path, const std::string& text, std::string& error) {
    // The process id keeps two processes writing the same path apart: process 42 writes out.json
    // through out.json.tqxtmp-42.
    const std::string temp = path + ".tqxtmp-" + std::to_string(current_process_id());
    std::FILE* const out = open_file(temp, "wb");
    if (out == nullptr) {
        error = std::strerror(errno);
        return false;
    }
    bool good = std::fwrite(text.data(), 1, text.size(), out) == text.size();
    // Buffered bytes may fail to reach the disk only now or at the close, so both results count
    // before the file is replaced. The close runs even after a failed write, so the handle is not
    // leaked.
    if (std::fflush(out) != 0) good = false;
    if (std::fclose(out) != 0) good = false;
    if (!good) error = std::strerror(errno);
    if (good && !replace_file(temp, path, false)) {
        error = std::strerror(errno);
        good = false;
    }
    if (!good) remove_file(temp);
    return good;
}
