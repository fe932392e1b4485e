// Number texts of generated lines and the counted line output.
#include <cfloat>
#include <string>

#include <gtest/gtest.h>

#include "restate/text_output.h"
#include "tests/test_support.h"
#include "toolpath/section_state.h"

namespace {

// Also checks in each case that the returned length stops exactly at the terminating null.
std::string formatted(double value, bool drop_point) {
    char text[k_real_text_size];
    const std::size_t length = format_real(value, text, drop_point);
    EXPECT_EQ(length, std::char_traits<char>::length(text));
    return std::string(text, length);
}

TEST(FormatReal, FixedPointTrimmedInBothForms) {
    struct Case {
        double value;
        const char* point_kept;
        const char* point_dropped;
    };
    // The point goes only when no decimals are left after it, so 1.5 reads the same in both forms.
    // 1.0e38 is k_unset, and its long text is the exact value of the nearest double.
    const Case cases[] = {
        {1.5, "1.5", "1.5"},
        {2.0, "2.", "2"},
        {100.0, "100.", "100"},  // zeros before the point stay
        {0.0, "0.", "0"},
        {-1.0, "-1.", "-1"},
        {-0.25, "-0.25", "-0.25"},
        {0.123456789, "0.12345679", "0.12345679"},  // rounded before trimming
        {250.75, "250.75", "250.75"},
        {-0.000000001, "-0.", "-0"},  // rounds to zero, keeps its sign
        {-0.0, "-0.", "-0"},
        {0.001953125, "0.00195312", "0.00195312"},  // an exact tie goes to even
        {0.000000125, "0.00000012", "0.00000012"},
        {0.999999999, "1.", "1"},  // rounding carries into the integer part
        {1e-9, "0.", "0"},
        {123456789.123456789, "123456789.12345679", "123456789.12345679"},
        {1.0e38, "99999999999999997748809823456034029568.",
         "99999999999999997748809823456034029568"},
        {-1.0e38, "-99999999999999997748809823456034029568.",
         "-99999999999999997748809823456034029568"},
    };
    for (const Case& c : cases) {
        // The streamed value names the failing case, since all cases share these two lines.
        EXPECT_EQ(formatted(c.value, false), c.point_kept) << c.value;
        EXPECT_EQ(formatted(c.value, true), c.point_dropped) << c.value;
    }
}

// The largest double is a whole number of 309 digits. With either the point or the sign, each text
// takes 310 characters plus the terminator, which k_real_text_size has to hold.
TEST(FormatReal, LargestDoubleIsWrittenInFull) {
    const std::string digits =
        "17976931348623157081452742373170435679807056752584499659891747680315726078002853876058"
        "95586327668781715404589535143824642343213268894641827684675467035375169860499105765512"
        "82076245490090389328944075868508455133942304583236903222948165808559332123348274797826"
        "204144723168738177180919299881250404026184124858368";
    // Stops here if a digit was lost in the split literal, which would otherwise look like a
    // formatting failure.
    ASSERT_EQ(digits.size(), 309u);
    EXPECT_EQ(formatted(DBL_MAX, false), digits + ".");
    EXPECT_EQ(formatted(-DBL_MAX, true), "-" + digits);
}

TEST(WriteCountedLine, CountsLengthPlusTwoAndWritesCrlf) {
    fresh_module();
    PieceOutput output;
    // Declared after output, so it is destroyed first and discards the piece while output is still
    // alive.
    OpenPiece piece(output);
    // A start other than zero shows that calls add to the total: the empty line makes 12, "1001"
    // adds 4 + 2 for 18, and "81" and "0" add 4 and 3 for 25.
    output.section_bytes = 10.0;
    output.write_counted_line("");
    EXPECT_EQ(output.section_bytes, 12.0);
    output.write_counted_line("1001");
    EXPECT_EQ(output.section_bytes, 18.0);
    output.write_counted_line("81");
    output.write_counted_line("0");
    EXPECT_EQ(output.section_bytes, 25.0);
    output.write_line("1003");  // the uncounted form
    EXPECT_EQ(output.section_bytes, 25.0);
    // The explicit length carries the null byte, where a plain literal would end after "a". Four
    // bytes plus two give 31.
    output.write_counted_line(std::string("a\0b\r", 4));  // bytes go out as they are
    EXPECT_EQ(output.section_bytes, 31.0);
    // The file holds 27 bytes although 21 were counted; the other 6 are the uncounted "1003" and
    // its CRLF.
    EXPECT_EQ(piece.bytes(), std::string("\r\n1001\r\n81\r\n0\r\n1003\r\na\0b\r\r\n", 27));
    EXPECT_FALSE(output.write_failed);
}

}  // namespace
