// The naming rule of the pieces, which the module names its pieces by and
// the hosts find them by: names made, restart stems, and names read back.
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "seam/piece_names.h"

namespace {

TEST(PieceNames, NamesEachPieceOfAStem) {
    struct Case {
        const char* stem;
        std::uint64_t from_line;
        std::uint64_t number;
        const char* path;
    };
    const Case cases[] = {
        {"part", 0, 1, "part1.TQX"},
        {"/work/cnc/part", 0, 12, "/work/cnc/part12.TQX"},
        {"part", 41, 1, "part-from41-1.TQX"},
        {"dir/a", 18446744073709551615u, 2, "dir/a-from18446744073709551615-2.TQX"},
        {"", 0, 3, "3.TQX"},
        {"a", 0, 18446744073709551615u, "a18446744073709551615.TQX"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::string stem = c.stem;
        append_restart_infix(stem, c.from_line);
        // Old text in the path shows that name_piece replaces what it is given; appending would
        // leave "left over" in front of the name.
        std::string path = "left over";
        name_piece(path, stem, c.number);
        EXPECT_EQ(path, c.path);
    }
}

TEST(PieceNames, ReadsThePieceNumberOfANameOnly) {
    struct Case {
        const char* file_name;
        const char* stem;
        std::uint64_t number;  // 0: no piece of the stem
    };
    // A name that doesn't match as a whole reads as 0. The stem "part" must not claim
    // part-from41-3.TQX, or the pieces of a restart would mix with those of the full program. A
    // number too large for 64 bits also gives 0, not a wrapped value.
    const Case cases[] = {
        {"part1.TQX", "part", 1},
        {"part242.TQX", "part", 242},
        {"part-from41-3.TQX", "part-from41-", 3},
        {"part-from41-3.TQX", "part", 0},
        {"part.TQX", "part", 0},
        {"part0.TQX", "part", 0},
        {"part01.TQX", "part", 0},
        {"part+1.TQX", "part", 0},
        {"part-1.TQX", "part", 0},
        {"part1.tqx", "part", 0},
        {"part1.TQX.bak", "part", 0},
        {"part1a.TQX", "part", 0},
        {"Part1.TQX", "part", 0},
        {"part99999999999999999999.TQX", "part", 0},
        {"other1.TQX", "part", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file_name);
        EXPECT_EQ(piece_number(c.file_name, c.stem), c.number);
    }
}

TEST(PieceNames, PadsTheNumbersAndPutsTheSeparatorOrTheRestartInfix) {
    struct Case {
        const char* stem;
        std::uint64_t from_line;
        const char* separator;
        std::uint32_t digits;
        std::uint64_t number;
        const char* path;
    };
    const Case cases[] = {
        {"part", 0, "", 3, 1, "part001.TQX"},
        {"part", 0, "", 3, 999, "part999.TQX"},
        // Past the width every digit stays.
        {"part", 0, "", 3, 1000, "part1000.TQX"},
        {"part", 0, "", 1, 12, "part12.TQX"},
        {"part", 0, "", 9, 7, "part000000007.TQX"},
        {"part", 0, "-", 0, 1, "part-1.TQX"},
        {"dir/part", 0, "_p.", 2, 3, "dir/part_p.03.TQX"},
        // A restart program keeps its own infix, whatever the separator.
        {"part", 900, "-", 2, 1, "part-from900-01.TQX"},
        {"part", 900, "x", 0, 10, "part-from900-10.TQX"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::string stem = c.stem;
        // The separator goes in only when from_line is 0; otherwise the stem ends in an infix such
        // as "-from900-".
        append_piece_infix(stem, c.from_line, c.separator);
        std::string path;
        name_piece(path, stem, c.number, c.digits);
        EXPECT_EQ(path, c.path);
        // Both names lose their folder before the number is read back. Without a slash rfind
        // returns npos, and npos + 1 wraps to 0, which keeps the whole string.
        const std::string file_name = std::string(c.path).substr(std::string(c.path).rfind('/') + 1);
        const std::string stem_name = stem.substr(stem.rfind('/') + 1);
        EXPECT_EQ(piece_number(file_name, stem_name, c.digits), c.number);
    }
}

TEST(PieceNames, ReadsANumberOnlyInTheFormTheDigitsGive) {
    struct Case {
        const char* number_text;
        std::uint32_t digits;
        std::uint64_t number;  // 0: not a number of that form
    };
    // At width 3 a shorter text is refused, and a longer one counts only without a leading zero:
    // "001" is 1 and "1000" is 1000, but "01" and "0001" give 0.
    const Case cases[] = {
        {"1", 0, 1},        {"01", 0, 0},   {"001", 3, 1},  {"01", 3, 0},    {"0001", 3, 0},
        {"1000", 3, 1000},  {"999", 3, 999}, {"000", 3, 0}, {"12", 1, 12},   {"0", 1, 0},
        {"", 0, 0},         {"1a", 0, 0},   {"+1", 0, 0},   {"-01", 2, 0},   {"000000001", 9, 1},
        {"00000001", 9, 0}, {"99999999999999999999", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.number_text) + " with digits " + std::to_string(c.digits));
        EXPECT_EQ(read_piece_number(c.number_text, c.digits), c.number);
    }
}

// With n digits the answer is 10 to the power n, less 1, so 3 gives 999. Width 0 pads nothing and
// gives 0.
TEST(PieceNames, TheLastNumberThatKeepsTheWidth) {
    EXPECT_EQ(last_padded_piece(0), 0u);
    EXPECT_EQ(last_padded_piece(1), 9u);
    EXPECT_EQ(last_padded_piece(3), 999u);
    EXPECT_EQ(last_padded_piece(9), 999999999u);
}

}  // namespace
