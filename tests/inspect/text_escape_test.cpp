// The texts made safe for XML and JSON.
#include <string>

#include <gtest/gtest.h>

#include "host/inspect/text_escape.h"

namespace {

TEST(InspectText, InvalidBytesAndControlsBecomeReplacementCharacters) {
    struct Case {
        std::string in;
        std::string utf8;
        std::string xml;
    };
    const std::string r = "\xEF\xBF\xBD";
    const Case cases[] = {
        {"part1.TQX", "part1.TQX", "part1.TQX"},
        {"caf\xC3\xA9", "caf\xC3\xA9", "caf\xC3\xA9"},
        {"bad\xFFname", "bad" + r + "name", "bad" + r + "name"},
        {"cut\xC3", "cut" + r, "cut" + r},                 // a sequence cut short
        {"\xED\xA0\x80", r + r + r, r + r + r},            // a surrogate is not UTF-8
        {"a\tb\nc", "a\tb" + r + "c", "a\tb" + r + "c"},
        {"<a & 'b'>", "<a & 'b'>", "&lt;a &amp; &apos;b&apos;&gt;"},
        {std::string("nul\0x", 5), "nul" + r + "x", "nul" + r + "x"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(valid_utf8(c.in), c.utf8);
        EXPECT_EQ(xml_text(c.in), c.xml);
    }
}

TEST(InspectText, LinesQuotedForMessages) {
    struct Case {
        std::string line;
        std::size_t size;  // the line's whole size; 0: its own
        std::string quoted;
    };
    const Case cases[] = {
        {"G21", 0, "\"G21\""},
        {"", 0, "\"\""},
        {"a\"b\\c", 0, "\"a\\\"b\\\\c\""},
        {"1\t2\r", 0, "\"1\\t2\\r\""},
        {std::string("\x7f" "ELF\0\x01", 6), 0, "\"\\x7fELF\\x00\\x01\""},
        // Beyond ASCII every byte is shown: a byte-order mark is seen.
        {"\xEF\xBB\xBF" "1050", 0, "\"\\xef\\xbb\\xbf1050\""},
        {"caf\xC3\xA9", 0, "\"caf\\xc3\\xa9\""},
        // Shortened to about 40 characters shown.
        {std::string(50, 'x'), 0, "\"" + std::string(40, 'x') + "\"..."},
        {std::string(40, 'x'), 0, "\"" + std::string(40, 'x') + "\""},
        {std::string(20, '\x01'), 0, "\"\\x01\\x01\\x01\\x01\\x01\\x01\\x01\\x01\\x01\\x01\"..."},
        // A line kept in part only.
        {"0 1 2", 300, "\"0 1 2\"..."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(quoted_line(c.line, c.size == 0 ? c.line.size() : c.size), c.quoted) << c.line;
    }
}

}  // namespace
