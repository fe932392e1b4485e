// The round-trip check itself: a sound split passes, and every way of
// losing, altering, reordering or duplicating a record, or of breaking a
// piece, is reported at the right file and line.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/inspect/roundtrip.h"

namespace {

std::string crlf(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    return text;
}

// A small split at a tolerance of 0.0001: the input, and its two pieces as
// the splitter writes them (the split follows the second linear move).
struct Split {
    std::string input = crlf({
        "1050", "prog",                                         // line 1
        "1011", "setup",                                        // 3
        "1001", "0 1 2 3 4 5 6 7 100 9 0 0 10 0 0 50 16 17",    // 5
        "0", "0 0 0 10 -1 0",                                   // 7
        "1", "0 5 0 -1 100 0",                                  // 9
        "1", "0 5 0 -1.00001 100 0",                            // 11: repeats, dropped
        "1003", "1 2 3",                                        // 13: dropped
        "1", "0 6 0 -1 100 0",                                  // 15
        "81", "0 7 0 -2 0 0 0 0 0 0 0 0",                       // 17
        "1", "0 7 1 -2 0 0",                                    // 19
        "80", "",                                               // 21
    });
    std::vector<std::string> pieces = {
        crlf({"1050", "prog", "1011", "setup", "1001", "0 1 2 3 4 5 6 7 100 9 0 0 10 0 0 50 16 17",
              "0", "0 0 0 10 -1 0", "1", "0 5 0 -1 100 0",
              "0", "0 5. 0. 10.25 -2. 0.",  // line 11: retract
              "1003", "1. 2. 3."}),
        crlf({"1050", "prog", "1011", "setup", "1012", "", "1013", "",
              "1001", "0 1 2 3 4 5 6 7 100. 9 5. 0. 10.25 0. 0. 50. 16 17. ",
              "0", "0 5. 0. 10.25 -1. 0.",   // line 11
              "1", "0 5. 0. -1. 0. 0.",      // line 13: move down
              "1", "0 6 0 -1 100 0",         // line 15
              "81", "0 7 0 -2 0 0 0 0 0 0 0 0",
              "1", "0 7 1 -2 0 0",
              "80", "",
              "1003", "1. 2. 3."}),
    };

    // The pieces are named by position, part1.TQX, part2.TQX and so on, and the input is part.TQX.
    // The tests expect these names in problems, so a problem under part.TQX is one placed in the
    // input and not in a piece.
    RoundTripResult check(const RoundTripOptions& options = {}) const {
        std::vector<RoundTripPiece> views;
        for (std::size_t k = 0; k < pieces.size(); ++k) {
            views.push_back({"part" + std::to_string(k + 1) + ".TQX", pieces[k]});
        }
        return check_round_trip("part.TQX", input, views, options);
    }
};

// Replaces the first occurrence only, so `from` must be long enough to hit the intended place.
// ASSERT_NE leaves just this helper when the text is not found: the failure is recorded with the
// text sought, `text` stays as it was, and the calling test goes on with an undamaged split.
void replace(std::string& text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
}

TEST(RoundTrip, SoundSplitPasses) {
    const RoundTripResult result = Split{}.check();
    // GoogleTest evaluates the streamed text only when the assertion fails, so the problem is
    // dereferenced only when the result is not ok. The same pattern is used throughout these
    // tests.
    ASSERT_TRUE(result.ok()) << describe(*result.problem);
    EXPECT_EQ(result.summary.input_records, 11u);
    EXPECT_EQ(result.summary.copied_records, 9u);
    EXPECT_EQ(result.summary.dropped_records, 2u);
}

TEST(RoundTrip, ReportsEveryKindOfDamageAtItsLine) {
    struct Case {
        const char* what;
        std::function<void(Split&)> damage;
        const char* file;
        std::uint64_t line;
        const char* message;
    };
    const Case cases[] = {
        {"a byte of a copied line altered",
         [](Split& s) { replace(s.pieces[1], "0 6 0 -1 100 0", "0 6 0 -1 100 1"); },
         "part2.TQX", 15, "is not the next input record; input line 15"},
        {"a copied record lost",
         [](Split& s) { replace(s.pieces[1], "1\r\n0 6 0 -1 100 0\r\n", ""); },
         "part2.TQX", 15, "input line 15 \"1\" / \"0 6 0 -1 100 0\" is missing"},
        {"a copied record written twice",
         [](Split& s) { replace(s.pieces[1], "1\r\n0 6 0 -1 100 0\r\n", "1\r\n0 6 0 -1 100 0\r\n1\r\n0 6 0 -1 100 0\r\n"); },
         "part2.TQX", 17, "is not the next input record"},
        {"two records swapped",
         [](Split& s) { replace(s.pieces[1], "1\r\n0 6 0 -1 100 0\r\n81\r\n0 7 0 -2 0 0 0 0 0 0 0 0\r\n",
                                "81\r\n0 7 0 -2 0 0 0 0 0 0 0 0\r\n1\r\n0 6 0 -1 100 0\r\n"); },
         "part2.TQX", 15, "is not the next input record"},
        {"the last input record lost",
         [](Split& s) { s.input += "1\r\n0 9 9 9\r\n"; },
         "part.TQX", 23, "is in no piece and is not one that is dropped"},
        {"the 1003 record of the input copied",
         [](Split& s) { replace(s.pieces[0], "0\r\n0 5. 0. 10.25 -2. 0.\r\n", "1003\r\n1 2 3\r\n0\r\n0 5. 0. 10.25 -2. 0.\r\n"); },
         "part1.TQX", 11, "a 1003 record of the input (line 13) was copied"},
        {"a piece without its 1003 record",
         [](Split& s) { replace(s.pieces[0], "1003\r\n1. 2. 3.\r\n", ""); },
         "part1.TQX", 11, "does not end with a 1003 record"},
        {"a home line that is not three numbers",
         [](Split& s) { replace(s.pieces[0], "1. 2. 3.", "1. 2."); },
         "part1.TQX", 14, "the home line is not three numbers"},
        {"a drill cycle in force without the 80 of the trailer",
         [](Split& s) { replace(s.pieces[1], "80\r\n\r\n1003", "1003"); s.input.resize(s.input.size() - 6); },
         "part2.TQX", 19, "a drill cycle is in force"},
        {"a header without a restated text",
         [](Split& s) { replace(s.pieces[1], "1012\r\n\r\n", ""); },
         "part2.TQX", 5, "header: expected the restated text 1012"},
        {"a header restating a text wrongly",
         [](Split& s) { replace(s.pieces[1], "setup", "setuq"); },
         "part2.TQX", 3, "header: expected the restated text 1011 \"setup\""},
        {"a header without its 1001",
         [](Split& s) { replace(s.pieces[1], "1001\r\n", "1002\r\n"); },
         "part2.TQX", 9, "expected the 1001 tool change"},
        {"a header without the rapid to the restart point",
         [](Split& s) { replace(s.pieces[1], "0 5. 0. 10.25 -1. 0.", "0 5. 0. 10.25 -2. 0."); },
         "part2.TQX", 11, "expected the rapid move"},
        {"a line ending in LF alone",
         [](Split& s) { replace(s.pieces[1], "prog\r\n", "prog\n"); },
         "part2.TQX", 2, "line end is not CR LF"},
        {"a piece cut in a line",
         [](Split& s) { s.pieces[1].resize(s.pieces[1].size() - 3); },
         "part2.TQX", 24, "the last line has no line end"},
        {"a piece cut between the lines of a record",
         [](Split& s) { s.pieces[1].resize(s.pieces[1].size() - 10); },
         "part2.TQX", 23, "odd number of lines"},
        {"a piece missing altogether",
         [](Split& s) { s.pieces.pop_back(); },
         "part.TQX", 15, "is in no piece"},
        {"an empty piece",
         [](Split& s) { s.pieces[1].clear(); },
         "part2.TQX", 0, "the piece is empty"},
    };
    // Each case damages a new Split, so no damage carries over to the next case and the cases may
    // be reordered freely.
    for (const Case& c : cases) {
        Split split;
        c.damage(split);
        const RoundTripResult result = split.check();
        // This has to be an ASSERT, since the checks below dereference the problem, which a
        // passing result does not have. It also ends the whole test, so the cases after a failing
        // one are not run.
        ASSERT_FALSE(result.ok()) << c.what;
        EXPECT_EQ(result.problem->file, c.file) << c.what << ": " << describe(*result.problem);
        EXPECT_EQ(result.problem->line, c.line) << c.what << ": " << describe(*result.problem);
        // Only a part of the message is compared, so wording around it may change. The restart and
        // cut tests below compare the full text of describe instead and must be updated with every
        // change of wording.
        EXPECT_NE(result.problem->message.find(c.message), std::string::npos)
            << c.what << ": " << describe(*result.problem);
    }
}

TEST(RoundTrip, DropsNeedTheTolerance) {
    // The dropped move differs by 0.00001 in Z: within 0.0001, not within 1e-6.
    RoundTripOptions fine;
    fine.tol = 1e-6;
    const RoundTripResult result = Split{}.check(fine);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.problem->file, "part2.TQX");
    EXPECT_EQ(result.problem->line, 15u);
    EXPECT_NE(result.problem->message.find("input line 11 \"1\" / \"0 5 0 -1.00001 100 0\" is missing"),
              std::string::npos)
        << describe(*result.problem);
}

TEST(RoundTrip, UnfinishedRunMayStopEarly) {
    Split split;
    split.pieces.pop_back();
    RoundTripOptions unfinished;
    unfinished.allow_unfinished = true;
    const RoundTripResult result = split.check(unfinished);
    ASSERT_TRUE(result.ok()) << describe(*result.problem);
    EXPECT_EQ(result.summary.copied_records, 5u);
    EXPECT_EQ(result.summary.unread_records, 4u);
}

// Checks line reading with inputs that have no tool change or move, so a piece is just the copied
// records and a 1003. Input and pieces follow different rules: an input line may end in LF alone,
// while the damage test above expects a piece line that does so to be reported.
TEST(RoundTrip, LinesAreReadAsTheSplitterReadsThem) {
    struct Case {
        const char* what;
        std::string input;
        std::string piece;  // the one piece of the split
    };
    // With an empty input, or one that holds no complete record, this trailer is the whole piece.
    const std::string trailer = "1003\r\n0. 0. 0.\r\n";
    const std::string big(300000, 'x');
    // The text with a NUL byte is built with its length of 10, because a std::string made from the
    // literal alone would stop at the NUL and keep only the 4 bytes before it. In the LF case and
    // the case without a final line end, the piece has CR LF where the input has not, so records
    // are compared by their lines and not by the raw bytes of the text.
    const Case cases[] = {
        {"empty input", "", trailer},
        {"NUL bytes and a lone CR inside lines", std::string("5\r\na\0b\rc\r\n", 10),
         std::string("5\r\na\0b\rc\r\n", 10) + trailer},
        {"a CR before the CR LF belongs to the line", "5\r\nx\r\r\n", "5\r\nx\r\r\n" + trailer},
        {"LF alone ends a line", "5\nx\n", "5\r\nx\r\n" + trailer},
        {"CR alone does not end a line: one line, no record", "5\rx\r", trailer},
        {"no final line end", "5\r\nx", "5\r\nx\r\n" + trailer},
        {"a dangling final code line is no record", "5\r\nx\r\n7\r\n", "5\r\nx\r\n" + trailer},
        {"a very long line", "5\r\n" + big + "\r\n", "5\r\n" + big + "\r\n" + trailer},
    };
    for (const Case& c : cases) {
        const RoundTripResult result =
            check_round_trip("in.TQX", c.input, {{"in1.TQX", c.piece}}, RoundTripOptions{});
        EXPECT_TRUE(result.ok()) << c.what << ": " << describe(*result.problem);
    }
    // The same piece against an input whose long line differs in one byte.
    std::string altered = big;
    // The changed byte is in the middle of 300000 equal ones, so a comparison of the length, the
    // beginning or the end alone would miss it.
    altered[150000] = 'y';
    const RoundTripResult result = check_round_trip("in.TQX", "5\r\n" + altered + "\r\n",
                                                    {{"in1.TQX", "5\r\n" + big + "\r\n" + trailer}},
                                                    RoundTripOptions{});
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.problem->line, 1u);
}

TEST(RoundTrip, AmbiguousShapesAreTriedBothWays) {
    // A copied rapid with feed -2. before the 1003 looks like a retract, and a
    // copied code 1 move after the header's rapid looks like the move down.
    const std::string input = crlf({"1", "0 1 0 0 5 0", "0", "0 1. 0. 0.25 -2. 0.", "1", "0 2 0 0 5 0",
                                    "1", "0 3 0 0 5 0"});
    const std::vector<std::string> pieces = {
        crlf({"1", "0 1 0 0 5 0", "0", "0 1. 0. 0.25 -2. 0.", "1003", "0. 0. 0."}),
        crlf({"1050", "", "1011", "", "1012", "", "1013", "", "1001", "0 0 0 0 0 0 0 0 5. 0 1. 0. 0.25 0. 0. 0. 0 0. ",
              "0", "0 1. 0. 0.25 -1. 0.", "1", "0 2 0 0 5 0", "1", "0 3 0 0 5 0", "0", "0 3. 0. 0.25 -2. 0.",
              "1003", "0. 0. 0."}),
    };
    const RoundTripResult result =
        check_round_trip("in.TQX", input, {{"in1.TQX", pieces[0]}, {"in2.TQX", pieces[1]}}, {});
    // Both readings fit here: either way the rapid repeats the restart point.
    EXPECT_TRUE(result.ok()) << describe(*result.problem);
}

}  // namespace

// --- Pieces cut at tool changes and restart programs.

RoundTripResult check_pieces(const std::string& input, const std::vector<std::string>& pieces,
                             const RoundTripOptions& options) {
    // Names the pieces as Split::check does, but takes any input and pieces. Tests that use it
    // compare whole problem texts, so these names are part of what they expect.
    std::vector<RoundTripPiece> views;
    for (std::size_t k = 0; k < pieces.size(); ++k) {
        views.push_back({"part" + std::to_string(k + 1) + ".TQX", pieces[k]});
    }
    return check_round_trip("part.TQX", input, views, options);
}

TEST(RoundTrip, PiecesBeginAtAToolChangeOnlyInASplitByTool) {
    const std::string input = crlf({"1050", "prog",
                                    "1001", "1 1 0 0 0 0 0 0 100 0 0 0 10 0 0 50 0 0",
                                    "0", "0 1 1 10 -1 0", "1", "0 1 1 -1 100 0", "1", "0 4 1 -1 100 0",
                                    "1002", "2 2 0 0 0 0 0 0 100 0 0 0 8 0 0 50 0 0",
                                    "0", "0 4 1 8 -1 0", "1", "0 4 3 -1 100 0"});
    const std::vector<std::string> pieces = {
        crlf({"1050", "prog", "1001", "1 1 0 0 0 0 0 0 100 0 0 0 10 0 0 50 0 0", "0", "0 1 1 10 -1 0",
              "1", "0 1 1 -1 100 0", "1", "0 4 1 -1 100 0", "0", "0 4. 1. 10. -2. 0.", "1003", "0. 0. 50."}),
        crlf({"1050", "prog", "1011", "", "1012", "", "1013", "",
              "1002", "2 2 0 0 0 0 0 0 100 0 0 0 8 0 0 50 0 0",  // line 9: copied
              "0", "0 4 1 8 -1 0", "1", "0 4 3 -1 100 0", "0", "0 4. 3. 8. -2. 0.", "1003", "0. 0. 50."}),
    };
    RoundTripOptions by_tool;
    // Lets a piece begin with a copied tool change. The piece then needs no rapid to a restart
    // point, since the input's own moves after the tool change bring the tool into place.
    by_tool.tool_change_starts = true;
    const RoundTripResult sound = check_pieces(input, pieces, by_tool);
    ASSERT_TRUE(sound.ok()) << describe(*sound.problem);
    EXPECT_EQ(sound.summary.copied_records, 8u);

    const RoundTripResult plain = check_pieces(input, pieces, {});
    ASSERT_FALSE(plain.ok());
    EXPECT_EQ(describe(*plain.problem), "part2.TQX:9: header: expected the 1001 tool change after the restated texts");
}

// A restart from line 15 of the small split's input: the tool was at
// (5, 0, -1) after the records before it.
const std::vector<std::string> k_restart_from_15 = {
    "1050", "prog", "1011", "setup", "1012", "", "1013", "",
    "1001", "0 1 2 3 4 5 6 7 100. 9 5. 0. 10. 0. 0. 50. 16 17. ",
    "0", "0 5. 0. 10. -1. 0.",  // line 11
    "1", "0 5. 0. -1. 0. 0.",   // line 13
    "1", "0 6 0 -1 100 0", "81", "0 7 0 -2 0 0 0 0 0 0 0 0", "1", "0 7 1 -2 0 0", "80", "",
    "0", "0 7. 1. 10. -2. 0.", "1003", "1. 2. 3."};

TEST(RoundTrip, RestartProgramComesBackToWhereTheToolWas) {
    const std::string input = Split{}.input;
    RoundTripOptions from_15;
    from_15.from_line = 15;
    const RoundTripResult sound = check_pieces(input, {crlf(k_restart_from_15)}, from_15);
    ASSERT_TRUE(sound.ok()) << describe(*sound.problem);
    EXPECT_EQ(sound.summary.before_restart, 7u);
    EXPECT_EQ(sound.summary.copied_records, 4u);
    EXPECT_EQ(sound.summary.dropped_records, 0u);

    struct Case {
        const char* what;
        std::vector<std::string> piece;
        std::uint64_t from_line;
        const char* problem;
    };
    std::vector<std::string> elsewhere = k_restart_from_15;
    elsewhere[13] = "0 5. 0. -0.5 0. 0.";
    // The input has 22 lines, so 23 is the first restart line beyond it. That problem has no line
    // of its own, and its text therefore goes from the file name straight to the message.
    const Case cases[] = {
        {"the move down stops above the cut", elsewhere, 15,
         "part1.TQX:11: header: the restart moves do not come back to where the tool was at the restart"},
        // Line 7 is the rapid right after the tool change: the restart must
        // begin at the tool change, never with the old tool's moves back.
        {"a header where the tool change must begin", k_restart_from_15, 7,
         "part1.TQX:9: record \"1001\" / \"0 1 2 3 4 5 6 7 100. 9 5. 0. 10. 0. 0. 50. 16 17. \" is not "
         "the next input record; input line 5 \"1001\" / \"0 1 2 3 4 5 6 7 100 9 0 0 10 0 0 50 16 17\" "
         "is missing and is not one that is dropped"},
        {"a restart line beyond the input", k_restart_from_15, 23,
         "part.TQX: the input ends before the restart line 23"},
    };
    for (const Case& c : cases) {
        // Adds the case's name to every failure in this round of the loop, so the assertions below
        // need not stream it themselves.
        SCOPED_TRACE(c.what);
        RoundTripOptions options;
        options.from_line = c.from_line;
        const RoundTripResult result = check_pieces(input, {crlf(c.piece)}, options);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(describe(*result.problem), c.problem);
    }

    // From line 7 the restart begins at the tool change, copied.
    RoundTripOptions from_7;
    from_7.from_line = 7;
    const RoundTripResult at_tool = check_pieces(
        input,
        {crlf({"1050", "prog", "1011", "setup", "1012", "", "1013", "", "1001",
               "0 1 2 3 4 5 6 7 100 9 0 0 10 0 0 50 16 17", "0", "0 0 0 10 -1 0", "1", "0 5 0 -1 100 0",
               "1", "0 6 0 -1 100 0", "81", "0 7 0 -2 0 0 0 0 0 0 0 0", "1", "0 7 1 -2 0 0", "80", "",
               "0", "0 7. 1. 10. -2. 0.", "1003", "1. 2. 3."})},
        from_7);
    ASSERT_TRUE(at_tool.ok()) << describe(*at_tool.problem);
    EXPECT_EQ(at_tool.summary.before_restart, 2u);
}

// After a drill cycle's end, before a move has left its last hole, the
// header comes back over that hole with its rapid alone: a move down there
// goes into the hole, after a cut and in a restart program.
TEST(RoundTrip, AfterADrillCycleEndsTheHeaderStaysOverItsLastHole) {
    const std::string input = crlf({
        "1050", "prog",                                       // line 1
        "1011", "setup",                                      // 3
        "1001", "0 1 2 3 4 5 6 7 100 9 0 0 10 0 0 50 16 17",  // 5
        "0", "0 0 0 10 -1 0",                                 // 7
        "81", "0 7 0 -2 0 0 0 0 0 0 0 0",                     // 9: the one hole
        "80", "",                                             // 11: the cut
        "0", "0 0 0 10 -1 0",                                 // 13: off the hole
        "1", "0 5 0 -1 100 0",                                // 15
        "1003", "1 2 3",                                      // 17
    });
    // The input's own 80 is the last record copied, so the cycle is no longer in force and the
    // trailer adds no 80, only the retract over the hole and the 1003.
    const std::vector<std::string> first = {
        "1050", "prog", "1011", "setup", "1001", "0 1 2 3 4 5 6 7 100 9 0 0 10 0 0 50 16 17", "0",
        "0 0 0 10 -1 0", "81", "0 7 0 -2 0 0 0 0 0 0 0 0", "80", "", "0", "0 7. 0. 10. -2. 0.", "1003",
        "0. 0. 50."};
    // The header over the hole at the clearance, then the body from line 13.
    const auto header_then = [](const std::vector<std::string>& moves) {
        std::vector<std::string> lines = {"1050", "prog", "1011", "setup", "1012", "", "1013", "",
                                          "1001", "0 1 2 3 4 5 6 7 100. 9 7. 0. 10. 0. 0. 50. 16 17. "};
        lines.insert(lines.end(), moves.begin(), moves.end());
        lines.insert(lines.end(), {"0", "0 0 0 10 -1 0", "1", "0 5 0 -1 100 0", "0", "0 5. 0. 10. -2. 0.",
                                   "1003", "1. 2. 3."});
        return crlf(lines);
    };
    const std::vector<std::string> over = {"0", "0 7. 0. 10. -1. 0."};
    // Z -2 is exactly the hole's bottom, where the cycle's record left off. The move is therefore
    // rejected for going into the hole and not for missing the tool's position.
    const std::vector<std::string> down = {"0", "0 7. 0. 10. -1. 0.", "1", "0 7. 0. -2. 0. 0."};
    const std::vector<std::string> below = {"0", "0 7. 0. -3. -1. 0."};
    // Starts with the line number so that each case can put its file name in front: the same
    // header is in part2.TQX after a cut, but in part1.TQX in a restart program, which has no
    // piece before it.
    const char* const into_the_hole =
        ":13: header: a move down into the last hole of the drill cycle that ended before the cut: until a "
        "move has left that hole, the header stays at the height of its rapid";
    struct Case {
        const char* what;
        std::vector<std::string> pieces;
        std::uint64_t from_line;
        std::string problem;  // empty: sound
    };
    const Case cases[] = {
        {"cut at the 80: back over the hole", {crlf(first), header_then(over)}, 0, ""},
        {"cut at the 80: down into the hole", {crlf(first), header_then(down)}, 0,
         std::string("part2.TQX") + into_the_hole},
        {"restart after the 80: back over the hole", {header_then(over)}, 13, ""},
        {"restart after the 80: down into the hole", {header_then(down)}, 13,
         std::string("part1.TQX") + into_the_hole},
        {"restart after the 80: a rapid below the hole's bottom", {header_then(below)}, 13,
         "part1.TQX:11: header: the restart moves do not come back to where the tool was at the restart"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RoundTripOptions options;
        options.from_line = c.from_line;
        const RoundTripResult result = check_pieces(input, c.pieces, options);
        if (c.problem.empty()) {
            EXPECT_TRUE(result.ok()) << describe(*result.problem);
        } else {
            ASSERT_FALSE(result.ok());
            EXPECT_EQ(describe(*result.problem), c.problem);
        }
    }
}

// --- Where the pieces are cut.

// A split whose first piece ends right after `code` / `parameters`, a record
// from the tool at (1, 2, 3) after the records of `setup`: the input and its
// two pieces as the splitter writes them. (x, y, z) is where the record
// leaves the tool, as the splitter writes the numbers.
struct CutAfter {
    // The state in force when the cut record comes. It decides which records go before that
    // record, how the first piece ends and how the second gets back to the cut.
    enum class Mode { plain, drilling, multi_axis };
    Mode mode = Mode::plain;
    std::string code, parameters;
    std::string x = "1.", y = "2.", z = "3.";
    std::vector<std::string> header_texts;  // restated besides 1050 to 1013

    std::vector<std::string> setup() const {
        if (mode == Mode::drilling) return {"81", "0 1 2 3 0 0 0 0 0 0 0 0"};
        if (mode == Mode::multi_axis) return {"11", "1 2 3 0 0 0 100"};
        return {};
    }
    // The trailer from (tx, ty, tz), the clearance being 10.
    std::vector<std::string> trailer(const std::string& tx, const std::string& ty, const std::string& tz) const {
        // Drilling ends with an 80 and no retract, plain mode with a retract, and multi-axis mode
        // with neither before the 1003. The height is compared as text, so a tool at the clearance
        // must be given as exactly "10." for the retract to be left out.
        std::vector<std::string> lines;
        if (mode == Mode::drilling) lines = {"80", ""};
        if (mode == Mode::plain && tz != "10.") lines = {"0", "0 " + tx + " " + ty + " 10. -2. 0."};
        lines.insert(lines.end(), {"1003", "0. 0. 50."});
        return lines;
    }
    std::string input() const {
        std::vector<std::string> lines = {"1050", "prog", "1011", "setup", "1001",
                                          "0 1 2 3 4 5 6 7 100 9 0 0 10 0 0 50 16 17", "0", "0 1 2 3 -1 0"};
        for (const std::string& line : setup()) lines.push_back(line);
        // The last record is the same in each case: it is the one the second piece has to copy,
        // and it leaves the tool at (9, 9, -1), where that piece's trailer starts.
        lines.insert(lines.end(), {code, parameters, "1", "0 9 9 -1 100 0"});
        return crlf(lines);
    }
    std::vector<std::string> pieces() const {
        // Repeats the input up to and including the cut record, then adds the trailer from where
        // that record left the tool. A change to the records in input() has to be made here too.
        std::vector<std::string> first = {"1050", "prog", "1011", "setup", "1001",
                                          "0 1 2 3 4 5 6 7 100 9 0 0 10 0 0 50 16 17", "0", "0 1 2 3 -1 0"};
        for (const std::string& line : setup()) first.push_back(line);
        first.insert(first.end(), {code, parameters});
        for (const std::string& line : trailer(x, y, z)) first.push_back(line);
        std::vector<std::string> second = {"1050", "prog", "1011", "setup", "1012", "", "1013", ""};
        // Texts that stand before the cut besides the usual four have to be restated as well; the
        // 1016 case passes its own code and text here.
        for (const std::string& line : header_texts) second.push_back(line);
        second.insert(second.end(), {"1001", "0 1 2 3 4 5 6 7 100. 9 " + x + " " + y + " 10. 0. 0. 50. 16 17. "});
        // In a drill cycle the header starts the cycle again with a hole at the cut's end point
        // instead of approaching with a rapid and a move down.
        if (mode == Mode::drilling) second.insert(second.end(), {"81", "0 " + x + " " + y + " " + z + " 0 0 0 0 0 0 0 0 "});
        if (mode == Mode::plain) {
            second.insert(second.end(), {"0", "0 " + x + " " + y + " 10. -1. 0."});
            // At the clearance the rapid above already ends where the tool was, so a move down is
            // added only for another height. With z = "3." the header goes to 10 and then down to
            // 3.
            if (z != "10.") second.insert(second.end(), {"1", "0 " + x + " " + y + " " + z + " 0. 0."});
        }
        second.insert(second.end(), {"1", "0 9 9 -1 100 0"});
        for (const std::string& line : trailer("9.", "9.", "-1.")) second.push_back(line);
        return {crlf(first), crlf(second)};
    }
};

TEST(RoundTrip, PiecesAreCutOnlyWhereASplitCuts) {
    using Mode = CutAfter::Mode;
    const std::string rapid_plain =
        "part2.TQX:1: the piece before ends right after the record at input line 9, a rapid, where a "
        "split without --cut-at-rapids does not cut";
    const std::string rapid_descends =
        "part2.TQX:1: the piece before ends right after the record at input line 9, a rapid that "
        "descends: no split cuts there";
    // Each cut is checked twice, and an empty text means that it is sound. The two texts can
    // differ for the same cut: without cut_at_rapids any rapid is reported simply as a rapid, and
    // only with it does the reason that still forbids the cut appear.
    struct Case {
        const char* what;
        double tol;
        CutAfter cut;
        std::string without_rule;  // the problem without cut_at_rapids; "": sound
        std::string with_rule;     // with it
    };
    // The cut record starts at Z 3. With a tolerance of 0.25, a rapid to 2.76 is 0.24 lower and
    // does not count as descending, while one to 2.75 is lower by exactly 0.25 and does, so the
    // limit itself belongs to the forbidden side. These values are written exactly or lie well
    // clear of the limit, so rounding does not decide the outcome.
    const Case cases[] = {
        {"a feed across", 1e-4, {Mode::plain, "1", "0 5 6 3 100 0", "5.", "6.", "3.", {}}, "", ""},
        {"a feed along Z alone", 1e-4, {Mode::plain, "1", "0 1 2 -1 100 0", "1.", "2.", "-1.", {}},
         "part2.TQX:1: the piece before ends right after the record at input line 9, a feed along Z "
         "alone: no split cuts there",
         "part2.TQX:1: the piece before ends right after the record at input line 9, a feed along Z "
         "alone: no split cuts there"},
        {"an arc", 1e-4, {Mode::plain, "2", "9 9 5 6 9 9 3 80", "5.", "6.", "3.", {}}, "", ""},
        {"a text", 1e-4, {Mode::plain, "1016", "note", "1.", "2.", "3.", {"1016", "note"}},
         "part2.TQX:1: the piece before ends right after the record at input line 9, a record of code "
         "1016: no split cuts there",
         "part2.TQX:1: the piece before ends right after the record at input line 9, a record of code "
         "1016: no split cuts there"},
        {"a rapid across", 1e-4, {Mode::plain, "0", "0 5 6 3 -1 0", "5.", "6.", "3.", {}}, rapid_plain, ""},
        {"a rapid up to the clearance: no retract", 1e-4, {Mode::plain, "0", "0 1 2 10 -1 0", "1.", "2.", "10.", {}},
         rapid_plain, ""},
        {"a rapid down", 1e-4, {Mode::plain, "0", "0 5 6 2.5 -1 0", "5.", "6.", "2.5", {}}, rapid_plain,
         rapid_descends},
        {"tol 0.25: a rapid below by less than it", 0.25, {Mode::plain, "0", "0 5 6 2.76 -1 0", "5.", "6.", "2.76", {}},
         rapid_plain, ""},
        {"tol -0.25: by its magnitude", -0.25, {Mode::plain, "0", "0 5 6 2.76 -1 0", "5.", "6.", "2.76", {}},
         rapid_plain, ""},
        {"tol 0.25: a rapid below by exactly it", 0.25, {Mode::plain, "0", "0 5 6 2.75 -1 0", "5.", "6.", "2.75", {}},
         rapid_plain, rapid_descends},
        {"a drill cycle allows a cut", 1e-4, {Mode::drilling, "100", "0 5 6 3 0 0", "5.", "6.", "3.", {}},
         "", ""},
        {"a rapid inside a drill cycle", 1e-4, {Mode::drilling, "0", "0 5 6 3 -1 0", "5.", "6.", "3.", {}},
         "part2.TQX:1: the piece before ends right after the record at input line 11, a rapid, where a "
         "split without --cut-at-rapids does not cut",
         "part2.TQX:1: the piece before ends right after the record at input line 11, a rapid inside a "
         "drill cycle: no split cuts there"},
        {"a rapid in multi-axis mode", 1e-4, {Mode::multi_axis, "0", "0 5 6 3 -1 0", "5.", "6.", "3.", {}},
         "part2.TQX:1: the piece before ends right after the record at input line 11, a rapid, where a "
         "split without --cut-at-rapids does not cut",
         "part2.TQX:1: the piece before ends right after the record at input line 11, a rapid in "
         "multi-axis mode: no split cuts there"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const bool at_rapids : {false, true}) {
            SCOPED_TRACE(at_rapids ? "with cut_at_rapids" : "without cut_at_rapids");
            RoundTripOptions options;
            options.tol = c.tol;
            options.cut_at_rapids = at_rapids;
            const RoundTripResult result = check_pieces(c.cut.input(), c.cut.pieces(), options);
            const std::string& expected = at_rapids ? c.with_rule : c.without_rule;
            EXPECT_EQ(result.ok() ? "" : describe(*result.problem), expected);
            // Only a cut after a rapid is one that --cut-at-rapids may make.
            EXPECT_EQ(result.cut_after_rapid, expected == rapid_plain || expected.find(", a rapid, where") != std::string::npos);
        }
    }
}

// The first move after the tool change a piece begins with starts where
// the tool stands unknown: no cut after it, even a rapid across.
TEST(RoundTrip, NoCutAtRapidsAtTheFirstMoveAfterACopiedToolChange) {
    const std::string input = crlf({"1050", "prog",
                                    "1001", "1 1 0 0 0 0 0 0 100 0 0 0 10 0 0 50 0 0",
                                    "0", "0 1 1 10 -1 0", "1", "0 4 1 -1 100 0",
                                    "1002", "2 2 0 0 0 0 0 0 100 0 0 0 8 0 0 50 0 0",
                                    "0", "0 4 1 8 -1 0",                      // line 11: across at the clearance
                                    "0", "0 5 1 8 -1 0", "1", "0 5 3 -1 100 0"});
    // `cut` is the parameter line of the rapid that the second piece ends with, and `x` is where
    // the third piece's header brings the tool. The two must agree for the split to be sound. The
    // tool is at the clearance of 8 there, so no retract and no move down are needed.
    const auto pieces = [](const std::string& cut, const std::string& x) {
        return std::vector<std::string>{
            crlf({"1050", "prog", "1001", "1 1 0 0 0 0 0 0 100 0 0 0 10 0 0 50 0 0", "0", "0 1 1 10 -1 0",
                  "1", "0 4 1 -1 100 0", "0", "0 4. 1. 10. -2. 0.", "1003", "0. 0. 50."}),
            crlf({"1050", "prog", "1011", "", "1012", "", "1013", "",
                  "1002", "2 2 0 0 0 0 0 0 100 0 0 0 8 0 0 50 0 0", "0", "0 4 1 8 -1 0", "0", cut,
                  "1003", "0. 0. 50."}),
            crlf({"1050", "prog", "1011", "", "1012", "", "1013", "",
                  "1001", "2 2 0 0 0 0 0 0 100. 0 " + x + " 1. 8. 0. 0. 50. 0 0. ", "0", "0 " + x + " 1. 8. -1. 0.",
                  "1", "0 5 3 -1 100 0", "0", "0 5. 3. 8. -2. 0.", "1003", "0. 0. 50."}),
        };
    };
    RoundTripOptions options;
    // Both options are needed: the second piece begins with the copied 1002, and it ends after a
    // rapid.
    options.tool_change_starts = true;
    options.cut_at_rapids = true;
    // Cut after the second rapid: sound.
    std::vector<std::string> later = pieces("0 5 1 8 -1 0", "5.");
    later[1].erase(later[1].find("1003"));
    later[1] += crlf({"1003", "0. 0. 50."});
    const RoundTripResult sound = check_pieces(input, later, options);
    EXPECT_TRUE(sound.ok()) << describe(*sound.problem);
    // Cut after the first: the second rapid would have to start the third piece.
    std::vector<std::string> first = pieces("", "4.");
    first[1] = crlf({"1050", "prog", "1011", "", "1012", "", "1013", "",
                     "1002", "2 2 0 0 0 0 0 0 100 0 0 0 8 0 0 50 0 0", "0", "0 4 1 8 -1 0", "1003", "0. 0. 50."});
    first[2] = crlf({"1050", "prog", "1011", "", "1012", "", "1013", "",
                     "1001", "2 2 0 0 0 0 0 0 100. 0 4. 1. 8. 0. 0. 50. 0 0. ", "0", "0 4. 1. 8. -1. 0.",
                     "0", "0 5 1 8 -1 0", "1", "0 5 3 -1 100 0", "0", "0 5. 3. 8. -2. 0.", "1003", "0. 0. 50."});
    const RoundTripResult early = check_pieces(input, first, options);
    ASSERT_FALSE(early.ok());
    // Both cuts in this test follow a level rapid at the clearance with the same options. Only the
    // position of the rapid after the copied tool change differs, and the message must give that
    // as the reason.
    EXPECT_EQ(describe(*early.problem),
              "part3.TQX:1: the piece before ends right after the record at input line 11, a rapid that is "
              "the first move after the tool change its piece began with: no split cuts there");
}
