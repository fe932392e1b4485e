/*
 * Turns arbitrary bytes into text that can be shown or embedded: repaired UTF-8, XML content, or a
 * quoted ASCII excerpt for a message. The XML path repairs the bytes first and then escapes single
 * characters, while the excerpt works on the raw bytes and skips the UTF-8 check. No state is kept
 * and bad input is no error; it is replaced or shown as hex.
 */
#include "inspect/text_escape.h"

namespace {

constexpr std::string_view k_replacement = "\xEF\xBF\xBD";

// Length of the well-formed UTF-8 sequence at `text[i]`, or 0.
std::size_t sequence_length(std::string_view text, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    // Bounds of the second byte, narrowed for four leads: E0 and F0 would otherwise admit overlong
    // forms, ED surrogates, and F4 values past U+10FFFF. ED A0 80 gives 0, as A0 is above 9F.
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    // Tested before later bytes are read, so a sequence cut off by the end of the text gives 0.
    if (i + length > text.size()) return 0;
    if (byte(i + 1) < low || byte(i + 1) > high) return 0;
    for (std::size_t k = 2; k < length; ++k) {
        if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
    }
    return length;
}

}  // namespace

std::string valid_utf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const std::size_t length = sequence_length(text, i);
        if (length == 0 || (c < 0x20 && c != '\t') || c == 0x7F) {
            out.append(k_replacement);
            // Only one byte is passed over: E2 82 followed by "A" becomes two replacements and
            // then "A".
            ++i;
            continue;
        }
        out.append(text.substr(i, length));
        i += length;
    }
    return out;
}

std::string xml_text(std::string_view text) {
    std::string out;
    // Working bytewise is fine here: the five escaped characters are ASCII, which never occurs
    // inside a multi-byte sequence.
    for (const char c : valid_utf8(text)) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&apos;"; break;
            default: out.push_back(c);
        }
    }
    return out;
}

std::string quoted_line(std::string_view text, std::size_t size) {
    // Escapes take several characters each: the width shown is what counts.
    constexpr std::size_t k_shown_width = 40;
    std::string out = "\"";
    std::size_t i = 0;
    // The opening quote is not counted. Width is tested before a byte is added, so a \xNN begun at
    // 39 ends at 43.
    for (; i < text.size() && out.size() - 1 < k_shown_width; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        switch (c) {
            case '\\': out += "\\\\"; continue;
            case '"': out += "\\\""; continue;
            case '\t': out += "\\t"; continue;
            case '\r': out += "\\r"; continue;
            default: break;
        }
        if (c >= 0x20 && c < 0x7F) {
            out.push_back(static_cast<char>(c));
            continue;
        }
        // Control bytes and every byte beyond ASCII (an invisible byte-order
        // mark, a broken sequence) are shown as their values.
        static constexpr char k_hex[] = "0123456789abcdef";
        out += "\\x";
        out.push_back(k_hex[c >> 4]);
        out.push_back(k_hex[c & 15]);
    }
    out += i < text.size() || size > text.size() ? "\"..." : "\"";
    return out;
}
