// Reading records as the splitter does: codes, numbers and end points.
#include <gtest/gtest.h>

#include "host/inspect/toolpath_records.h"

namespace {

TEST(InspectRecords, CodesAndNumbersAsTheSplitterReadsThem) {
    struct Case {
        const char* code_line;
        const char* parameter_line;
        std::int16_t code;
        std::int16_t count;
        double p1;
    };
    const Case cases[] = {
        {"1001", "1 7 0 0", 1001, 4, 7.0},
        {"1001.0", "1 7", 1001, 2, 7.0},       // a code written with a point
        {"1000.49", "0 3", 1000, 2, 3.0},
        {"-1.5", "0 1 2", -2, 3, 1.0},         // half away from zero
        {"65537", "0 5", 1, 2, 5.0},           // low 16 bits
        {"0 9 8 7", "0 1 2 3", 0, 4, 9.0},     // not one number: code 0 from the code line
        {"", "0 1 2 3", 0, 0, 0.0},
        {"1", "0 1.5 2 3 10 0 1 2 3", 1, 8, 1.5},  // at most eight numbers are read
    };
    for (const Case& c : cases) {
        const RecordValues r = read_record(c.code_line, c.parameter_line);
        EXPECT_EQ(r.code, c.code) << c.code_line;
        EXPECT_EQ(r.count, c.count) << c.code_line;
        EXPECT_EQ(r.p[1], c.p1) << c.code_line;
    }
}

TEST(InspectRecords, EndPointsByCode) {
    struct Case {
        const char* code_line;
        const char* parameter_line;
        bool has_point;
        Point3 point;
    };
    const Case cases[] = {
        {"0", "0 1 2 3 -1 0", true, {1, 2, 3}},
        {"1", "0 1 2 3 10 0", true, {1, 2, 3}},
        {"2", "0 0 4 5 1 0 -6 10", true, {4, 5, -6}},
        {"3", "0 0 4 5 1 0 -6 10", true, {4, 5, -6}},
        {"11", "7 8 9 0 0 1 10", true, {7, 8, 9}},
        {"81", "0 1 2 -3 1 0 0 10 0 0 0 0", true, {1, 2, -3}},
        {"100", "0 4 5 -3", true, {4, 5, -3}},
        {"80", "", false, {}},
        {"1001", "1 1 0 0 0 1000 0 0 100 0 0 0 1", false, {}},
    };
    for (const Case& c : cases) {
        Point3 p{};
        ASSERT_EQ(record_end_point(read_record(c.code_line, c.parameter_line), p), c.has_point)
            << c.code_line;
        if (!c.has_point) continue;
        EXPECT_EQ(p.x, c.point.x) << c.code_line;
        EXPECT_EQ(p.y, c.point.y) << c.code_line;
        EXPECT_EQ(p.z, c.point.z) << c.code_line;
    }
}

}  // namespace
