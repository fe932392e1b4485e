// Reading records as the splitter does: codes, numbers and end points.
#include <gtest/gtest.h>

#include "host/common/code_lines.h"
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

TEST(InspectRecords, RecordCodesAsTheEngineReadsCodeLines) {
    // The checks' own reading and the line reader's count agree.
    struct Case {
        const char* code_line;
        bool record_code;
        bool motion;  // read as code 0 to 3
        bool end;     // read as code 1003
    };
    const Case cases[] = {
        {"1001", true, false, false},
        {"1001.0", true, false, false},  // a whole value however written
        {"1e3", true, false, false},
        {" 0003\t", true, true, false},
        {"1003", true, false, true},
        {"65537", true, true, false},    // code 1
        {"-0", true, true, false},
        {"1050 program", true, false, false},  // the leading numbers are one
        {"1.5", false, true, false},     // rounded to 2, but no record code
        {"1003.2", false, false, true},
        {"", false, true, false},        // no number: code 0
        {"G21", false, true, false},
        {"0 10. 20. 5.", false, true, false},
        {"1,5", false, true, false},
        {"inf", false, true, false},
    };
    for (const Case& c : cases) {
        const std::string_view line = c.code_line;
        EXPECT_EQ(is_record_code(line), c.record_code) << line;
        const std::uint8_t kind = code_line_kind(line.data(), line.size());
        EXPECT_EQ((kind & k_code_line_not_record_code) == 0, c.record_code) << line;
        EXPECT_EQ((kind & k_code_line_motion) != 0, c.motion) << line;
        EXPECT_EQ((kind & k_code_line_end) != 0, c.end) << line;
        const std::int16_t code = read_record(line, "").code;
        EXPECT_EQ(code >= 0 && code <= 3, c.motion) << line;
        EXPECT_EQ(code == 1003, c.end) << line;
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
