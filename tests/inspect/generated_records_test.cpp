// The records a split generates, told from copied ones by their shape.
#include <gtest/gtest.h>

#include "host/inspect/generated_records.h"

namespace {

// Puts each line to both the restart rapid and the retract test, so a line accepted as one is also
// shown to be refused as the other.
TEST(GeneratedRecords, MovesOfHeadersAndTrailersAsWritten) {
    struct Case {
        const char* code_line;
        const char* parameter_line;
        bool rapid_back;
        bool retract;
    };
    // The fifth field tells the two apart: "-1." marks a restart rapid and "-2." a retract. The
    // first two rows differ in nothing else.
    const Case cases[] = {
        {"0", "0 5. 0. 10.25 -1. 0.", true, false},
        {"0", "0 5. 0. 10.25 -2. 0.", false, true},
        {"0", "0 5 0 10.25 -1 0", false, false},        // a copied rapid: its feed is not "-1."
        {"1", "0 5. 0. 10.25 -1. 0.", false, false},    // not code 0
        {"0", "0 5. 0. 10.25 -1.", false, false},       // five fields
        {"0", "0  5. 0. 10.25 -1. 0.", false, false},   // two blanks: an empty field
        {"0", "1 5. 0. 10.25 -2. 0.", false, false},    // the first field is not 0
        {"0", "0 5. x 10.25 -2. 0.", false, false},     // a field that is no number
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.parameter_line);
        GeneratedMove move;
        EXPECT_EQ(is_restart_rapid(c.code_line, c.parameter_line, move), c.rapid_back);
        EXPECT_EQ(is_retract(c.code_line, c.parameter_line, move), c.retract);
    }
    GeneratedMove rapid;
    ASSERT_TRUE(is_restart_rapid("0", "0 5. 7. 10.25 -1. 2.", rapid));
    EXPECT_EQ(rapid.at.x, 5.0);
    EXPECT_EQ(rapid.at.y, 7.0);
    EXPECT_EQ(rapid.at.z, 10.25);
    GeneratedMove down;
    // The move down must repeat the rapid's X, Y and last field as written: "5.", "7." and "2."
    // match here, while Z may differ (10.25 to -1). The comparison is of text, so "5" is refused
    // below though it is the same number.
    EXPECT_TRUE(is_move_down(rapid, "1", "0 5. 7. -1. 100. 2.", down));
    EXPECT_EQ(down.at.z, -1.0);
    EXPECT_FALSE(is_move_down(rapid, "1", "0 5 7. -1. 100. 2.", down));   // X written otherwise
    EXPECT_FALSE(is_move_down(rapid, "1", "0 5. 7. -1. 100. 0.", down));  // another flag
    EXPECT_FALSE(is_move_down(rapid, "0", "0 5. 7. -1. 100. 2.", down));
}

TEST(GeneratedRecords, TrailerEndsAndRestatedTexts) {
    EXPECT_TRUE(is_drill_cycle_end("80", ""));
    EXPECT_FALSE(is_drill_cycle_end("80", " "));
    // Both lines hold the same twelve numbers. Only the form, with decimal points and a closing
    // blank, tells a restated cycle from a copied one.
    EXPECT_TRUE(is_restated_drill_cycle("81", "0 7. 8. -3. 1. 0. 0. 10. 0. 0. 0. 0. "));
    EXPECT_FALSE(is_restated_drill_cycle("81", "0 7 8 -3 1 0 0 10 0 0 0 0"));
    EXPECT_TRUE(is_end_record("1003"));
    EXPECT_TRUE(is_home_line("0. 0. 50."));
    EXPECT_FALSE(is_home_line("0. 0."));
    EXPECT_FALSE(is_home_line("0. 0. 50. 1."));
    // The index counts from 0, and -1 means the code is not among the restated texts.
    EXPECT_EQ(restated_text_index(k_code_text_1050), 0);
    EXPECT_EQ(restated_text_index(k_code_text_1025), 8);
    EXPECT_EQ(restated_text_index(k_code_tool_change), -1);
    // A text added to either header list must be counted in the constant too, or this fails.
    EXPECT_EQ(k_header_texts.size() + k_header_optional_texts.size(), k_restated_text_count);
}

}  // namespace
