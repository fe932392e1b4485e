#include "inspect/input_check.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <string_view>

#include "common/code_lines.h"
#include "inspect/piece_table.h"
#include "inspect/text_escape.h"
#include "seam/record_format.h"
#include "common/path_text.h"
#include "common/platform.h"

std::string toolpath_refusal(const std::string& path) {
    // A pipe or a device is read once: what is read here would be missing
    // from the run. Only a regular file is judged beforehand.
    std::error_code error;
    if (!std::filesystem::is_regular_file(filesystem_path(path), error)) return {};
    std::FILE* const file = open_file(path, "rb");
    if (file == nullptr) return {};
    // One byte more than the limit: a line end right at the limit is within it.
    char bytes[k_first_line_limit + 1];
    std::size_t got = 0;
    while (got < sizeof bytes) {
        const std::size_t read = std::fread(bytes + got, 1, sizeof bytes - got, file);
        if (read == 0) break;
        got += read;
    }
    const bool unread = std::ferror(file) != 0;
    std::fclose(file);
    if (unread) return {};
    if (got == 0) return path + ": empty: no record to split";
    const std::string_view head(bytes, got);
    std::size_t feed = head.find('\n');
    if (feed >= k_first_line_limit) feed = std::string_view::npos;
    const std::string not_toolpath = path + ": not a TQX toolpath: line 1 ";
    // A file whose lines end in a carriage return alone is one long line:
    // said when what comes before the first one is a record code.
    std::string cr_hint;
    const std::size_t cr = head.find('\r');
    if (feed == std::string_view::npos && cr != std::string_view::npos &&
        (code_line_kind(bytes, cr) & k_code_line_not_record_code) == 0) {
        cr_hint = ": its lines may end in CR alone";
    }
    if (feed == std::string_view::npos && got > k_first_line_limit) {
        return not_toolpath + quoted_line(head.substr(0, k_first_line_limit), got) +
               " has no line end within its first " + std::to_string(k_first_line_limit) + " bytes" +
               cr_hint;
    }
    // As the engine reads lines: one carriage return before the line feed is line end.
    std::string_view line = head.substr(0, feed);
    if (feed != std::string_view::npos) line = line.substr(0, length_before_feed(line.data(), line.size()));
    if ((code_line_kind(line.data(), line.size()) & k_code_line_not_record_code) != 0) {
        return not_toolpath + quoted_line(line) + " is not a record code" + cr_hint;
    }
    // The file ends with its first line (its byte count is below the limit).
    if (feed == std::string_view::npos || feed + 1 == got) {
        return path + ": no record to split: line 1 " + quoted_line(line) + " is its only line" + cr_hint;
    }
    return {};
}

std::string not_record_codes_text(const InputRecords& r) {
    const std::string line = std::to_string(r.first_line) + " (" + quoted_line(r.first_text, r.first_size) + ")";
    return r.not_record_codes == 1
               ? "1 code line is not a record code, at line " + line + ": a line may be missing before it"
               : std::to_string(r.not_record_codes) + " code lines are not record codes, the first at line " +
                     line + ": a line may be missing before it";
}

std::string no_end_record_text(const std::string& input, const InputRecords& r) {
    return input + " ends at line " + std::to_string(r.lines) +
           " without its end record (1003): the file may be cut short";
}

namespace {

// A tolerance as it is usually written: 0.0001 rather than 1e-04.
std::string tolerance_text(double tol) {
    const double size = std::fabs(tol);
    if (size != 0.0 && (size < 1e-9 || size >= 1e15)) return number_text(tol);
    char text[64];
    const std::to_chars_result end = std::to_chars(text, text + sizeof text, tol, std::chars_format::fixed);
    return std::string(text, end.ptr);
}

}  // namespace

std::string dropped_moves_text(const InputRecords& r) {
    return std::to_string(r.dropped_moves) + " of " + std::to_string(r.motion_records) +
           " motion records were dropped as repeats of the position within the tolerance " +
           tolerance_text(r.tol);
}

void warn_input(const std::string& input, const InputRecords& r, bool completed,
                const std::function<void(const std::string&)>& warn, bool drops) {
    if (!r.known) return;
    if (r.not_record_codes > 0) warn(input + ": " + not_record_codes_text(r));
    if (completed && r.records > 0 && !r.ends_with_end_record) warn(no_end_record_text(input, r));
    if (drops && unusual_drops(r)) warn(input + ": " + dropped_moves_text(r) + ": check --tol");
}

