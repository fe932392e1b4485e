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

// A line of the input quoted for a message on a terminal: in double quotes,
// printable ASCII as it stands, backslashes, quotes, tabs and carriage
// returns as \\, \", \t and \r, every other byte as \xNN; shortened to
// about 40 characters and then "..." (also when `size`, the line's whole
// size, says `text` holds only its start).
std::string quoted_line(std::string_view text, std::size_t size);
inline std::string quoted_line(std::string_view text) { return quoted_line(text, text.size()); }
