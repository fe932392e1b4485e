// Texts of the input (file names, program texts) made safe for the XML and
// JSON that the inspection tools write.
#pragma once

#include <string>
#include <string_view>

// `text` as valid UTF-8: every byte that doesn't start a well-formed sequence
// becomes U+FFFD, and control characters other than tab become U+FFFD too.
std::string valid_utf8(std::string_view text);

// `text` as XML character data and attribute content (valid UTF-8, with
// & < > " ' escaped).
std::string xml_text(std::string_view text);
