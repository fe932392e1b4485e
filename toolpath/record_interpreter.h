// Follows the modal toolpath state record by record and decides whether
// each record is copied, dropped or held back.
#pragma once

#include <cstdint>
#include <string_view>

#include "toolpath/section_state.h"

// What becomes of a record in the piece.
enum class RecordAction : std::uint8_t {
    copied,     // written as read
    dropped,    // not written: a move to where the tool is, or the end record
    held_back,  // not written: a text kept for the header that is pending
    header,     // a tool change while a header is pending: the header goes in its place
};

// The interpreter's decision on one record.
struct RecordDecision {
    RecordAction action;
    bool split_ok;  // a piece may end after the record
};

// Interprets one record (its code line and parameter line, without line
// ends) on `state` and says what becomes of it; writes nothing.
RecordDecision process_record(ToolpathState& state, std::string_view code_line,
                              std::string_view parameter_line);
