// The modes a host asks for through m_configure: a piece per tool, cuts at
// chosen lines and restart programs, run in the scripted host. The golden
// cases show whole pieces; these tests pin down the rules around them.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "seam/module_exports.h"
#include "seam/section_modes.h"
#include "shell/sectioning_command.h"
#include "tests/test_support.h"

namespace {

const std::string k_completed = "message: Sectioning completed ...  ";

SectionOptions modes(std::uint32_t by_tool, std::uint64_t from_line,
                     const std::vector<std::uint64_t>& cut_lines = {}) {
    return section_options(by_tool, cut_lines.data(), cut_lines.size(), from_line);
}

// Splits `lines` as a.TQX in `dir` with the modes set; returns the transcript.
Lines split_with(const ScratchDir& dir, const Lines& lines, const SectionOptions& options,
                 double size_kb = k_highest_size_kb) {
    write_file(dir / "a.TQX", crlf(lines));
    fresh_module();
    EXPECT_EQ(m_configure(&options), 1);
    return split_file(dir / "a.TQX", size_kb);
}

TEST(Modes, ConfigureRefusesWhatItCannotReadAndKeepsTheModes) {
    fresh_module();
    const std::vector<std::uint64_t> lines = {7, 3, 4};
    SectionOptions taken = modes(1, 9, lines);
    ASSERT_EQ(m_configure(&taken), 1);
    EXPECT_TRUE(section_state.settings.by_tool);
    EXPECT_EQ(section_state.settings.cut_records, (std::vector<std::uint64_t>{2, 4}));
    EXPECT_EQ(section_state.settings.from_line, 9u);

    const std::vector<std::uint64_t> zero = {5, 0};
    SectionOptions later_version = modes(0, 0);
    later_version.version = k_section_options_version + 1;
    SectionOptions no_version = modes(0, 0);
    no_version.version = 0;
    SectionOptions no_lines = modes(0, 0);
    no_lines.cut_line_count = 2;
    SectionOptions ten_digits = modes(0, 0);
    ten_digits.piece_digits = 10;
    // `bytes` fill the separator's room from its start, zeros after them.
    const auto with_separator = [](const std::string& bytes) {
        SectionOptions options = modes(0, 0);
        std::copy_n(bytes.begin(), std::min(bytes.size(), k_piece_separator_room), options.piece_separator);
        return options;
    };
    const SectionOptions refused[] = {
        later_version, no_version, no_lines, modes(0, 0, zero), ten_digits,
        with_separator("1"), with_separator("a b"), with_separator("part/"), with_separator("abcdefghi"),
        // no terminating zero, or something after it
        with_separator(std::string(k_piece_separator_room, 'a')), with_separator(std::string("-\0x", 3)),
    };
    for (const SectionOptions& options : refused) {
        EXPECT_EQ(m_configure(&options), 0);
        EXPECT_TRUE(section_state.settings.by_tool);
        EXPECT_EQ(section_state.settings.from_line, 9u);
        EXPECT_EQ(section_state.settings.piece_digits, 0u);
        EXPECT_EQ(section_state.settings.piece_separator, "");
    }

    SectionOptions second = modes(0, 0);
    second.piece_digits = 9;
    std::copy_n("A-_.zZ-.", 9, second.piece_separator);
    second.cut_at_rapids = 1;
    second.whole_drill_cycles = 2;
    ASSERT_EQ(m_configure(&second), 1);
    EXPECT_FALSE(section_state.settings.by_tool);
    EXPECT_EQ(section_state.settings.piece_digits, 9u);
    EXPECT_EQ(section_state.settings.piece_separator, "A-_.zZ-.");
    EXPECT_TRUE(section_state.settings.cut_at_rapids);
    EXPECT_TRUE(section_state.settings.whole_drill_cycles);

    // A caller of version 1 passes the shorter layout: what lies past it is
    // never read, and the later options go back to their defaults.
    struct FirstLayout {
        std::uint32_t version;
        std::uint32_t by_tool;
        const std::uint64_t* cut_lines;
        std::uint64_t cut_line_count;
        std::uint64_t from_line;
    };
    struct {
        FirstLayout first{k_section_options_first_version, 1, nullptr, 0, 3};
        unsigned char beyond[sizeof(SectionOptions)];
    } caller;
    std::fill(std::begin(caller.beyond), std::end(caller.beyond), 0x41);
    static_assert(offsetof(SectionOptions, piece_digits) >= sizeof(FirstLayout));
    ASSERT_EQ(m_configure(reinterpret_cast<const SectionOptions*>(&caller)), 1);
    EXPECT_TRUE(section_state.settings.by_tool);
    EXPECT_EQ(section_state.settings.from_line, 3u);
    EXPECT_EQ(section_state.settings.piece_digits, 0u);
    EXPECT_EQ(section_state.settings.piece_separator, "");
    EXPECT_FALSE(section_state.settings.cut_at_rapids);
    EXPECT_FALSE(section_state.settings.whole_drill_cycles);

    EXPECT_EQ(m_configure(&second), 1);
    EXPECT_EQ(m_configure(nullptr), 1);
    EXPECT_FALSE(section_state.settings.by_tool);
    EXPECT_TRUE(section_state.settings.cut_records.empty());
    EXPECT_EQ(section_state.settings.from_line, 0u);
    EXPECT_EQ(section_state.settings.piece_digits, 0u);
    EXPECT_EQ(section_state.settings.piece_separator, "");
    EXPECT_FALSE(section_state.settings.cut_at_rapids);
    EXPECT_FALSE(section_state.settings.whole_drill_cycles);
}

TEST(Modes, ByToolWithAVeryLargeSizeGivesOnePiecePerTool) {
    ScratchDir dir;
    // A tool change before any move starts no piece of its own.
    const Lines program = joined({tool(9, 5), k_three_tools});
    split_with(dir, program, modes(1, 0));
    EXPECT_EQ(dir.names(), (Lines{"a.TQX", "a1.TQX", "a2.TQX", "a3.TQX"}));
    const Lines second = crlf_lines(read_file(dir / "a2.TQX"));
    EXPECT_EQ(second, joined({{"1050", "three.ngc", "1011", "", "1012", "", "1013", ""}, tool(2, 5),
                              {"0", "0 2 2 5 -1 0"}, cut_to(2, 2, -1), cut_to(9, 2, -1),
                              {"0", "0 9. 2. 5. -2. 0.", "1003", "0. 0. 50."}}));
}

// Former hazard: the trailer's retract moves the tracked position, and the
// new tool's first rapid to that very point was dropped, leaving the new
// tool to feed from wherever the tool change put it straight to the cut.
TEST(Modes, TheNewToolsFirstMoveIsCopiedEvenWhereTheOldToolWasRetracted) {
    ScratchDir dir;
    const Lines program = joined({tool(1, 5), cut_to(1, 0, -1), cut_to(9, 0, -1), tool(2, 5),
                                  {"0", "0 9 0 5 -1 0"}, cut_to(9, 0, -2)});
    split_with(dir, program, modes(1, 0));
    const Lines first = crlf_lines(read_file(dir / "a1.TQX"));
    ASSERT_GE(first.size(), 4u);
    EXPECT_EQ(Lines(first.end() - 4, first.end()), (Lines{"0", "0 9. 0. 5. -2. 0.", "1003", "0. 0. 50."}));
    const Lines second = crlf_lines(read_file(dir / "a2.TQX"));
    EXPECT_EQ(Lines(second.begin() + 8, second.begin() + 14),
              joined({tool(2, 5), {"0", "0 9 0 5 -1 0"}, cut_to(9, 0, -2)}));
}

TEST(Modes, RestartAtTheFirstRecordGivesThePiecesOfAWholeSplit) {
    ScratchDir whole;
    split_with(whole, k_three_tools, modes(0, 0), 1.0);
    for (const std::uint64_t line : {1, 2}) {
        SCOPED_TRACE(line);
        ScratchDir dir;
        split_with(dir, k_three_tools, modes(0, line), 1.0);
        const std::string prefix = "a-from" + std::to_string(line) + "-";
        EXPECT_EQ(dir.names(), (Lines{prefix + "1.TQX", "a.TQX"}));
        EXPECT_EQ(first_difference(read_file(whole / "a1.TQX"), read_file(dir / (prefix + "1.TQX"))), "");
    }
}

TEST(Modes, RestartAtAToolChangeBeginsAsAPiecePerToolDoes) {
    ScratchDir by_tool;
    split_with(by_tool, k_three_tools, modes(1, 0));
    // Line 19 is the code line of the third tool change, line 22 the
    // parameter line of the rapid after it: both restart at the tool change.
    for (const std::uint64_t line : {19, 22}) {
        SCOPED_TRACE(line);
        ScratchDir dir;
        split_with(dir, k_three_tools, modes(0, line));
        const std::string piece = "a-from" + std::to_string(line) + "-1.TQX";
        EXPECT_EQ(dir.names(), (Lines{piece, "a.TQX"}));
        EXPECT_EQ(first_difference(read_file(by_tool / "a3.TQX"), read_file(dir / piece)), "");
    }
}

TEST(Modes, RestartLineBeyondTheEndWritesNothingAndIsReported) {
    ScratchDir dir;
    const Lines transcript = split_with(dir, k_three_tools, modes(0, 27));
    EXPECT_EQ(dir.names(), Lines{"a.TQX"});
    EXPECT_EQ(transcript.back(),
              "message: Error - restart line beyond the end of the input file " + (dir / "a.TQX").string());
    // Line 26 is the last line: the restart program holds the last record.
    ScratchDir last;
    split_with(last, k_three_tools, modes(0, 26));
    EXPECT_EQ(last.names(), (Lines{"a-from26-1.TQX", "a.TQX"}));
}

TEST(Modes, EscapeBeforeTheRestartWritesNoPiece) {
    ScratchDir dir;
    write_file(dir / "a.TQX", crlf(k_three_tools));
    fresh_module();
    const SectionOptions options = modes(0, 21);
    ASSERT_EQ(m_configure(&options), 1);
    scripted_host().escape_at_poll = 3;
    const Lines transcript = split_file(dir / "a.TQX", k_highest_size_kb);
    EXPECT_EQ(dir.names(), Lines{"a.TQX"});
    EXPECT_EQ(transcript.back(), k_completed + "0 files written");
}

TEST(Modes, LinesBeforeTheRestartMakeNoCut) {
    ScratchDir dir;
    split_with(dir, k_three_tools, modes(0, 16, {3, 5, 24}));
    // The restart begins at record 8 (line 16); line 24 is in record 12, a cut.
    EXPECT_EQ(dir.names(), (Lines{"a-from16-1.TQX", "a-from16-2.TQX", "a.TQX"}));
}

}  // namespace
