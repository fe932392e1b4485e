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

}  // namespace
