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

}  // namespace
