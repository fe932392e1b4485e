// The checks that each piece stands on its own: handmade pieces, one fault
// at a time, and the readings of a piece's end that the next header settles.
#include <gtest/gtest.h>

#include "host/inspect/verify_pieces.h"
#include "tests/inspect/inspect_support.h"
#include "tests/test_support.h"

namespace {

using Records = std::vector<std::pair<std::string, std::string>>;

const Records k_texts = {{"1050", "t"}, {"1011", "x"}, {"1012", "y"}, {"1013", "0 0 0 0 1 0 0 0"}};
const std::pair<std::string, std::string> k_tool = {"1001", "1 7 0 0 0 1000 0 0 100 0 0 0 5 0 0 50 0 0"};
const std::pair<std::string, std::string> k_end = {"1003", "0. 0. 50."};

Records join(std::initializer_list<Records> parts) {
    Records all;
    for (const Records& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// A first piece that cuts to (3, 4, -1) and retracts.
const Records k_cutting = join({k_texts, {k_tool, {"0", "0 1 2 5 -1 0"}, {"1", "0 1 2 -1 100 0"},
                                          {"1", "0 3 4 -1 100 0"}, {"0", "0 3. 4. 5.25 -2. 0."}, k_end}});
// A first piece that stops inside a drill cycle at (7, 8, -3).
const Records k_drilling = join({k_texts, {k_tool, {"81", "0 6 6 -3 1 0 0 10 0 0 0 0"},
                                           {"100", "0 7 8 -3"}, {"80", ""}, k_end}});
// A first piece in multi-axis mode.
const Records k_multi = join({k_texts, {k_tool, {"11", "1 2 -2 0 0 1 100"}, k_end}});
// A first piece in multi-axis mode that drills at (7, 8, -3) and ends with
// an 80: the input's, or the trailer's when the piece stopped in the cycle.
const Records k_multi_drilling = join({k_texts, {k_tool, {"11", "1 2 -2 0 0 1 100"}, {"81", "0 6 6 -3 1 0 0 10 0 0 0 0"},
                                                 {"100", "0 7 8 -3"}, {"80", ""}, k_end}});

Records header(Records moves) { return join({k_texts, {k_tool}, moves}); }

struct Case {
    const char* what;
    std::vector<Records> pieces;
    const char* problem;  // empty: sound
    std::uint64_t line;
};

TEST(VerifyStandAlone, PiecesOneFaultAtATime) {
    const Records back = {{"0", "0 3. 4. 5.25 -1. 0."}, {"1", "0 3. 4. -1. 100. 0."}};
    const Records more = {{"1", "0 5 6 -1 100 0"}, k_end};
    const Case cases[] = {
        {"a sound split", {k_cutting, join({header(back), more})}, "", 0},
        {"the rapid back goes elsewhere",
         {k_cutting, join({header({{"0", "0 9. 4. 5.25 -1. 0."}, {"1", "0 9. 4. -1. 100. 0."}}), more})},
         "the restart moves end at X 9 Y 4 Z -1, but p1.TQX stopped at X 3 Y 4 Z -1", 11},
        {"no restart move at all", {k_cutting, join({header({}), more})},
         "no restart move back to X 3 Y 4 Z -1, where p1.TQX stopped", 11},
        {"the drill cycle restated where it stopped",
         {k_drilling, join({header({{"81", "0 7. 8. -3. 1. 0. 0. 10. 0. 0. 0. 0. "}}), more})}, "", 0},
        {"the drill cycle restated elsewhere",
         {k_drilling, join({header({{"81", "0 6. 6. -3. 1. 0. 0. 10. 0. 0. 0. 0. "}}), more})},
         "expected the restated drill cycle (81) at X 7 Y 8 Z -3, where p1.TQX stopped", 11},
        // After a copied 80 and no retract the tool stood at the clearance,
        // at the last hole: the header comes back there and no lower.
        {"a copied 80 and no retract: the header comes back over the hole",
         {k_drilling, join({header({{"0", "0 7. 8. -3. -1. 0."}}), more})}, "", 0},
        {"a copied 80 and no retract: the header moves back down into the hole",
         {k_drilling, join({header({{"0", "0 7. 8. 5.25 -1. 0."}, {"1", "0 7. 8. -3. 100. 0."}}), more})},
         "the restart moves go back down into the last hole of a drill cycle, at X 7 Y 8 Z -3, where "
         "p1.TQX stopped after the cycle's end (80)",
         13},
        {"a copied 80 and a retract: the header comes back over the hole at the retract's height",
         {join({Records(k_drilling.begin(), k_drilling.end() - 1), {{"0", "0 7. 8. 5. -2. 0."}, k_end}}),
          join({header({{"0", "0 7. 8. 5. -1. 0."}}), more})},
         "", 0},
        {"a copied 80 and a retract: the header moves back down into the hole",
         {join({Records(k_drilling.begin(), k_drilling.end() - 1), {{"0", "0 7. 8. 5. -2. 0."}, k_end}}),
          join({header({{"0", "0 7. 8. 5. -1. 0."}, {"1", "0 7. 8. -3. 100. 0."}}), more})},
         "the restart moves go back down into the last hole of a drill cycle, at X 7 Y 8 Z -3", 13},
        {"multi-axis: nothing to come back with, in this piece and the next",
         {k_multi, join({header({}), {{"11", "3 4 -2 0 0 1 100"}, k_end}}), join({header({}), more})}, "", 0},
        // Former bug: the reading of the 80 as the trailer's was taken, with
        // its drill cycle in force, for a header that restates no cycle, and
        // the next piece was expected to restate it.
        {"multi-axis after a copied 80: no drill cycle in force after it",
         {k_multi_drilling, join({header({}), {{"1011", "x"}, {"1", "0 9 9 -1 100 0"}, k_end}}),
          join({header({{"0", "0 9. 9. 5.25 -1. 0."}, {"1", "0 9. 9. -1. 100. 0."}}), more})},
         "", 0},
        {"multi-axis inside a drill cycle: the cycle restated where it stopped",
         {k_multi_drilling, join({header({{"81", "0 7. 8. -3. 1. 0. 0. 10. 0. 0. 0. 0. "}}), more})}, "", 0},
        {"texts out of order",
         {k_cutting, join({{{"1011", "x"}, {"1050", "t"}}, Records(k_texts.begin() + 2, k_texts.end()),
                           {k_tool}, back, more})},
         "the piece does not start with the restated texts: expected the 1050 record", 1},
        {"the optional texts out of order",
         {k_cutting, join({k_texts, {{"1016", "u"}, {"1014", "w"}, k_tool}, back, more})},
         "expected the restated tool change (1001) after the restated texts", 11},
        {"a move before the tool change",
         {k_cutting, join({k_texts, back, {k_tool}, more})},
         "expected the restated tool change (1001) after the restated texts, before the first move", 9},
        {"no end record", {Records(k_cutting.begin(), k_cutting.end() - 1)},
         "the piece does not end with an end record (1003)", 17},
        {"a drill cycle in force and no restated cycle",
         {k_drilling, join({header({{"0", "0 7. 8. 5.25 -1. 0."}}), more})},
         "expected the restated drill cycle (81) at X 7 Y 8 Z -3", 11},
        {"an end record inside", {join({{k_end}, k_cutting})}, "an end record (1003) before the end of the piece", 1},
        {"an empty piece", {{}}, "the piece is empty", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        std::vector<std::string> paths;
        for (std::size_t k = 0; k < c.pieces.size(); ++k) {
            std::string name = "p";
            name.append(std::to_string(k + 1)).append(".TQX");
            const std::string path = (dir / name).string();
            write_file(path, tqx(c.pieces[k]));
            paths.push_back(path);
        }
        const std::optional<SplitProblem> problem = check_pieces_stand_alone(paths, k_default_tolerance);
        if (std::string(c.problem).empty()) {
            EXPECT_FALSE(problem) << describe(*problem);
            continue;
        }
        ASSERT_TRUE(problem);
        EXPECT_NE(problem->message.find(c.problem), std::string::npos) << problem->message;
        EXPECT_EQ(problem->line, c.line) << problem->message;
        EXPECT_EQ(problem->file, paths.back());
    }
}

TEST(VerifyStandAlone, ACodeLineWithoutItsParameterLine) {
    ScratchDir dir;
    write_file(dir / "p1.TQX", tqx(k_cutting) + "1\r\n");
    const std::optional<SplitProblem> problem = check_pieces_stand_alone({(dir / "p1.TQX").string()}, 0.0001);
    ASSERT_TRUE(problem);
    EXPECT_EQ(describe(*problem), (dir / "p1.TQX").string() + ":21: a code line without its parameter line");
}

TEST(VerifySplit, RealSplitsAreSound) {
    const std::filesystem::path corpus = std::filesystem::path(TQX_SHARED_DIR) / "corpus" / "tqx";
    if (!std::filesystem::is_directory(corpus)) GTEST_SKIP() << "no shared corpus at " << corpus.lexically_normal();
    for (const char* name : {"linuxcnc_mmount.TQX", "pcb2gcode_slots_drill.TQX", "ugs_arc_rword_test.TQX"}) {
        SCOPED_TRACE(name);
        ScratchDir dir;
        const std::filesystem::path input = dir / name;
        std::filesystem::copy_file(corpus / name, input);
        const RunTable run = recorded_split(input, 1, false);
        std::vector<std::string> pieces;
        for (const PieceRow& row : run.pieces) pieces.push_back(row.path);
        ASSERT_GT(pieces.size(), 1u);
        const VerifyResult result = verify_split(input.string(), pieces, k_default_tolerance, false);
        EXPECT_TRUE(result.ok()) << describe(*result.problem);
        std::uint64_t copied = 0;
        for (const PieceRow& row : run.pieces) copied += row.records_copied;
        EXPECT_EQ(result.copied_records, copied);
        // A header that comes back down to the wrong height: on its own the
        // piece may read as ending with a copied rapid, but then the move
        // down is no input record.
        std::vector<FileRecord> records = file_records(pieces[1]);
        std::size_t tool = 0;
        while (tool < records.size() && records[tool].code_line != "1001") ++tool;
        if (tool + 2 < records.size() && records[tool + 1].code_line == "0" &&
            records[tool + 2].code_line == "1") {
            std::string& down = records[tool + 2].parameter_line;
            std::size_t z = 0;
            for (int field = 0; field < 3; ++field) z = down.find(' ', z) + 1;
            down.replace(z, down.find(' ', z) - z, "123.");
            std::string changed;
            for (const FileRecord& r : records) changed += r.code_line + "\r\n" + r.parameter_line + "\r\n";
            const std::string original = read_file(pieces[1]);
            write_file(pieces[1], changed);
            EXPECT_FALSE(verify_split(input.string(), pieces, k_default_tolerance, false).ok()) << changed.substr(0, 400);
            write_file(pieces[1], original);
        }
        // A lost piece is found by the record check.
        pieces.erase(pieces.begin() + 1);
        const VerifyResult lost = verify_split(input.string(), pieces, k_default_tolerance, false);
        EXPECT_FALSE(lost.ok());
    }
}

// Former bug: the first piece of a restart program was read as if the
// program began outside the multi-axis mode (and its restated 1011 as the
// end of the mode): when its own records show no multi-axis move, a piece
// after it, whose header writes no move in the mode, failed as one that
// does not come back to where the first stopped.
TEST(VerifySplit, ARestartInsideAMultiAxisStretch) {
    Records records = join({k_texts, {k_tool, {"0", "0 1 2 5 -1 0"}, {"11", "1 2 -2 0.7071 0 0.7071 100"}}});
    // Linear moves, still in the multi-axis mode.
    for (int step = 0; step < 80; ++step) records.push_back({"1", "0 " + std::to_string(step) + " 2 -2 100 0"});
    records.push_back({"1011", "3-axis again"});
    records.push_back({"0", "0 9 9 5 -1 0"});
    records.push_back(k_end);
    ScratchDir dir;
    const std::filesystem::path input = dir / "a.TQX";
    write_file(input, tqx(records));
    // Line 21: the code line of the fourth linear move.
    constexpr std::uint64_t k_line = 21;
    const SectionOptions modes = section_options(0, nullptr, 0, k_line);
    const RunTable run = recorded_split(input, 1, false, nullptr, &modes);
    std::vector<std::string> pieces;
    for (const PieceRow& row : run.pieces) pieces.push_back(row.path);
    ASSERT_GT(pieces.size(), 1u);
    SplitModes restart;
    restart.from_line = k_line;
    const VerifyResult result = verify_split(input.string(), pieces, k_default_tolerance, false, {}, restart);
    EXPECT_TRUE(result.ok()) << describe(*result.problem);
}

// Former bug: the first piece of a restart program was read as if the tool
// stood at X 0 Y 0 Z 0 where it begins. A restart that begins at a tool
// change shows no position until its first move; when the size is reached
// before it (here at the end record dropped after the tool change), the
// next piece comes back to where the input left the tool, X 5 Y 0 Z 0, and
// failed as one that does not come back to where the first stopped.
TEST(VerifySplit, ARestartAtAToolChangeCutBeforeItsFirstMove) {
    const Records records = join({k_texts, {{"1016", std::string(1100, 'n')}, {"1", "0 5 0 0 100 0"}, {"1002", "2 8"},
                                            {"1003", "0. 0. 50."}, {"0", "0 9 9 6 -1 0"}, {"1", "0 9 9 -1 100 0"},
                                            {"1", "0 12 9 -1 100 0"}, k_end}});
    ScratchDir dir;
    const std::filesystem::path input = dir / "a.TQX";
    write_file(input, tqx(records));
    // Line 13: the code line of the tool change.
    constexpr std::uint64_t k_line = 13;
    const SectionOptions modes = section_options(0, nullptr, 0, k_line);
    const RunTable run = recorded_split(input, 1, false, nullptr, &modes);
    std::vector<std::string> pieces;
    for (const PieceRow& row : run.pieces) pieces.push_back(row.path);
    ASSERT_GT(pieces.size(), 1u);
    SplitModes restart;
    restart.from_line = k_line;
    const VerifyResult result = verify_split(input.string(), pieces, k_default_tolerance, false, {}, restart);
    EXPECT_TRUE(result.ok()) << describe(*result.problem);
}

}  // namespace
