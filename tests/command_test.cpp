/*
 * Splits a program of two records at size 10 and prints the transcript and first piece, to be read
 * by eye.
 */
#include <gtest/gtest.h>

#include "tests/test_support.h"

TEST(Command, SmokeSplit) {
    fresh_module();
    ScratchDir dir;
    write_file(dir / "part.TQX", crlf({"1001", "0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17", "1", "0 1 2 3 4 0"}));
    const auto transcript = split_file(dir / "part.TQX", 10);
    for (auto& t : transcript) std::printf("%s\n", t.c_str());
    std::printf("%s", read_file(dir / "part1.TQX").c_str());
}
