// What is written at a split: restart moves, the restated drill cycle, the
// clearance rule, the trailer that ends a piece and the header that starts
// the next.
// GCC 12 sees overlaps that aren't there in the short text assignments of
// the cases below once it has inlined them (its bug 105329).
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ == 12
#pragma GCC diagnostic ignored "-Wrestrict"
#endif

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "restate/restart_moves.h"
#include "restate/section_header.h"
#include "restate/section_trailer.h"
#include "seam/host_services.h"
#include "tests/test_support.h"
#include "toolpath/section_state.h"

namespace {

// Each line counts its characters plus two for the CR LF that ends it, so "81" is 4 bytes and an
// empty line still costs 2. The sum is a double to match section_bytes, which the tests compare it
// with exactly.
double counted(const std::vector<std::string>& lines) {
    double bytes = 0;
    for (const std::string& line : lines) bytes += static_cast<double>(line.size()) + 2;
    return bytes;
}

// A restart move is two lines, the kind and then six fields: a leading 0, x, y, z, the feed and
// move_flag. Writing it also moves cur into prev and the target into cur, so two moves in a row
// show that the second starts where the first ended.
TEST(RestartMove, WritesSixFieldsAndAdvancesThePosition) {
    fresh_module();
    SectionState run;
    ToolpathState& s = run.toolpath;
    s.cur_x = 4; s.cur_y = 5; s.cur_z = 6;
    s.feed_rate = 33; s.restart_z = 9; s.drill_active = true;
    OpenPiece piece(run.output);
    write_restart_move(s, run.output, 0, 1.5, 2.0, 0.25, -1.0);
    EXPECT_EQ(run.output.section_bytes, 25.0);
    EXPECT_EQ(s.prev_x, 4.0); EXPECT_EQ(s.prev_y, 5.0); EXPECT_EQ(s.prev_z, 6.0);
    EXPECT_EQ(s.cur_x, 1.5); EXPECT_EQ(s.cur_y, 2.0); EXPECT_EQ(s.cur_z, 0.25);
    // move_flag is no argument of the call. It comes from the state and shows up as the sixth
    // field, "0." in the first move and "1." in the second.
    s.move_flag = 1;
    write_restart_move(s, run.output, 1, 1.0, 2.0, 3.0, 100.0);
    // The second move adds 3 bytes for "1" and 18 + 2 for "0 1. 2. 3. 100. 1.". The count carries
    // on from the first move's 25.
    EXPECT_EQ(run.output.section_bytes, 25.0 + 3 + 20);
    EXPECT_EQ(s.prev_x, 1.5); EXPECT_EQ(s.prev_y, 2.0); EXPECT_EQ(s.prev_z, 0.25);
    // Nothing else moves.
    EXPECT_EQ(s.feed_rate, 33.0);
    EXPECT_EQ(s.restart_z, 9.0);
    EXPECT_EQ(s.move_flag, 1.0);
    EXPECT_TRUE(s.drill_active);
    const std::string expected = crlf({"0", "0 1.5 2. 0.25 -1. 0.", "1", "0 1. 2. 3. 100. 1."});
    EXPECT_EQ(first_difference(expected, piece.bytes()), "");
    EXPECT_EQ(std::string("0 1.5 2. 0.25 -1. 0.").size(), 20u);
}

// The restated line always has twelve numbers, each followed by a blank. Number 0 comes from the
// old drill line, 1 to 3 are the current position, and 4 to 11 come from the old line again, with
// 0 for those it lacks. Thus "2.5" gives 2.5, the position and eight zeros, while the 12 and 13 of
// the first case fall away.
TEST(DrillRestart, RestatesTheCycleAtTheCurrentPosition) {
    struct Case {
        std::string drill_line;
        std::string restated;
    };
    const Case cases[] = {
        // Position 0 drops its point, the rest keep theirs; only twelve numbers.
        {"2 9 9 9 4 5 6 7 8 9 10 11 12 13", "2 1.5 -2. 3. 4. 5. 6. 7. 8. 9. 10. 11. "},
        {"2.5", "2.5 1.5 -2. 3. 0. 0. 0. 0. 0. 0. 0. 0. "},
        {"", "0 1.5 -2. 3. 0. 0. 0. 0. 0. 0. 0. 0. "},
        // A rebuilt line restates to itself.
        {"2 1.5 -2. 3. 4. 5. 6. 7. 8. 9. 10. 11. ", "2 1.5 -2. 3. 4. 5. 6. 7. 8. 9. 10. 11. "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.drill_line);
        fresh_module();
        SectionState run;
        ToolpathState& s = run.toolpath;
        s.cur_x = 1.5; s.cur_y = -2; s.cur_z = 3;
        // prev differs from cur on each axis, so a line built from the previous position would
        // fail. Restating a cycle is no move, and both positions must come out as they went in.
        s.prev_x = 7; s.prev_y = 8; s.prev_z = 9;
        s.drill_line = c.drill_line;
        OpenPiece piece(run.output);
        write_drill_restart(s, run.output);
        // The rebuilt text replaces the stored line, so the next split restates from it. That is
        // why a rebuilt line has to survive another pass unchanged, as the last case checks.
        EXPECT_EQ(s.drill_line, c.restated);
        // Both lines count towards the piece. For the first case that is 2 + 2 for "81" and 39 + 2
        // for the restated line, 45 in all.
        EXPECT_EQ(run.output.section_bytes, counted({"81", c.restated}));
        EXPECT_EQ(s.cur_x, 1.5); EXPECT_EQ(s.cur_y, -2.0); EXPECT_EQ(s.cur_z, 3.0);
        EXPECT_EQ(s.prev_x, 7.0); EXPECT_EQ(s.prev_y, 8.0); EXPECT_EQ(s.prev_z, 9.0);
        EXPECT_EQ(first_difference(crlf({"81", c.restated}), piece.bytes()), "");
    }
}

// The restart height changes only when it lies strictly below the higher of cur_z and prev_z, and
// then becomes that height plus 0.25. With restart_z 1, cur_z 0.5 and prev_z 2 the result is 2 +
// 0.25 = 2.25. The sums here are exact in binary, so plain equality is enough.
TEST(RaiseRestartZ, ClearsTheHigherOfTheLastTwoHeights) {
    struct Case {
        double restart_z, cur_z, prev_z, raised;
    };
    const Case cases[] = {
        {1.0, 3.0, 2.0, 3.25},
        {1.0, 2.0, 3.0, 3.25},
        {1.0, 0.5, 2.0, 2.25},
        {3.0, 3.0, 2.0, 3.0},   // equal to the higher: unchanged
        {3.0, 1.0, 3.0, 3.0},
        {100.0, 1.0, 2.0, 100.0},  // above both, however far
        {2.99999, 3.0, 0.0, 3.25},  // no tolerance in this comparison
        {-5.0, -1.0, -2.0, -0.75},
    };
    for (const Case& c : cases) {
        fresh_module();
        SectionState run;
        ToolpathState& s = run.toolpath;
        s.restart_z = c.restart_z; s.cur_z = c.cur_z; s.prev_z = c.prev_z;
        raise_restart_z(s);
        EXPECT_EQ(s.restart_z, c.raised) << c.restart_z << " " << c.cur_z << " " << c.prev_z;
        // After a raise the restart height is already 0.25 above both heights, so a second call
        // finds nothing to do. Were the 0.25 added regardless, the clearance would climb with each
        // split.
        raise_restart_z(s);  // once is enough
        EXPECT_EQ(s.restart_z, c.raised);
        EXPECT_EQ(s.cur_z, c.cur_z);
        EXPECT_EQ(s.prev_z, c.prev_z);
    }
}

using StateChange = void (*)(ToolpathState&);

// A trailer ends in "1003" and the home position, and the motion state decides what comes before.
// An active drill cycle gets its end, "80" and an empty line; multi-axis motion gets nothing;
// otherwise a rapid goes up to restart_z, unless the height is already there within tol. The drill
// state is looked at first, as the case with both flags set shows.
TEST(SectionTrailer, EndsThePieceByItsMotionState) {
    struct Case {
        const char* what;
        double tol;
        StateChange setup;  // on top of cur (1.5, 2, 0.25), prev_z 0, restart_z 3, home (0, 0, 5)
        std::vector<std::string> lines;
        // Differs from the starting 3 only where prev_z is 4: the clearance is raised to 4.25
        // before the retract is written, so the move already goes to the new height.
        double restart_z;     // afterwards
        double cur_z;         // afterwards
        double bytes_added;  // only a retract move counts
    };
    const Case cases[] = {
        {"below the clearance: retract with feed -2", k_default_tolerance, nullptr,
         {"0", "0 1.5 2. 3. -2. 0.", "1003", "0. 0. 5."}, 3.0, 3.0, 3 + 20},
        {"the clearance is raised above the last two heights first", k_default_tolerance,
         +[](ToolpathState& s) { s.prev_z = 4; s.move_flag = 1; },
         {"0", "0 1.5 2. 4.25 -2. 1.", "1003", "0. 0. 5."}, 4.25, 4.25, 3 + 22},
        {"at the clearance within tol: no retract", k_default_tolerance,
         +[](ToolpathState& s) { s.cur_z = 2.99995; },
         {"1003", "0. 0. 5."}, 3.0, 2.99995, 0},
        {"tol 0: even a retract of no length is written", 0.0,
         +[](ToolpathState& s) { s.cur_z = 3; },
         {"0", "0 1.5 2. 3. -2. 0.", "1003", "0. 0. 5."}, 3.0, 3.0, 3 + 20},
        {"in a drill cycle: its end, no retract however low", k_default_tolerance,
         +[](ToolpathState& s) { s.drill_active = true; s.multi_axis = true; s.cur_z = -4; },
         {"80", "", "1003", "0. 0. 5."}, 3.0, -4.0, 0},
        {"multi-axis: the end record alone", k_default_tolerance,
         +[](ToolpathState& s) { s.multi_axis = true; },
         {"1003", "0. 0. 5."}, 3.0, 0.25, 0},
        {"home texts keep their points", k_default_tolerance,
         +[](ToolpathState& s) {
             // The trailer does not treat 1e38 as unset, as the header does, but writes it as a
             // number in full digits without an exponent. Fractions are rounded to eight decimals,
             // so 0.123456789 becomes 0.12345679.
             s.multi_axis = true; s.home_x = -1.5; s.home_y = 1e38; s.home_z = 0.123456789;
         },
         {"1003", "-1.5 99999999999999997748809823456034029568. 0.12345679"}, 3.0, 0.25, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fresh_module();
        // tol is a global that close_section reads, not an argument, so it has to be in place
        // before the call.
        tol = c.tol;
        SectionState run;
        ToolpathState& s = run.toolpath;
        s.cur_x = 1.5; s.cur_y = 2; s.cur_z = 0.25; s.prev_z = 0;
        // Starting at 100 shows that closing adds to the count and does not reset it.
        s.restart_z = 3; s.home_z = 5; run.output.section_bytes = 100;
        if (c.setup != nullptr) c.setup(s);
        // Taken after the setup and before the close, because a retract overwrites cur_z. split_z
        // has to hold the height of the cut, 0.25 in the first case, since the next header moves
        // back down to it.
        const double cut_at = s.cur_z;
        const bool drill = s.drill_active;
        OpenPiece piece(run.output);
        close_section(s, run.output);
        EXPECT_EQ(run.output.section_file, nullptr);
        EXPECT_TRUE(s.header_pending);
        EXPECT_EQ(s.split_z, cut_at);
        EXPECT_EQ(s.restart_z, c.restart_z);
        EXPECT_EQ(s.cur_z, c.cur_z);
        EXPECT_EQ(run.output.section_bytes, 100 + c.bytes_added);
        // The flag stays set even though "80" was written: it is what tells the next header to
        // restate the cycle with "81".
        EXPECT_EQ(s.drill_active, drill);
        EXPECT_FALSE(run.output.write_failed);
        EXPECT_EQ(first_difference(crlf(c.lines), piece.bytes()), "");
    }
}

// The retract goes through the same shift of positions as any restart move: the cut point ends up
// in prev and the clearance height in cur_z. Only split_z still tells where to resume once further
// moves have replaced prev.
TEST(SectionTrailer, RetractMovesThePosition) {
    fresh_module();
    SectionState run;
    ToolpathState& s = run.toolpath;
    s.cur_x = 1.5; s.cur_y = 2; s.cur_z = 0.25; s.restart_z = 3;
    OpenPiece piece(run.output);
    close_section(s, run.output);
    EXPECT_EQ(s.prev_x, 1.5); EXPECT_EQ(s.prev_y, 2.0); EXPECT_EQ(s.prev_z, 0.25);
    EXPECT_EQ(s.cur_x, 1.5); EXPECT_EQ(s.cur_y, 2.0); EXPECT_EQ(s.cur_z, 3.0);
    EXPECT_EQ(s.split_z, 0.25);
}

const char* const k_tool_0_to_19 = "0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19";
// Built from the line above with feed 25.5 and restart point (1.5, -2, 3.25). The feed replaces
// number 8 and the point numbers 10 to 12; the others are kept, and 18 and 19 are dropped. Numbers
// 0 to 7, 9 and 16 are written without a point here, the rest with one.
const char* const k_tool_rebuilt = "0 1 2 3 4 5 6 7 25.5 9 1.5 -2. 3.25 13. 14. 15. 16 17. ";

// The state of a piece cut at (1.5, -2, 1) and retracted to 3.25, with the
// four texts that are always written and a tool change numbered 0 to 19.
void cut_and_retracted(ToolpathState& s) {
    s.tool_line = k_tool_0_to_19;
    s.feed_rate = 25.5;
    s.cur_x = 1.5; s.cur_y = -2; s.cur_z = 3.25;
    // prev_z and split_z are both 1 because the retract from the cut height pushed that height
    // into prev_z. The header's move down aims at split_z.
    s.prev_x = 1.5; s.prev_y = -2; s.prev_z = 1;
    s.restart_z = 3.25; s.split_z = 1;
    s.text_1050 = "P";
    s.header_pending = true;
}

// One run of write_section_header: setup fills a new state, lines is the whole text of the header,
// and expected is applied to a copy of the state after setup. A compared field that expected
// leaves alone must therefore come out unchanged.
struct HeaderCase {
    const char* what;
    double tol;
    StateChange setup;
    std::vector<std::string> lines;
    StateChange expected;  // the state afterwards, besides the fields every header sets
};

// Texts 1050, 1011, 1012 and 1013 are written even when empty; 1016, 1017, 1020 and 1025 are left
// out when empty. The rebuilt tool change follows, then the motion: "81" in a drill cycle, nothing
// in multi-axis motion, otherwise a rapid to the restart point and a move down to split_z if that
// height differs.
const HeaderCase k_header_cases[] = {
    {"restart rapid, then down to the cut-off height", k_default_tolerance, cut_and_retracted,
     {"1050", "P", "1011", "", "1012", "", "1013", "", "1001", k_tool_rebuilt, "0",
      "0 1.5 -2. 3.25 -1. 0.", "1", "0 1.5 -2. 1. 0. 0."},
     +[](ToolpathState& s) {
         // The restart point is stored in the state as well as written. The rapid ends at 3.25 and
         // the move down shifts that into prev_z, leaving cur_z at the cut height 1.
         s.restart_x = 1.5; s.restart_y = -2; s.restart_z = 3.25;
         s.prev_z = 3.25; s.cur_z = 1;
     }},
    {"texts in table order; 1014 only while restate_1014 is set", k_default_tolerance,
     +[](ToolpathState& s) {
         cut_and_retracted(s);
         s.text_1011 = "a"; s.text_1012 = "b"; s.text_1013 = "c"; s.text_1014 = "d";
         // A negative value counts as set: the switch is tested against zero, not for being
         // positive.
         s.restate_1014 = -1; s.text_1016 = "e"; s.text_1017 = "f"; s.text_1020 = "g";
         s.text_1025 = "h";
     },
     {"1050", "P", "1011", "a", "1012", "b", "1013", "c", "1014", "d", "1016", "e", "1017", "f",
      "1020", "g", "1025", "h", "1001", k_tool_rebuilt, "0", "0 1.5 -2. 3.25 -1. 0.", "1",
      "0 1.5 -2. 1. 0. 0."},
     +[](ToolpathState& s) {
         s.restart_x = 1.5; s.restart_y = -2; s.restart_z = 3.25;
         s.prev_z = 3.25; s.cur_z = 1;
     }},
    {"no 1014 while restate_1014 is zero, even with its text", k_default_tolerance,
     +[](ToolpathState& s) {
         cut_and_retracted(s);
         s.text_1014 = "d"; s.text_1025 = "h"; s.multi_axis = true;
     },
     {"1050", "P", "1011", "", "1012", "", "1013", "", "1025", "h", "1001", k_tool_rebuilt},
     +[](ToolpathState& s) { s.restart_x = 1.5; s.restart_y = -2; s.restart_z = 3.25; }},
    {"drill cycle: restated at the current position, no moves; the tool line still "
     "carries the raised restart point",
     k_default_tolerance,
     +[](ToolpathState& s) {
         cut_and_retracted(s);
         // Both flags are set, and the drill cycle wins: "81" is written where multi-axis motion
         // alone would add nothing. The tool line carries 3.25 while the cycle is restated at
         // height 1, so the two heights must not be taken from one field.
         s.cur_z = 1; s.prev_z = 3; s.drill_active = true; s.multi_axis = true;
         s.drill_line = "2 9 9 9 4 5 6 7 8 9 10 11 12";
     },
     {"1050", "P", "1011", "", "1012", "", "1013", "", "1001",
      "0 1 2 3 4 5 6 7 25.5 9 1.5 -2. 3.25 13. 14. 15. 16 17. ", "81",
      "2 1.5 -2. 1. 4. 5. 6. 7. 8. 9. 10. 11. "},
     +[](ToolpathState& s) {
         s.restart_x = 1.5; s.restart_y = -2; s.restart_z = 3.25;
         s.drill_line = "2 1.5 -2. 1. 4. 5. 6. 7. 8. 9. 10. 11. ";
     }},
    // Former fault: the restart height was taken from the bottom of the last
    // hole, so the rebuilt tool change and every later retract sent the tool
    // through the part at that depth.
    {"drill cycle cut at a hole's depth: the clearance in force stays the restart height",
     k_default_tolerance,
     +[](ToolpathState& s) {
         cut_and_retracted(s);
         s.restart_z = 8; s.cur_z = -3; s.prev_z = -3; s.split_z = -3; s.drill_active = true;
         s.drill_line = "2 9 9 9 4 5 6 7 8 9 10 11";
     },
     {"1050", "P", "1011", "", "1012", "", "1013", "", "1001",
      "0 1 2 3 4 5 6 7 25.5 9 1.5 -2. 8. 13. 14. 15. 16 17. ", "81",
      "2 1.5 -2. -3. 4. 5. 6. 7. 8. 9. 10. 11. "},
     +[](ToolpathState& s) {
         s.restart_x = 1.5; s.restart_y = -2; s.restart_z = 8;
         s.drill_line = "2 1.5 -2. -3. 4. 5. 6. 7. 8. 9. 10. 11. ";
     }},
    // Former fault: a cut inside a multi-axis stretch took the cutting height
    // as the restart height, so the rebuilt tool change carried it as the
    // clearance and a later trailer "retracted" to it.
    {"multi-axis cut at cutting depth: the clearance in force stays the restart height",
     k_default_tolerance,
     +[](ToolpathState& s) {
         cut_and_retracted(s);
         s.restart_z = 8; s.cur_z = -3; s.prev_z = -3; s.split_z = -3; s.multi_axis = true;
     },
     {"1050", "P", "1011", "", "1012", "", "1013", "", "1001",
      "0 1 2 3 4 5 6 7 25.5 9 1.5 -2. 8. 13. 14. 15. 16 17. "},
     +[](ToolpathState& s) { s.restart_x = 1.5; s.restart_y = -2; s.restart_z = 8; }},
    {"multi-axis cut above the clearance: the current height is the restart height", k_default_tolerance,
     +[](ToolpathState& s) {
         cut_and_retracted(s);
         // The current height is taken as it is, 6 and not 6.25: the 0.25 of raise_restart_z is
         // not added here.
         s.restart_z = 2; s.cur_z = 6; s.prev_z = 6; s.split_z = 6; s.multi_axis = true;
     },
     {"1050", "P", "1011", "", "1012", "", "1013", "", "1001",
      "0 1 2 3 4 5 6 7 25.5 9 1.5 -2. 6. 13. 14. 15. 16 17. "},
     +[](ToolpathState& s) { s.restart_x = 1.5; s.restart_y = -2; s.restart_z = 6; }},
    // Former fault: after a drill cycle's end, before a move left its last
    // hole, the header moved down to the hole's bottom, the height tracked
    // there, and the program's next rapid left the hole from its bottom.
    {"after a drill cycle's end at its last hole: the rapid back over the hole, no move down",
     k_default_tolerance,
     +[](ToolpathState& s) { cut_and_retracted(s); s.at_drill_hole = true; },
     {"1050", "P", "1011", "", "1012", "", "1013", "", "1001", k_tool_rebuilt, "0",
      "0 1.5 -2. 3.25 -1. 0."},
     +[](ToolpathState& s) {
         s.restart_x = 1.5; s.restart_y = -2; s.restart_z = 3.25; s.prev_z = 3.25;
     }},
    {"at the last hole of an ended cycle, with no retract: the clearance in force stays the restart height",
     k_default_tolerance,
     +[](ToolpathState& s) {
         cut_and_retracted(s);
         // The rapid climbs from -3 to the clearance 8, not to the tracked height. at_drill_hole
         // also suppresses the move down, so the tool is not sent back to split_z at the bottom of
         // the hole.
         s.restart_z = 8; s.cur_z = -3; s.prev_z = -3; s.split_z = -3; s.at_drill_hole = true;
     },
     {"1050", "P", "1011", "", "1012", "", "1013", "", "1001",
      "0 1 2 3 4 5 6 7 25.5 9 1.5 -2. 8. 13. 14. 15. 16 17. ", "0", "0 1.5 -2. 8. -1. 0."},
     +[](ToolpathState& s) {
         s.restart_x = 1.5; s.restart_y = -2; s.restart_z = 8; s.cur_z = 8;
     }},
    {"restart height at the cut-off height within tol: the rapid alone", k_default_tolerance,
     +[](ToolpathState& s) { cut_and_retracted(s); s.split_z = 3.25005; },
     {"1050", "P", "1011", "", "1012", "", "1013", "", "1001", k_tool_rebuilt, "0",
      "0 1.5 -2. 3.25 -1. 0."},
     +[](ToolpathState& s) {
         s.restart_x = 1.5; s.restart_y = -2; s.restart_z = 3.25; s.prev_z = 3.25;
     }},
    {"unset fields take the kept tool line's numbers", k_default_tolerance,
     +[](ToolpathState& s) {
         // Each number equals its position, so a filled field reveals its source: cur_z becomes
         // 12, feed_rate 8 and home_x 13.
         s.tool_line = "0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17";
         s.cur_x = 1; s.cur_y = 2; s.cur_z = 1e38;
         s.prev_x = 1e38; s.prev_y = 1e38; s.prev_z = 1e38;
         // The next double above the unset value is a value like any other.
         s.feed_rate = 1e38; s.home_x = 1e38; s.home_y = 1.0000000000000002e38; s.home_z = 1;
         // Equal to the height filled in for cur_z, so no move down follows. This holds only
         // because unset fields are filled before the heights are compared.
         s.split_z = 12;
     },
     {"1050", "", "1011", "", "1012", "", "1013", "", "1001",
      "0 1 2 3 4 5 6 7 8. 9 1. 2. 12. 13. 14. 15. 16 17. ", "0", "0 1. 2. 12. -1. 0."},
     +[](ToolpathState& s) {
         s.cur_z = 12; s.prev_z = 12; s.feed_rate = 8; s.home_x = 13;
         s.restart_x = 1; s.restart_y = 2; s.restart_z = 12;
         s.prev_x = 1; s.prev_y = 2;  // from the rapid
     }},
    {"negative tol: unset by its magnitude", -k_default_tolerance,
     +[](ToolpathState& s) {
         s.tool_line = "0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17";
         // The difference from 1e38 is zero, and zero is not below a negative tolerance unless its
         // magnitude is used. With it, cur_x takes number 10 and home_y number 14.
         s.cur_x = 1e38; s.home_y = 1e38; s.multi_axis = true;
     },
     {"1050", "", "1011", "", "1012", "", "1013", "", "1001",
      "0 1 2 3 4 5 6 7 0. 9 10. 0. 0. 13. 14. 15. 16 17. "},
     +[](ToolpathState& s) { s.cur_x = 10; s.home_y = 14; s.restart_x = 10; }},
    {"tol 0: nothing is unset, the move down is always written", 0.0,
     +[](ToolpathState& s) {
         s.tool_line = "0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17";
         s.cur_x = 1; s.cur_y = 2; s.cur_z = 3; s.prev_z = 3; s.split_z = 3;
         // A difference of zero is not below a tolerance of zero, so 1e38 passes for a real feed
         // and goes into the tool line in full digits. By the same strict comparison the move from
         // height 3 to height 3 is written.
         s.feed_rate = 1e38; s.home_x = 1e38;
     },
     {"1050", "", "1011", "", "1012", "", "1013", "", "1001",
      "0 1 2 3 4 5 6 7 99999999999999997748809823456034029568. 9 1. 2. 3. 13. 14. 15. 16 17. ",
      "0", "0 1. 2. 3. -1. 0.", "1", "0 1. 2. 3. 0. 0."},
     +[](ToolpathState& s) {
         s.restart_x = 1; s.restart_y = 2; s.restart_z = 3; s.prev_x = 1; s.prev_y = 2;
     }},
    {"no tool change before the split: every tool number reads 0.0", k_default_tolerance,
     +[](ToolpathState& s) { s.cur_x = 1; s.cur_y = 2; s.cur_z = 0.5; s.split_z = 0.5; },
     {"1050", "", "1011", "", "1012", "", "1013", "", "1001",
      "0 0 0 0 0 0 0 0 0. 0 1. 2. 0.5 0. 0. 0. 0 0. ", "0", "0 1. 2. 0.5 -1. 0."},
     +[](ToolpathState& s) {
         // The tool line is empty here, so the kept positions are all zero, yet each keeps its
         // format: "0" at 0 to 7, 9 and 16, "0." elsewhere.
         s.restart_x = 1; s.restart_y = 2; s.restart_z = 0.5;
         s.prev_x = 1; s.prev_y = 2; s.prev_z = 0.5;
     }},
};

TEST(SectionHeader, RestatesTextsToolChangeAndMotion) {
    for (const HeaderCase& c : k_header_cases) {
        SCOPED_TRACE(c.what);
        fresh_module();
        tol = c.tol;
        SectionState run;
        ToolpathState& s = run.toolpath;
        c.setup(s);
        // Copied before the header is written, so that it holds the state as set up and not the
        // result.
        ToolpathState expected = s;
        c.expected(expected);
        OpenPiece piece(run.output);
        write_section_header(s, run.output);
        EXPECT_FALSE(s.header_pending);
        // Every line of a header is counted into the new piece.
        EXPECT_EQ(run.output.section_bytes, counted(c.lines));
        const std::vector<std::string> written = crlf_lines(piece.bytes());
        EXPECT_EQ(first_difference(crlf(c.lines), crlf(written)), "");
        // The kept tool line is the rebuilt one, 18 numbers each with its blank.
        const auto tool = std::find(c.lines.begin(), c.lines.end(), "1001");
        // An assertion that stops the test, since the next line reads the element after the one
        // found.
        ASSERT_NE(tool, c.lines.end());
        EXPECT_EQ(s.tool_line, *(tool + 1));
        EXPECT_EQ(std::count(s.tool_line.begin(), s.tool_line.end(), ' '), 18);
        // Only the first entry spells out std::tuple; the braced entries after it take their type
        // from that one. The comparison is exact, and the name is printed because the two numbers
        // alone would not tell which field is off.
        for (auto [name, want, got] :
             {std::tuple{"cur_x", expected.cur_x, s.cur_x}, {"cur_y", expected.cur_y, s.cur_y},
              {"cur_z", expected.cur_z, s.cur_z}, {"prev_x", expected.prev_x, s.prev_x},
              {"prev_y", expected.prev_y, s.prev_y}, {"prev_z", expected.prev_z, s.prev_z},
              {"feed_rate", expected.feed_rate, s.feed_rate},
              {"plunge_feed", expected.plunge_feed, s.plunge_feed},
              {"restart_x", expected.restart_x, s.restart_x},
              {"restart_y", expected.restart_y, s.restart_y},
              {"restart_z", expected.restart_z, s.restart_z},
              {"home_x", expected.home_x, s.home_x}, {"home_y", expected.home_y, s.home_y},
              {"home_z", expected.home_z, s.home_z}, {"split_z", expected.split_z, s.split_z}}) {
            EXPECT_EQ(want, got) << name;
        }
        EXPECT_EQ(s.drill_line, expected.drill_line);
    }
}

// Checks the expected constant itself: 16 characters for 0 to 7 with their blanks, 5 for the feed,
// 2 for the 9, 4 + 4 + 5 for the restart point, 12 for 13 to 15, then 3 and 4, together 55. The
// last character must be the blank that follows the final number.
TEST(SectionHeader, TheToolLineOfTwentyNumbersRebuilt) {
    // Twenty numbers 0 to 19, feed 25.5, restart point (1.5, -2, 3.25).
    EXPECT_EQ(std::string(k_tool_rebuilt).size(), 55u);
    EXPECT_EQ(std::string(k_tool_rebuilt).back(), ' ');
}

TEST(SectionHeader, ALaterHeaderParsesTheRebuiltLine) {
    fresh_module();
    SectionState run;
    ToolpathState& s = run.toolpath;
    cut_and_retracted(s);
    {
        // The inner block ends the first piece before a second one is opened on the same output.
        OpenPiece piece(run.output);
        write_section_header(s, run.output);
    }
    // Cut again somewhere else with a new feed and no tool change between.
    s.cur_x = 7; s.cur_y = 8; s.cur_z = 0.5; s.prev_z = 0.5; s.split_z = 0.5;
    s.feed_rate = 40;
    OpenPiece piece(run.output);
    write_section_header(s, run.output);
    // Only the feed and the restart point differ from the first rebuilt line; the other numbers
    // pass through a second parse unchanged. The height is 0.5 although restart_z still held 3.25
    // from the first header: outside drill cycles and multi-axis motion, the current height
    // becomes the restart height even when it is lower.
    EXPECT_EQ(s.tool_line, "0 1 2 3 4 5 6 7 40. 9 7. 8. 0.5 13. 14. 15. 16 17. ");
}

}  // namespace
