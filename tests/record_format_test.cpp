/*
 * Pins down the small rules by which records are read and written: how a code line becomes a
 * 16-bit code, how many parameters a code takes and where its end point lies, which codes switch a
 * mode, and the exact texts and sizes in use. The checks call free functions and compare
 * constants, so they share no state and can run in any order. Modes are passed in as arguments and
 * come back as results. A code line goes through read_code_line, which either asks its callback to
 * read the parameter line or leaves the code line's own numbers for the caller.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>

#include "seam/host_services.h"
#include "seam/record_format.h"
#include "toolpath/record_interpreter.h"

namespace {

TEST(RecordFormat, CodeLinesAreReadAsTheModuleReadsThem) {
    struct Case {
        const char* line;
        std::int16_t code;
        bool parameters_read;  // false: a rapid with the code line's own numbers
    };
    // One number is rounded half away from zero and then cut to its low 16 bits: 1000.5 gives
    // 1001, -0.5 gives -1, 65537 - 65536 gives 1 and 32768 - 65536 gives -32768. No number, or
    // more than one, gives code 0.
    const Case cases[] = {
        {"1", 1, true},
        {"1001", 1001, true},
        {"0003", 3, true},
        {"1001.0", 1001, true},
        {"1000.49", 1000, true},
        {"1000.5", 1001, true},
        {"-0.5", -1, true},
        {"65537", 1, true},        // the low 16 bits
        {"32768", -32768, true},
        {"12345", 12345, true},    // five digits: not plain, read as a number
        {" 7 ", 7, true},
        {"", 0, false},
        {"G21", 0, false},
        {"0 1 2 3", 0, false},
        {"1 2", 0, false},
    };
    for (const Case& c : cases) {
        double numbers[8];
        std::int16_t count = 0;
        // Set by the callback alone, so it stays false when read_code_line never asks for the
        // parameter line.
        bool read = false;
        const std::int16_t code =
            read_code_line(c.line, 8, numbers, &count, parse_reals, [&read](std::int16_t) { read = true; });
        EXPECT_EQ(code, c.code) << '"' << c.line << '"';
        EXPECT_EQ(read, c.parameters_read) << '"' << c.line << '"';
        // The shorter way to the code must agree with the full reading on every spelling in the
        // table.
        EXPECT_EQ(record_code(c.line), c.code) << '"' << c.line << '"';
    }
    // With four numbers on the code line the buffer holds those four, and a rapid takes its values
    // from them instead of from the parameter line.
    double numbers[8];
    std::int16_t count = 0;
    read_code_line("0 1 2 3", 8, numbers, &count, parse_reals, [](std::int16_t) {});
    EXPECT_EQ(count, 4);
    EXPECT_EQ(numbers[3], 3.0);
}

// The first argument is how many numbers were found, the second the first of them. 65537.0 passes
// because the number need only be whole; it may lie beyond 16 bits.
TEST(RecordFormat, RecordCodesAreOneWholeNumber) {
    EXPECT_TRUE(is_record_code_number(1, 1001.0));
    EXPECT_TRUE(is_record_code_number(1, 65537.0));
    EXPECT_FALSE(is_record_code_number(1, 1.5));
    EXPECT_FALSE(is_record_code_number(2, 1.0));
    EXPECT_FALSE(is_record_code_number(0, 0.0));
}

TEST(RecordFormat, NumbersReadAndEndPointPerCode) {
    struct Case {
        std::int16_t code;
        std::int16_t numbers;
        bool has_end;
        PointPositions end;
    };
    // Positions count from 0 in the parameter line. An arc (2 or 3) has X and Y at 2 and 3 but Z
    // at 6, so eight numbers must be read to reach its feed at 7.
    const Case cases[] = {
        {0, 6, true, {1, 2, 3}},     {1, 6, true, {1, 2, 3}},    {2, 8, true, {2, 3, 6}},
        {3, 8, true, {2, 3, 6}},     {11, 7, true, {0, 1, 2}},   {81, 4, true, {1, 2, 3}},
        {100, 4, true, {1, 2, 3}},   {80, 0, false, {}},         {1000, 16, false, {}},
        {1001, 16, false, {}},       {1002, 16, false, {}},      {1003, 3, false, {}},
        {1013, 5, false, {}},        {1011, 0, false, {}},       {42, 0, false, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(numbers_read(c.code), c.numbers) << c.code;
        // The positions are compared only for codes that have an end point; what the call leaves
        // here for the others is not laid down.
        PointPositions end{-1, -1, -1};
        EXPECT_EQ(end_point_positions(c.code, end), c.has_end) << c.code;
        if (c.has_end) {
            EXPECT_EQ(end.x, c.end.x) << c.code;
            EXPECT_EQ(end.y, c.end.y) << c.code;
            EXPECT_EQ(end.z, c.end.z) << c.code;
        }
    }
}

TEST(RecordFormat, CodeKinds) {
    for (const std::int16_t code : {1000, 1001, 1002}) EXPECT_TRUE(is_tool_change_code(code)) << code;
    for (const std::int16_t code : {999, 1003, 1}) EXPECT_FALSE(is_tool_change_code(code)) << code;
    for (const std::int16_t code : {0, 1, 2, 3, 11, 81, 100}) EXPECT_TRUE(is_motion_code(code)) << code;
    for (const std::int16_t code : {80, 1001, 4}) EXPECT_FALSE(is_motion_code(code)) << code;
    for (const std::int16_t code : {0, 1, 2, 3}) EXPECT_TRUE(is_droppable_move_code(code)) << code;
    for (const std::int16_t code : {-1, 4, 11, 81}) EXPECT_FALSE(is_droppable_move_code(code)) << code;
    // The second argument is the mode before the record. 11 turns the multi-axis mode on and 1011
    // turns it off, while a code such as 1 hands the old mode on.
    EXPECT_TRUE(multi_axis_after(11, false));
    EXPECT_FALSE(multi_axis_after(1011, true));
    EXPECT_TRUE(multi_axis_after(1, true));
    EXPECT_FALSE(multi_axis_after(1, false));
    EXPECT_TRUE(drill_cycle_after(81, false));
    EXPECT_TRUE(drill_cycle_after(100, false));
    EXPECT_FALSE(drill_cycle_after(80, true));
    EXPECT_TRUE(drill_cycle_after(1, true));
    EXPECT_FALSE(drill_cycle_after(1003, false));
}

TEST(RecordFormat, TextsTheModuleWrites) {
    EXPECT_EQ(k_code_line<k_code_tool_change>.view(), "1001");
    EXPECT_EQ(k_code_line<k_code_rapid>.view(), "0");
    EXPECT_EQ(k_code_line<k_code_drill_end>.view(), "80");
    EXPECT_EQ(WholeText(-32768).view(), "-32768");
    EXPECT_EQ(k_restart_feed_text.view(), "-1.");
    EXPECT_EQ(k_retract_feed_text.view(), "-2.");
    EXPECT_EQ(k_line_end, "\r\n");
}

TEST(RecordFormat, RestatedTexts) {
    const std::int16_t order[] = {1050, 1011, 1012, 1013, 1014, 1016, 1017, 1020, 1025};
    // A fatal check, because the loop below indexes k_restated_texts by the size of this list.
    ASSERT_EQ(k_restated_text_count, std::size(order));
    for (std::size_t k = 0; k < std::size(order); ++k) EXPECT_EQ(k_restated_texts[k], order[k]);
    EXPECT_EQ(restated_text_index(1025), 8);
    EXPECT_EQ(restated_text_index(1001), -1);
    // The first four always, even when empty.
    EXPECT_TRUE(text_restated(1050, false, 0));
    EXPECT_TRUE(text_restated(1013, false, 0));
    EXPECT_FALSE(text_restated(1016, false, 0));
    EXPECT_TRUE(text_restated(1016, true, 0));
    // 1014 only while the last 1013 asks for it.
    EXPECT_FALSE(text_restated(1014, true, 0));
    // The third argument is what the last 1013 asked for. Any nonzero value tried with a text
    // present, -1 here, lets 1014 through; an empty text is held back even then.
    EXPECT_TRUE(text_restated(1014, true, -1));
    EXPECT_FALSE(text_restated(1014, false, 1));
}

TEST(RecordFormat, OneCarriageReturnBeforeTheFeedIsLineEnd) {
    struct Case {
        std::string_view before_feed;
        std::size_t length;
    };
    // Just one carriage return at the very end is taken off: "a\r\r" keeps two bytes, and in "\ra"
    // the return is not last, so both stay.
    const Case cases[] = {{"", 0}, {"\r", 0}, {"a\r", 1}, {"a\r\r", 2}, {"\ra", 2}, {"ab", 2}};
    for (const Case& c : cases) {
        EXPECT_EQ(length_before_feed(c.before_feed.data(), c.before_feed.size()), c.length)
            << c.before_feed.size() << " bytes";
    }
}

// A size counts from 1.0 up, and the upper limit lies between 1e35, still accepted, and 1e36,
// refused.
TEST(RecordFormat, Sizes) {
    EXPECT_EQ(k_bytes_per_kb, 1000.0);
    EXPECT_TRUE(is_size_kb(1.0));
    EXPECT_TRUE(is_size_kb(1e35));
    EXPECT_FALSE(is_size_kb(0.999));
    EXPECT_FALSE(is_size_kb(1e36));
    EXPECT_FALSE(is_size_kb(-5.0));
}

}  // namespace
