// The parts of the run state: a clean toolpath state, and the piece output's
// naming, writing, closing and discarding.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/test_support.h"
#include "toolpath/section_state.h"

namespace {

TEST(ToolpathState, ACleanStateKeepsRoomForTheKeptLines) {
    ToolpathState s;
    s.cur_z = 5;
    s.header_pending = true;
    s.copied_moves = 9;
    s.text_1011 = std::string(2000, 'x');
    s.tool_line = "0 1 2";
    s = {};
    EXPECT_EQ(s.cur_z, 0.0);
    EXPECT_FALSE(s.header_pending);
    EXPECT_EQ(s.copied_moves, 0u);
    EXPECT_TRUE(s.text_1011.empty());
    EXPECT_TRUE(s.tool_line.empty());
    // The record loop assigns these in place: a clean state still has room
    // for an ordinary line, so that assigning one allocates nothing.
    for (const std::string* line : {&s.tool_line, &s.drill_line, &s.text_1011, &s.text_1012,
                                    &s.text_1013, &s.text_1014, &s.text_1016, &s.text_1017,
                                    &s.text_1020, &s.text_1025, &s.text_1050}) {
        EXPECT_GE(line->capacity(), 512u);
    }
}

TEST(ToolpathState, ARunStartsCleanWithTheCutRulesOfItsSettings) {
    for (const bool at_rapids : {false, true}) {
        SectionState s;
        s.settings.cut_at_rapids = at_rapids;
        s.toolpath.cuts.at_rapids = !at_rapids;
        s.toolpath.cur_z = 5;
        s.toolpath.position_unknown = true;
        start_toolpath(s);
        EXPECT_EQ(s.toolpath.cuts.at_rapids, at_rapids);
        EXPECT_EQ(s.toolpath.cur_z, 0.0);
        EXPECT_FALSE(s.toolpath.position_unknown);
    }
}

TEST(PieceOutput, NamesThePiecesInTurnAndStartsEachCountAtZero) {
    PieceOutput output;
    output.base_name = "/some/where/part";
    const std::vector<std::string> expected = {"/some/where/part1.TQX", "/some/where/part2.TQX",
                                               "/some/where/part3.TQX"};
    for (const std::string& name : expected) {
        output.section_bytes = 123;
        output.name_next_piece();
        EXPECT_EQ(output.section_path, name);
        EXPECT_EQ(output.section_bytes, 0.0);
    }
    EXPECT_EQ(output.section_count, 3);
}

// How a piece ends: what is under its name afterwards and what the output says.
TEST(PieceOutput, EndsAPieceByCloseOrDiscard) {
    struct Case {
        const char* what;
        bool failed_write;  // a write failed before the piece ends
        bool close;         // closed, else discarded
        bool in_place;      // the new piece is under the name afterwards
        bool write_failed;  // afterwards
    };
    const Case cases[] = {
        {"closed: put in place", false, true, true, false},
        {"closed after a failed write: discarded, the earlier file kept", true, true, false, true},
        {"discarded: the earlier file kept", false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fresh_module();
        ScratchDir dir;
        const std::string earlier = "earlier piece\r\n";
        write_file(dir / "part1.TQX", earlier);
        PieceOutput output;
        output.base_name = (dir / "part").string();
        output.name_next_piece();
        ASSERT_TRUE(output.open_piece());
        output.write_line("1003");
        output.write_record("0", "0 1 2 3");
        if (c.failed_write) output.write_failed = true;
        if (c.close) {
            output.close_piece();
        } else {
            output.discard_piece();
        }
        EXPECT_EQ(output.section_file, nullptr);
        EXPECT_EQ(output.write_failed, c.write_failed);
        EXPECT_EQ(read_file(dir / "part1.TQX"), c.in_place ? crlf({"1003", "0", "0 1 2 3"}) : earlier);
        EXPECT_EQ(dir.names(), std::vector<std::string>{"part1.TQX"});
        // Nothing is open any more: a second discard does nothing.
        output.discard_piece();
        EXPECT_EQ(output.section_file, nullptr);
    }
}

TEST(PieceOutput, WhileSuppressedNothingIsWrittenButCountedLinesCount) {
    fresh_module();
    PieceOutput output;
    OpenPiece piece(output);
    output.output_suppressed = true;
    output.write_line("80");
    output.write_record("1", "0 1 2 3 4 5");
    output.write_counted_line("1001");
    EXPECT_EQ(output.section_bytes, 6.0);
    output.output_suppressed = false;
    output.write_line("81");
    EXPECT_EQ(piece.bytes(), crlf({"81"}));
    EXPECT_FALSE(output.write_failed);
}

}  // namespace
