#include "restate/text_output.h"

#include <cassert>
#include <charconv>
#include <cstring>

#include "shell/host_services.h"
#include "toolpath/record_format.h"
#include "toolpath/section_state.h"

std::size_t format_real(double value, char* text, bool drop_point) {
    // Exactly the digits of printf("%1.8f") in the C locale, without a locale.
    const std::to_chars_result result =
        std::to_chars(text, text + k_real_text_size - 1, value, std::chars_format::fixed,
                      k_written_decimals);
    assert(result.ec == std::errc{});
    char* end = result.ptr;
    // Fixed notation always has a point here, which stops the trim at the latest.
    if (std::memchr(text, '.', static_cast<std::size_t>(end - text)) != nullptr) {
        while (end[-1] == '0') --end;
        if (drop_point && end[-1] == '.') --end;
    }
    *end = '\0';
    return static_cast<std::size_t>(end - text);
}

void append_real(std::string& line, double value, bool drop_point) {
    char text[k_real_text_size];
    line.append(text, format_real(value, text, drop_point));
}

void write_line(std::string_view line) {
    if (section_state.output_suppressed) return;
    if (fputln_hl(section_state.section_file, line.data(), line.size()) == 0) {
        section_state.write_failed = true;
    }
}

void write_counted_line(std::string_view line) {
    section_state.section_bytes += static_cast<double>(line.size()) + static_cast<double>(k_line_end_size);
    write_line(line);
}
