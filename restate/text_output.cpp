#include "restate/text_output.h"

#include <cassert>
#include <charconv>
#include <cstring>

#include "seam/record_format.h"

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
