// The record interpreter's decision table: for each record, what becomes of it,
// what the driver writes of it, what the state becomes and whether a piece
// may end after it.
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "seam/host_services.h"
#include "shell/sectioning_command.h"
#include "tests/test_support.h"
#include "toolpath/record_interpreter.h"
#include "toolpath/section_state.h"

namespace {

// Every field the interpreter and the header may touch, by name.
std::string state_differences(const ToolpathState& want, const ToolpathState& got) {
    std::ostringstream out;
    // Seventeen significant digits tell any two doubles apart, so a reported difference never
    // prints as two equal numbers.
    out.precision(17);
    // Generic, so that numbers, flags and texts share one comparison. Asking for !(a == b) also
    // reports a NaN on either side, which equals nothing.
    auto check = [&out](const char* name, const auto& a, const auto& b) {
        if (!(a == b)) out << "  " << name << ": expected " << a << ", got " << b << "\n";
    };
// The macro makes the label and both member accesses from one name, so a report can't name a field
// other than the one compared. A new state field must be added to this list, or a change to it
// goes unseen.
#define TQX_CHECK(field) check(#field, want.field, got.field)
    TQX_CHECK(cur_x); TQX_CHECK(cur_y); TQX_CHECK(cur_z);
    TQX_CHECK(prev_x); TQX_CHECK(prev_y); TQX_CHECK(prev_z);
    TQX_CHECK(feed_rate); TQX_CHECK(plunge_feed); TQX_CHECK(move_flag);
    TQX_CHECK(restart_x); TQX_CHECK(restart_y); TQX_CHECK(restart_z); TQX_CHECK(split_z);
    TQX_CHECK(home_x); TQX_CHECK(home_y); TQX_CHECK(home_z);
    TQX_CHECK(multi_axis); TQX_CHECK(drill_active); TQX_CHECK(restate_1014);
    TQX_CHECK(header_pending);
    TQX_CHECK(tool_line); TQX_CHECK(drill_line);
    TQX_CHECK(text_1011); TQX_CHECK(text_1012); TQX_CHECK(text_1013); TQX_CHECK(text_1014);
    TQX_CHECK(text_1016); TQX_CHECK(text_1017); TQX_CHECK(text_1020); TQX_CHECK(text_1025);
    TQX_CHECK(text_1050);
#undef TQX_CHECK
    // An empty result means that all listed fields agree. position_unknown and at_drill_hole are
    // not listed; the tests that set them compare them on their own.
    return out.str();
}

// The state every case starts from: a position, a feed and every text set,
// so that any change shows.
void start_state(ToolpathState& s) {
    // Records that end at 1, 2, 3 therefore repeat the current position. The previous position
    // differs from it, so the shift of current into previous shows even when the tool stays where
    // it is.
    s.cur_x = 1; s.cur_y = 2; s.cur_z = 3;
    s.prev_x = 0.5; s.prev_y = 0.5; s.prev_z = 0.5;
    // No record in the decision table brings a feed of 50 or a flag of 7, so finding them
    // afterwards proves that the record left them alone.
    s.feed_rate = 50; s.move_flag = 7; s.restart_z = 4;
    s.home_x = s.home_y = s.home_z = 9;
    // Nonzero, so that a header restates text 1014 and a record that clears the request is
    // noticed.
    s.restate_1014 = 1;
    s.tool_line = "tool"; s.drill_line = "drill";
    s.text_1011 = "t11"; s.text_1012 = "t12"; s.text_1013 = "t13"; s.text_1014 = "t14";
    s.text_1016 = "t16"; s.text_1017 = "t17"; s.text_1020 = "t20"; s.text_1025 = "t25";
    s.text_1050 = "t50";
}

using Change = void (*)(ToolpathState&);

// One row of the table: a starting state, a record, and all that must follow from it. The same row
// drives the run and builds the expected state, so before is applied on both sides and changes on
// the expected side alone.
struct Case {
    const char* what;
    double tol;
    // expected_action compares this pointer with header_pending, so a row that starts with a
    // pending header must name that function itself, not a lambda that does the same.
    Change before;  // on top of start_state; may be null
    std::string code_line;
    std::string parameter_line;
    std::vector<std::string> written;  // null entries of a copied record: the record itself
    Change changes;                     // expected state: before plus these; may be null
    bool split_ok;
    // Zero unless a header is written. The header row expects 199, line ends included: nine text
    // records of 11 bytes make 99, the tool change 6 + 51, the rapid 3 + 19 and the linear move 3
    // + 18.
    double counted = 0;  // bytes counted into the piece (a header's lines)
};

constexpr double k_tol = k_default_tolerance;
// A marker compared by value, never expected as output: expected_bytes puts the row's own two
// lines in its place. The table below copies this list and k_nothing while it is being
// initialized, so both must stay defined above it.
const std::vector<std::string> k_copied = {"<record>"};
const std::vector<std::string> k_nothing = {};

// The effect shared by moves from the starting position to 5, 6, 7. Feed and flag are left to the
// row, since codes differ in what they take.
void moved_to_567(ToolpathState& s) {
    s.prev_x = 1; s.prev_y = 2; s.prev_z = 3;
    s.cur_x = 5; s.cur_y = 6; s.cur_z = 7;
}

// The numbers in this line equal their positions, so the fields show where each is read: the feed
// at 8, the restart height at 12 and the home point at 13 to 15.
void tool_change_0_to_17(ToolpathState& s) {
    s.tool_line = "0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17";
    s.feed_rate = 8; s.restart_z = 12;
    s.home_x = 13; s.home_y = 14; s.home_z = 15;
}

void header_pending(ToolpathState& s) { s.header_pending = true; }

// The unary plus turns a lambda without captures into the plain function pointer that Change
// stands for. Rows rely on start_state, so changing a value there shifts what counts as a repeat
// or an untouched field here.
const Case k_cases[] = {
    // Rapid and linear moves.
    {"rapid", k_tol, nullptr, "0", "0 5 6 7 100 1", k_copied,
     +[](ToolpathState& s) { moved_to_567(s); s.move_flag = 1; s.feed_rate = 100; }, false},
    {"rapid to the current position is dropped, feed and flag untouched", k_tol, nullptr, "0",
     "0 1 2 3 200 1", k_nothing, nullptr, false},
    {"five numbers: flag 0", k_tol, nullptr, "0", "0 5 6 7 100", k_copied,
     +[](ToolpathState& s) { moved_to_567(s); s.move_flag = 0; s.feed_rate = 100; }, false},
    {"numbers after the sixth don't matter", k_tol, nullptr, "0", "0 5 6 7 100 1 x 8", k_copied,
     +[](ToolpathState& s) { moved_to_567(s); s.move_flag = 1; s.feed_rate = 100; }, false},
    {"feed equal to tol is not taken", k_tol, nullptr, "0", "0 5 6 7 0.0001 2", k_copied,
     +[](ToolpathState& s) { moved_to_567(s); s.move_flag = 2; }, false},
    {"non-number at position 5: flag 0, feed 0 not taken", k_tol, nullptr, "0", "0 5 6 7 0 x",
     k_copied, +[](ToolpathState& s) { moved_to_567(s); s.move_flag = 0; }, false},
    {"linear move", k_tol, nullptr, "1", "0 5 6 7 100 1", k_copied,
     +[](ToolpathState& s) { moved_to_567(s); s.move_flag = 1; s.feed_rate = 100; }, true},
    {"linear move along Z alone: no split", k_tol, nullptr, "1", "0 1 2 9 100 0", k_copied,
     +[](ToolpathState& s) {
         // X and Y stay at 1 and 2 while Z goes from 3 to 9. The move is copied and its feed
         // taken, but a piece may not end on a move along Z alone.
         s.prev_x = 1; s.prev_y = 2; s.prev_z = 3; s.cur_z = 9; s.move_flag = 0; s.feed_rate = 100;
     }, false},
    {"tol 0.25: X moved by exactly tol is no match", 0.25, nullptr, "1", "0 1.25 2 3 60 0",
     k_copied, +[](ToolpathState& s) {
         // 1.25 - 1 is exactly 0.25 in binary, so this row tests the boundary itself: a match
         // needs a distance strictly below the tolerance.
         s.prev_x = 1; s.prev_y = 2; s.prev_z = 3; s.cur_x = 1.25; s.move_flag = 0; s.feed_rate = 60;
     }, true},
    {"tol 0.25: within tol on all three is dropped", 0.25, nullptr, "1", "0 1.2 2.2 3.2 60 0",
     k_nothing, nullptr, false},
    {"tol 0.25: XY within tol, Z moved: no split", 0.25, nullptr, "1", "0 1.2 2.1 5 60 0",
     k_copied, +[](ToolpathState& s) {
         // X is off by 0.2 and Y by 0.1, both within 0.25, so the move counts as one along Z
         // alone. The state still takes the record's own 1.2 and 2.1, so small steps are not lost.
         s.prev_x = 1; s.prev_y = 2; s.prev_z = 3;
         s.cur_x = 1.2; s.cur_y = 2.1; s.cur_z = 5; s.move_flag = 0; s.feed_rate = 60;
     }, false},
    {"negative tol: matches by its magnitude", -0.25, nullptr, "1", "0 1.2 2.1 3.1 -0.1 0",
     k_nothing, nullptr, false},
    {"negative tol: a feed above it counts, even negative", -0.25, nullptr, "1",
     "0 4 2 3 -0.1 0", k_copied, +[](ToolpathState& s) {
         // The tolerance is used in two ways: positions compare with its magnitude, the feed with
         // its signed value. Since -0.1 is above -0.25, the negative feed is taken.
         s.prev_x = 1; s.prev_y = 2; s.prev_z = 3; s.cur_x = 4; s.move_flag = 0; s.feed_rate = -0.1;
     }, true},
    {"tol 0: nothing matches, a zero feed is not taken", 0.0, nullptr, "1", "0 1 2 3 0 0",
     k_copied, +[](ToolpathState& s) {
         // A distance of 0 is not below 0, so even an exact repeat is copied, and X and Y count as
         // moved, which allows the cut. The feed of 0 is not above 0 either, so 50 stays.
         s.prev_x = 1; s.prev_y = 2; s.prev_z = 3; s.move_flag = 0;
     }, true},

    // Arcs and multi-axis moves.
    {"arc: end point at 2, 3, 6, feed at 7, flag untouched", k_tol, nullptr, "2",
     "9 9 5 6 9 9 7 80", k_copied, +[](ToolpathState& s) { moved_to_567(s); s.feed_rate = 80; },
     true},
    {"arc to the current position is dropped", k_tol, nullptr, "3", "0 0 1 2 0 0 3 80",
     k_nothing, nullptr, false},
    {"arc with missing numbers reads 0.0 there", k_tol, nullptr, "3", "0 0 5 6", k_copied,
     +[](ToolpathState& s) {
         // The line ends after position 3, so Z at position 6 and the feed at position 7 read as
         // 0.0. Z really becomes 0, while the feed is not above the tolerance and stays at 50.
         s.prev_x = 1; s.prev_y = 2; s.prev_z = 3; s.cur_x = 5; s.cur_y = 6; s.cur_z = 0;
     }, true},
    {"multi-axis move to the current position is still copied", k_tol, nullptr, "11",
     "1 2 3 0 0 0 40", k_copied, +[](ToolpathState& s) {
         // The end point equals the current position, so only the previous one changes. A move of
         // this kind is never dropped as a repeat here, because its other numbers may differ.
         s.multi_axis = true; s.prev_x = 1; s.prev_y = 2; s.prev_z = 3; s.feed_rate = 40;
     }, true},

    // Drill cycles.
    {"end of drill cycle", k_tol, +[](ToolpathState& s) { s.drill_active = true; }, "80", "",
     k_copied, +[](ToolpathState& s) { s.drill_active = false; }, true},
    {"drill cycle: line kept, feed untouched", k_tol, nullptr, "81",
     "2 5 6 7 0.5 1 2 3 4 5 6 7 8", k_copied, +[](ToolpathState& s) {
         // The whole parameter line is kept as text along with the new position. The 0.5 after the
         // end point is not taken as a feed, so the state keeps 50.
         moved_to_567(s); s.drill_active = true; s.drill_line = "2 5 6 7 0.5 1 2 3 4 5 6 7 8";
     }, true},
    {"drill cycle 100: line not kept", k_tol, nullptr, "100", "0 5 6 7 9 9", k_copied,
     +[](ToolpathState& s) { moved_to_567(s); s.drill_active = true; }, true},

    // Tool changes and the end record.
    {"tool change 1000", k_tol, nullptr, "1000", "0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17",
     k_copied, tool_change_0_to_17, false},
    {"tool change with a zero feed keeps the feed", k_tol, nullptr, "1001",
     "1 1 0 0 0 764 0 0 0 0 0 0 1 0 0 5 0 0 0 0", k_copied, +[](ToolpathState& s) {
         s.tool_line = "1 1 0 0 0 764 0 0 0 0 0 0 1 0 0 5 0 0 0 0";
         // Position 12 holds 1 and positions 13 to 15 hold 0, 0 and 5. The feed at position 8 is
         // 0, which is not above the tolerance, so the earlier 50 stays in force.
         s.restart_z = 1; s.home_x = 0; s.home_y = 0; s.home_z = 5;
     }, false},
    {"tool change cut short reads 0.0 beyond", k_tol, nullptr, "1002",
     "0 1 2 3 4 5 6 7 8 9 10 11 x 13 14 15", k_copied, +[](ToolpathState& s) {
         // The line is kept as it was read, the word in it included.
         s.tool_line = "0 1 2 3 4 5 6 7 8 9 10 11 x 13 14 15";
         // Reading stops at the x in position 12, so the 13, 14 and 15 after it are not read
         // either and come out as 0. The feed at position 8 lies before the stop and is still
         // taken.
         s.feed_rate = 8; s.restart_z = 0; s.home_x = 0; s.home_y = 0; s.home_z = 0;
     }, false},
    {"end record: not written, home changes, split allowed", k_tol, nullptr, "1003", "1 2 3.5",
     k_nothing, +[](ToolpathState& s) { s.home_x = 1; s.home_y = 2; s.home_z = 3.5; }, true},

    // Texts.
    {"1011 ends multi-axis mode and empties five texts", k_tol,
     +[](ToolpathState& s) { s.multi_axis = true; }, "1011", "new 1011", k_copied,
     +[](ToolpathState& s) {
         // The request for 1014 is withdrawn together with its text, so a later header leaves 1014
         // out until a new 1013 asks for it and a new text arrives.
         s.multi_axis = false; s.restate_1014 = 0; s.text_1011 = "new 1011";
         // Texts 1012, 1013 and 1050 are not among those emptied and keep their values.
         s.text_1014.clear(); s.text_1016.clear(); s.text_1017.clear();
         s.text_1020.clear(); s.text_1025.clear();
     }, false},
    {"1013: fifth number rounded half away from zero", k_tol, nullptr, "1013", "0 0 0 0 2.5 0",
     k_copied, +[](ToolpathState& s) { s.restate_1014 = 3; s.text_1013 = "0 0 0 0 2.5 0"; }, false},
    {"1013: 0.4 gives 0", k_tol, nullptr, "1013", "0 0 0 0 0.4", k_copied,
     +[](ToolpathState& s) { s.restate_1014 = 0; s.text_1013 = "0 0 0 0 0.4"; }, false},
    {"1013: low 16 bits of 65537", k_tol, nullptr, "1013", "0 0 0 0 65537", k_copied,
     +[](ToolpathState& s) { s.restate_1014 = 1; s.text_1013 = "0 0 0 0 65537"; }, false},
    {"1013: -32768.5 rounds to -32769, kept as 32767", k_tol, nullptr, "1013",
     "0 0 0 0 -32768.5", k_copied,
     +[](ToolpathState& s) { s.restate_1014 = 32767; s.text_1013 = "0 0 0 0 -32768.5"; }, false},
    {"1013: free text reads 0", k_tol, nullptr, "1013", "just words", k_copied,
     +[](ToolpathState& s) { s.restate_1014 = 0; s.text_1013 = "just words"; }, false},
    {"1012", k_tol, nullptr, "1012", "a 1012", k_copied,
     +[](ToolpathState& s) { s.text_1012 = "a 1012"; }, false},
    {"1014", k_tol, nullptr, "1014", "", k_copied, +[](ToolpathState& s) { s.text_1014 = ""; },
     false},
    {"1016", k_tol, nullptr, "1016", "a 1016", k_copied,
     +[](ToolpathState& s) { s.text_1016 = "a 1016"; }, false},
    {"1017", k_tol, nullptr, "1017", "a 1017", k_copied,
     +[](ToolpathState& s) { s.text_1017 = "a 1017"; }, false},
    {"1020", k_tol, nullptr, "1020", "a 1020", k_copied,
     +[](ToolpathState& s) { s.text_1020 = "a 1020"; }, false},
    {"1025", k_tol, nullptr, "1025", "a 1025", k_copied,
     +[](ToolpathState& s) { s.text_1025 = "a 1025"; }, false},
    {"1050", k_tol, nullptr, "1050", std::string("a\0b 1050\r", 9), k_copied,
     +[](ToolpathState& s) { s.text_1050 = std::string("a\0b 1050\r", 9); }, false},

    // Codes without a branch of their own.
    {"other code", k_tol, nullptr, "5", "0 5 6 7 100 1", k_copied, nullptr, false},
    {"other four-digit code", k_tol, nullptr, "1015", "text", k_copied, nullptr, false},
    {"negative code", k_tol, nullptr, "-7", "0 5 6 7 100 1", k_copied, nullptr, false},

    // Code lines that are not plain digits.
    {"1001.0 is a tool change", k_tol, nullptr, "1001.0",
     "0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17", k_copied, tool_change_0_to_17, false},
    {"1000.49 is a tool change", k_tol, nullptr, "1000.49",
     "0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17", k_copied, tool_change_0_to_17, false},
    {"1e3 is a tool change", k_tol, nullptr, "1e3",
     "0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17", k_copied, tool_change_0_to_17, false},
    {"1.5 is an arc", k_tol, nullptr, "1.5", "9 9 5 6 9 9 7 80", k_copied,
     +[](ToolpathState& s) { moved_to_567(s); s.feed_rate = 80; }, true},
    {"-1.5 is code -2: copied", k_tol, nullptr, "-1.5", "0 5 6 7 100 1", k_copied, nullptr,
     false},
    {"0.4 is a rapid", k_tol, nullptr, "0.4", "0 5 6 7 100 1", k_copied,
     +[](ToolpathState& s) { moved_to_567(s); s.move_flag = 1; s.feed_rate = 100; }, false},
    {"65537 is code 1", k_tol, nullptr, "65537", "0 5 6 7 100 1", k_copied,
     +[](ToolpathState& s) { moved_to_567(s); s.move_flag = 1; s.feed_rate = 100; }, true},
    {"70000 is code 4464: copied", k_tol, nullptr, "70000", "0 5 6 7 100 1", k_copied, nullptr,
     false},
    {"32768 is code -32768: copied", k_tol, nullptr, "32768", "0 5 6 7 100 1", k_copied,
     nullptr, false},
    {"0001 is code 1", k_tol, nullptr, "0001", "0 5 6 7 100 1", k_copied,
     +[](ToolpathState& s) { moved_to_567(s); s.move_flag = 1; s.feed_rate = 100; }, true},
    {"1 followed by a word holds exactly one number", k_tol, nullptr, "1 abc", "0 5 6 7 100 1",
     k_copied, +[](ToolpathState& s) { moved_to_567(s); s.move_flag = 1; s.feed_rate = 100; },
     true},
    {"a carriage return in the code line separates", k_tol, nullptr, "1\r", "0 5 6 7 100 1",
     k_copied, +[](ToolpathState& s) { moved_to_567(s); s.move_flag = 1; s.feed_rate = 100; },
     true},
    {"empty code line: code 0 with no numbers, parameters unread", k_tol, nullptr, "",
     "0 5 6 7 100 1", k_copied, +[](ToolpathState& s) {
         // Nothing was read, so the rapid goes to 0, 0, 0 with flag 0. The feed also reads as 0
         // and is not taken, and the numbers on the parameter line play no part.
         s.prev_x = 1; s.prev_y = 2; s.prev_z = 3;
         s.cur_x = 0; s.cur_y = 0; s.cur_z = 0; s.move_flag = 0;
     }, false},
    {"two numbers: code 0 with the code line's numbers", k_tol, nullptr, "1 2", "0 5 6 7 100 1",
     k_copied, +[](ToolpathState& s) {
         // Position 0 is not part of the end point, so X comes from position 1, the 2 here. Y and
         // Z lie beyond the two numbers and become 0.
         s.prev_x = 1; s.prev_y = 2; s.prev_z = 3;
         s.cur_x = 2; s.cur_y = 0; s.cur_z = 0; s.move_flag = 0;
     }, false},
    {"six numbers on the code line: its sixth is the flag", k_tol, nullptr, "9 4 5 6 80 2",
     "0 5 6 7 100 1", k_copied, +[](ToolpathState& s) {
         // The code line stands in for the parameter line at the same positions: X, Y and Z at 1
         // to 3, the feed 80 at 4 and the flag 2 at 5.
         s.prev_x = 1; s.prev_y = 2; s.prev_z = 3;
         s.cur_x = 4; s.cur_y = 5; s.cur_z = 6; s.move_flag = 2; s.feed_rate = 80;
     }, false},
    {"a non-number code line is code 0 with nothing read", k_tol, nullptr, "G1",
     "0 1 2 3 4 5", k_copied, +[](ToolpathState& s) {
         // Reading stops at the letter, so this ends like the empty code line, though the
         // parameter line holds good numbers.
         s.prev_x = 1; s.prev_y = 2; s.prev_z = 3;
         s.cur_x = 0; s.cur_y = 0; s.cur_z = 0; s.move_flag = 0;
     }, false},

    // While a header is pending (only a later run of an unreset module, or a
    // direct call, gets here).
    {"pending: texts are held back", k_tol, header_pending, "1016", "held", k_nothing,
     +[](ToolpathState& s) { s.text_1016 = "held"; }, false},
    {"pending: 1011 is held back", k_tol, header_pending, "1011", "held 1011", k_nothing,
     +[](ToolpathState& s) {
         // Holding back concerns the output alone. The state changes just as it does without a
         // pending header, and the header later writes its texts from that state.
         s.restate_1014 = 0; s.text_1011 = "held 1011";
         s.text_1014.clear(); s.text_1016.clear(); s.text_1017.clear();
         s.text_1020.clear(); s.text_1025.clear();
     }, false},
    {"pending: 1013 is held back", k_tol, header_pending, "1013", "0 0 0 0 0", k_nothing,
     +[](ToolpathState& s) { s.restate_1014 = 0; s.text_1013 = "0 0 0 0 0"; }, false},
    {"pending: moves are copied", k_tol, header_pending, "1", "0 5 6 7 100 1", k_copied,
     +[](ToolpathState& s) { moved_to_567(s); s.move_flag = 1; s.feed_rate = 100; }, true},
    {"pending: other codes are copied", k_tol, header_pending, "7", "x", k_copied, nullptr,
     false},
    {"pending: a tool change is replaced by the header", k_tol, header_pending, "1002",
     "0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20",
     {"1050", "t50", "1011", "t11", "1012", "t12", "1013", "t13", "1014", "t14", "1016", "t16",
      "1017", "t17", "1020", "t20", "1025", "t25", "1001",
      "0 1 2 3 4 5 6 7 8. 9 1. 2. 3. 13. 14. 15. 16 17. ", "0", "0 1. 2. 3. -1. 7.", "1",
      "0 1. 2. 0. 0. 7."},
     +[](ToolpathState& s) {
         // Writing the header ends the wait; if the flag stayed set, later texts would go on being
         // held back.
         s.header_pending = false;
         // Feed and home point still come from the record's own numbers at positions 8 and 13 to
         // 15, as with a copied tool change.
         s.feed_rate = 8; s.home_x = 13; s.home_y = 14; s.home_z = 15;
         // The restart point is where the tool stood, 1, 2, 3, and not the record's 10, 11 and 12.
         s.restart_x = 1; s.restart_y = 2; s.restart_z = 3;
         // The stored line is the rewritten one: positions 10 to 12 carry the restart point, and
         // of the 21 numbers given only the first 18 remain.
         s.tool_line = "0 1 2 3 4 5 6 7 8. 9 1. 2. 3. 13. 14. 15. 16 17. ";
         // The header's own moves count as well: the rapid goes to 1, 2, 3 and the linear move
         // down to Z 0, which leaves these as the last two positions. X and Y don't change.
         s.prev_x = 1; s.prev_y = 2; s.prev_z = 3; s.cur_z = 0;
     }, false, 199},  // every header line counted
};

std::string expected_bytes(const Case& c) {
    // The marker must be tested first, or its text would be expected as a written line.
    if (c.written == k_copied) return crlf({c.code_line, c.parameter_line});
    return crlf(c.written);
}

// The decision a case's record must get: copied when it is written as
// read, the header in its place when other lines are written, and when
// nothing is written, held back while a header is pending, else dropped.
RecordAction expected_action(const Case& c) {
    if (c.written == k_copied) return RecordAction::copied;
    if (!c.written.empty()) return RecordAction::header;
    // Held back and dropped both write nothing, so the output can't tell them apart; the starting
    // state decides. This holds because the rows with a pending header that write nothing are all
    // texts, not repeated moves.
    return c.before == header_pending ? RecordAction::held_back : RecordAction::dropped;
}

// What one record did: the interpreter's decision, and what the driver's
// step made of it: the bytes written, the state afterwards, the bytes
// counted and whether a piece may end after it.
struct Outcome {
    // The decision and the field after it come from the run through process_record alone, the
    // remaining fields from the run through take_record.
    RecordDecision decision{};
    // Expected to stay empty in every row: process_record decides and updates the state, and
    // writing is left to the driver's step.
    std::string written_by_interpreter;
    std::string written;
    ToolpathState after;
    double counted = 0;
    bool split_ok = false;
    bool write_failed = false;
};

// Runs the case's record once through the interpreter alone and once
// through the driver's step, each from the case's state.
Outcome run_record(const Case& c) {
    Outcome outcome;
    // Both runs must begin alike, so the preparation is shared. The row's own change goes on top
    // of start_state, which would otherwise overwrite it, and tol, which lives outside
    // SectionState, is set last so that nothing before it can replace the row's value.
    auto start = [&c](SectionState& run) {
        fresh_module();
        start_state(run.toolpath);
        if (c.before != nullptr) c.before(run.toolpath);
        tol = c.tol;
    };
    {
        // A scope of its own ends this run, piece included, before the second one prepares the
        // module again.
        SectionState run;
        start(run);
        OpenPiece piece(run.output);
        outcome.decision = process_record(run.toolpath, c.code_line, c.parameter_line);
        outcome.written_by_interpreter = piece.bytes();
    }
    // A new state is needed, because process_record has already moved the first one past the
    // record; a second pass over it would see the move as a repeat.
    SectionState run;
    start(run);
    OpenPiece piece(run.output);
    // The driver's step returns just whether a piece may end here, so the action itself can be
    // checked only on the first run.
    outcome.split_ok = take_record(run.toolpath, run.output, c.code_line, c.parameter_line);
    outcome.after = run.toolpath;
    outcome.counted = run.output.section_bytes;
    outcome.write_failed = run.output.write_failed;
    // Read while the piece is still in scope, as its bytes are asked of the object itself.
    outcome.written = piece.bytes();
    return outcome;
}

TEST(RecordInterpreter, DecisionTable) {
    for (const Case& c : k_cases) {
        SCOPED_TRACE(c.what);
        // The expected state is built without the interpreter: start_state, then the row's before,
        // then its changes. A row lists only what differs, so any other field that moves is
        // reported.
        ToolpathState expected;
        start_state(expected);
        if (c.before != nullptr) c.before(expected);
        if (c.changes != nullptr) c.changes(expected);

        const Outcome outcome = run_record(c);
        EXPECT_EQ(outcome.decision.action, expected_action(c));
        EXPECT_EQ(outcome.decision.split_ok, c.split_ok);
        EXPECT_EQ(outcome.written_by_interpreter, "");
        EXPECT_EQ(first_difference(expected_bytes(c), outcome.written), "");
        EXPECT_EQ(state_differences(expected, outcome.after), "");
        // Comparing doubles exactly is sound here, since the counts are small whole numbers.
        EXPECT_EQ(outcome.counted, c.counted);
        // The interpreter's answer was checked above; this checks that the driver passes the same
        // one on.
        EXPECT_EQ(outcome.split_ok, c.split_ok);
        EXPECT_FALSE(outcome.write_failed);
    }
}

// The cut rule of rapids (CutRules::at_rapids) at its edges. Every case
// starts from start_state: the tool at (1, 2, 3), known, outside a drill
// cycle and the multi-axis mode.
TEST(RecordInterpreter, CutAtRapidsRule) {
    struct RuleCase {
        const char* what;
        // Copied into the state's cuts before the record is taken, so that the same rapid can be
        // tried with and without the rule.
        bool at_rapids;
        double tol;
        Change before;  // may be null
        const char* code_line;
        const char* parameter_line;
        RecordAction action;
        bool split_ok;
    };
    // These three set one obstacle each, and any of them alone must forbid the cut, even for a
    // rapid that rises.
    const auto unknown = +[](ToolpathState& s) { s.position_unknown = true; };
    const auto drilling = +[](ToolpathState& s) { s.drill_active = true; };
    const auto multi_axis = +[](ToolpathState& s) { s.multi_axis = true; };
    constexpr RecordAction copied = RecordAction::copied;
    // The tool stands at Z 3. With a tolerance of 0.25 a rapid to 2.76 is 0.24 lower and may end a
    // piece, while 2.75 is lower by the full 0.25 and may not. With 0 the same height still
    // passes, so a Z that is not below needs no help from the tolerance.
    const RuleCase cases[] = {
        {"without the rule: a rapid across allows no cut", false, k_tol, nullptr, "0",
         "0 5 6 3 -1 0", copied, false},
        {"without the rule: nor a rising one", false, k_tol, nullptr, "0", "0 5 6 9 -1 0", copied,
         false},
        {"across at the same height", true, k_tol, nullptr, "0", "0 5 6 3 -1 0", copied, true},
        {"straight up", true, k_tol, nullptr, "0", "0 1 2 25 -1 0", copied, true},
        {"rising while it travels", true, k_tol, nullptr, "0", "0 5 6 4 -1 0", copied, true},
        {"descending", true, k_tol, nullptr, "0", "0 5 6 1 -1 0", copied, false},
        {"straight down", true, k_tol, nullptr, "0", "0 1 2 -1.5 -1 0", copied, false},
        {"tol 0.25: below by less than tol", true, 0.25, nullptr, "0", "0 5 6 2.76 -1 0", copied,
         true},
        {"tol 0.25: below by exactly tol", true, 0.25, nullptr, "0", "0 5 6 2.75 -1 0", copied,
         false},
        {"tol -0.25: its magnitude counts", true, -0.25, nullptr, "0", "0 5 6 2.76 -1 0", copied,
         true},
        {"tol 0: at the same height still allows", true, 0.0, nullptr, "0", "0 5 6 3 -1 0", copied,
         true},
        {"tol 0: any way below allows none", true, 0.0, nullptr, "0", "0 5 6 2.999999 -1 0",
         copied, false},
        {"a rapid to where the tool stands is dropped: no cut", true, k_tol, nullptr, "0",
         "0 1 2 3 -1 0", RecordAction::dropped, false},
        {"position unknown: copied, no cut even when it rises", true, k_tol, unknown, "0",
         "0 5 6 9 -1 0", copied, false},
        {"position unknown: a repeat of the tracked position is copied, no cut", true, k_tol,
         unknown, "0", "0 1 2 3 -1 0", copied, false},
        {"inside a drill cycle", true, k_tol, drilling, "0", "0 5 6 9 -1 0", copied, false},
        {"in the multi-axis mode", true, k_tol, multi_axis, "0", "0 5 6 9 -1 0", copied, false},
        {"a code line of six numbers reads as code 0: the rule applies", true, k_tol, nullptr,
         "9 4 5 6 80 2", "0 5 6 7 100 1", copied, true},
        {"an empty code line reads as a rapid to 0, 0, 0: it descends", true, k_tol, nullptr, "",
         "0 5 6 7 100 1", copied, false},
        {"0.4 is a rapid", true, k_tol, nullptr, "0.4", "0 5 6 3 -1 0", copied, true},
        // The rule is of rapids alone: the other codes keep their own.
        {"a feed along Z alone still allows none", true, k_tol, nullptr, "1", "0 1 2 9 50 0",
         copied, false},
        {"a feed across still allows one", true, k_tol, nullptr, "1", "0 5 6 1 50 0", copied, true},
        {"a tool change allows none", true, k_tol, nullptr, "1001",
         "0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17", copied, false},
        {"another code allows none", true, k_tol, nullptr, "5", "0 5 6 9 -1 0", copied, false},
    };
    for (const RuleCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The record goes once through the interpreter and once through the driver, with
        // everything set up anew, as each pass changes the state.
        for (const bool through_driver : {false, true}) {
            SectionState run;
            fresh_module();
            start_state(run.toolpath);
            if (c.before != nullptr) c.before(run.toolpath);
            // Set after start_state and the row's change, so the rule is in force whatever they
            // did.
            run.toolpath.cuts.at_rapids = c.at_rapids;
            tol = c.tol;
            OpenPiece piece(run.output);
            if (through_driver) {
                EXPECT_EQ(take_record(run.toolpath, run.output, c.code_line, c.parameter_line), c.split_ok);
            } else {
                // Only this way shows the action, which tells a dropped repeat from a copied rapid
                // when both refuse the cut.
                const RecordDecision decision = process_record(run.toolpath, c.code_line, c.parameter_line);
                EXPECT_EQ(decision.action, c.action);
                EXPECT_EQ(decision.split_ok, c.split_ok);
            }
            // The rule decides the cut only: the state follows the record as always.
            ToolpathState without_rule;
            // A second state takes the same record with its cuts left at their default. tol still
            // holds the row's value, so the two passes differ in the rule alone.
            start_state(without_rule);
            if (c.before != nullptr) c.before(without_rule);
            // The decision is ignored here; the call is made for what it does to the state.
            process_record(without_rule, c.code_line, c.parameter_line);
            without_rule.cuts = run.toolpath.cuts;
            EXPECT_EQ(state_differences(without_rule, run.toolpath), "");
            // state_differences doesn't list this field, so it is compared here.
            EXPECT_EQ(without_rule.position_unknown, run.toolpath.position_unknown);
        }
    }
}

// A code line of plain digits takes a short way to its code; every other
// spelling of the same code must give the same record handling.
TEST(RecordInterpreter, CodeSpellingsAgree) {
    for (const Case& c : k_cases) {
        // Only rows whose code line is all digits take part. The spellings below are made by
        // adding to that text, which would not keep the code of a line such as "G1" or "1 2".
        if (c.code_line.empty() || c.code_line.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        const std::string plain = c.code_line;
        // The digits-only run is the standard, so the respelled runs are compared with what really
        // came out and not with the table, which DecisionTable already checks.
        const Outcome reference = run_record(c);
        const bool copied = c.written == k_copied;
        // A copied code line keeps its own spelling; the rest must agree.
        auto after_code_line = [copied](const std::string& bytes) {
            // Cuts off the first line with its two line-end bytes: "1\r\n0 5 6 7 100 1\r\n"
            // becomes "0 5 6 7 100 1\r\n". When a header or nothing was written, no spelling is
            // copied and all the bytes must agree.
            return copied ? bytes.substr(bytes.find("\r\n") + 2) : bytes;
        };
        const std::string reference_rest = after_code_line(reference.written);
        // A fraction, a sign, blanks around, a leading zero and an exponent. For 1001 the leading
        // zero gives 01001, five characters of plain digits, which still has to be the same code.
        for (const std::string& spelling :
             {plain + ".0", "+" + plain, " \t" + plain + " ", "0" + plain, plain + "e0"}) {
            SCOPED_TRACE(std::string(c.what) + ", spelled \"" + spelling + "\"");
            // The copy keeps the starting state, tolerance and parameter line, so the spelling is
            // the one thing that differs.
            Case respelled = c;
            respelled.code_line = spelling;
            const Outcome outcome = run_record(respelled);
            EXPECT_EQ(after_code_line(outcome.written), reference_rest);
            if (copied) {
                // The code line must be copied as it was spelled: "1.0" may not come out as "1".
                EXPECT_EQ(outcome.written.substr(0, spelling.size()), spelling);
            }
            EXPECT_EQ(state_differences(reference.after, outcome.after), "");
            EXPECT_EQ(outcome.counted, reference.counted);
            EXPECT_EQ(outcome.decision.action, reference.decision.action);
            EXPECT_EQ(outcome.split_ok, reference.split_ok);
        }
    }
}

// The rule of whole drill cycles: no record allows a cut inside a drill
// cycle, nor after the 80 record that ends it while the tracked position is
// still the last hole's; a move leaves the hole. The default rules allow
// each of these cuts. Either way the record changes the state alike, the
// hole the tool stands at too (a header there comes back over the hole).
TEST(RecordInterpreter, WholeDrillCyclesAllowNoCutInsideACycle) {
    // Describes the state before one record and the answers expected from two interpreters. The
    // last field has a single value because the rule may change the answer about cuts but not the
    // state.
    struct Rule {
        const char* what;
        bool in_cycle;  // a drill cycle is in force before the record
        // Separate from in_cycle, since after the 80 record the cycle is over while the tool still
        // stands at its last hole.
        bool at_hole;   // the tracked position is a drill point before it
        std::string code_line;
        std::string parameter_line;
        bool split_ok;        // by the default rules
        bool split_ok_whole;  // with whole_drill_cycles
        bool at_hole_after;   // either way
    };
    // In every row the stricter answer is the default one, refused also if a cycle was in force
    // before the record or the tool is at a hole after it. A feed across from the last hole
    // passes: no cycle, and the hole is left. The same move inside a cycle leaves the hole too,
    // but the cycle forbids the cut.
    const Rule table[] = {
        {"81 begins a cycle", false, false, "81", "0 5 6 -2 0.5 2 0 0 0 0 0 0", true, false, true},
        {"81 inside a cycle", true, true, "81", "0 5 6 -2 0.5 2 0 0 0 0 0 0", true, false, true},
        {"100 inside a cycle", true, true, "100", "0 5 6 -2", true, false, true},
        {"80 ends the cycle at its last hole", true, true, "80", "", true, false, true},
        {"80 outside any cycle", false, false, "80", "", true, true, false},
        {"linear move inside a cycle", true, true, "1", "0 5 6 7 100 0", true, false, false},
        {"arc inside a cycle", true, true, "2", "0 0 5 6 0 0 7 100", true, false, false},
        {"multi-axis move inside a cycle", true, true, "11", "5 6 7 0 0 0 100", true, false, false},
        {"end record inside a cycle", true, true, "1003", "0 0 50", true, false, true},
        {"rapid inside a cycle", true, true, "0", "0 5 6 7 100 0", false, false, false},
        // After the 80, at the last hole.
        {"end record at the last hole", false, true, "1003", "0 0 50", true, false, true},
        {"a move to where the tool stands is dropped: still at the hole", false, true, "1",
         "0 1 2 3 100 0", false, false, true},
        {"a feed across leaves the hole", false, true, "1", "0 5 6 7 100 0", true, true, false},
        {"a feed along Z alone leaves it, no cut", false, true, "1", "0 1 2 9 100 0", false, false,
         false},
        {"a rapid leaves it, no cut", false, true, "0", "0 5 6 9 -1 0", false, false, false},
        {"linear move outside any cycle", false, false, "1", "0 5 6 7 100 0", true, true, false},
        {"arc outside any cycle", false, false, "2", "0 0 5 6 0 0 7 100", true, true, false},
        {"end record outside any cycle", false, false, "1003", "0 0 50", true, true, false},
    };
    RunSettings plain;
    RunSettings whole;
    whole.whole_drill_cycles = true;
    // Default settings must select the very function that the other tests call directly, so what
    // they prove also holds for a run with plain settings.
    EXPECT_EQ(record_interpreter(plain), &process_record<>);
    for (const Rule& rule : table) {
        SCOPED_TRACE(rule.what);
        ToolpathState after[2];
        // Index 0 is the default and index 1 the stricter rule; the same index picks the state to
        // keep and the column to compare with.
        const RunSettings* const settings[2] = {&plain, &whole};
        for (int k = 0; k < 2; ++k) {
            fresh_module();
            ToolpathState& s = after[k];
            start_state(s);
            // start_state sets neither of these two flags, so each row gives both.
            s.drill_active = rule.in_cycle;
            s.at_drill_hole = rule.at_hole;
            const RecordDecision decision =
                record_interpreter(*settings[k])(s, rule.code_line, rule.parameter_line);
            EXPECT_EQ(decision.split_ok, k == 0 ? rule.split_ok : rule.split_ok_whole)
                << (k == 0 ? "default rules" : "whole drill cycles");
        }
        // Checked apart for both runs, as state_differences doesn't list this field.
        EXPECT_EQ(after[0].at_drill_hole, rule.at_hole_after);
        EXPECT_EQ(after[1].at_drill_hole, rule.at_hole_after);
        // Compares the two runs with each other, not with a table: whichever interpreter was
        // chosen, the record must leave the same state behind.
        EXPECT_EQ(state_differences(after[0], after[1]), "");
    }
}

}  // namespace
