// The preview: what is drawn for each kind of record, a tiny drawing
// compared whole, and the segment budget on a long toolpath.
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <sstream>

#include <gtest/gtest.h>

#include "host/inspect/preview_svg.h"
#include "tests/test_support.h"

namespace {

RecordValues values(std::int16_t code, std::initializer_list<double> numbers) {
    RecordValues r;
    r.code = code;
    int i = 0;
    for (const double n : numbers) r.p[i++] = n;
    r.count = static_cast<std::int16_t>(i);
    return r;
}

std::string svg_of(const PreviewBuilder& preview) {
    std::ostringstream out;
    preview.write_svg(out, "tiny.TQX");
    return out.str();
}

// Two pieces: a square cut with a rapid in, a clockwise and a counter-
// clockwise quarter arc, a full circle, two drill points, and the second
// piece's header (restart rapid with a move in X, as when the header
// fills an unset position) and trailer retract.
PreviewBuilder tiny_drawing() {
    PreviewBuilder preview;
    preview.begin_piece(1, "dir/tiny1.TQX");
    preview.record(false, values(1001, {1, 1}));
    preview.record(true, values(0, {0, 0, 0, 5, -1, 0}));
    preview.record(true, values(0, {0, 10, 0, 5, -1, 0}));
    preview.record(true, values(1, {0, 10, 0, -1, 100, 0}));
    preview.record(true, values(1, {0, 20, 0, -1, 100, 0}));
    preview.record(true, values(3, {0, 0, 30, 10, 0, 10, -1, 100}));   // centre (20, 10)
    preview.record(true, values(2, {0, 0, 40, 20, 10, 0, -1, 100}));   // centre (40, 10)
    preview.record(true, values(2, {0, 0, 40, 20, 0, -5, -1, 100}));   // full circle
    preview.record(false, values(0, {0, 40, 20, 5.25, -2, 0}));        // retract: up only
    preview.begin_piece(2, "dir/tiny2.TQX");
    preview.record(false, values(0, {0, 45, 20, 5.25, -1, 0}));        // restart rapid
    preview.record(false, values(1, {0, 45, 20, -1, 100, 0}));         // straight down
    preview.record(true, values(81, {0, 50, 0, -3, 1, 0, 0, 10}));
    preview.record(true, values(100, {0, 60, 0, -3}));
    preview.record(true, values(80, {}));
    return preview;
}

TEST(Preview, TinyDrawingWhole) {
    const PreviewBuilder preview = tiny_drawing();
    EXPECT_EQ(preview.pieces(), 2u);
    const std::filesystem::path golden =
        std::filesystem::path(TQX_SOURCE_DIR) / "tests" / "inspect" / "golden" / "tiny_preview.svg";
    // TQX_WRITE_GOLDEN=1 writes the drawing as the new golden file, to be looked at.
    if (std::getenv("TQX_WRITE_GOLDEN") != nullptr) write_file(golden, svg_of(preview));
    EXPECT_EQ(first_difference(read_file(golden), svg_of(preview)), "");
}

TEST(Preview, ArcDirectionsAndSizes) {
    struct Case {
        const char* what;
        RecordValues arc;
        const char* flags;  // large-arc and sweep flags
        int commands;
    };
    // From (10, 0); the centre is the start plus positions 4 and 5.
    const Case cases[] = {
        {"counter-clockwise quarter", values(3, {0, 0, 0, 10, -10, 0}), "0 0", 1},
        {"clockwise quarter", values(2, {0, 0, 0, -10, -10, 0}), "0 1", 1},
        {"counter-clockwise three quarters", values(3, {0, 0, 0, -10, -10, 0}), "1 0", 1},
        {"clockwise half", values(2, {0, 0, -10, 0, -10, 0}), "0 1", 1},
        {"full circle, in two halves", values(3, {0, 0, 10, 0, -10, 0}), "0 0", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PreviewBuilder preview;
        preview.begin_piece(1, "p1.TQX");
        preview.record(true, values(0, {0, 10, 0, 0, -1, 0}));
        preview.record(true, c.arc);
        const std::string svg = svg_of(preview);
        const std::regex arc(std::string(" A[0-9.]+ [0-9.]+ 0 ") + c.flags + " ");
        EXPECT_EQ(std::distance(std::sregex_iterator(svg.begin(), svg.end(), arc), std::sregex_iterator()),
                  c.commands)
            << svg;
        EXPECT_EQ(preview.segments(), 1u);
    }
}

TEST(Preview, LongToolpathsKeepToTheBudget) {
    struct Case {
        const char* what;
        int moves;
        std::size_t budget;
    };
    const Case cases[] = {
        {"cuts in a spiral", 400000, 5000},
        {"rapid and cut in turn, each a step apart", 200000, 2000},
        {"drill points on a grid", 100000, 3000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PreviewBuilder preview(c.budget);
        preview.begin_piece(1, "p1.TQX");
        for (int i = 0; i < c.moves; ++i) {
            const double t = i * 0.01;
            if (std::string(c.what).starts_with("cuts")) {
                preview.record(true, values(1, {0, t * std::cos(t), t * std::sin(t), -1, 100, 0}));
            } else if (std::string(c.what).starts_with("rapid")) {
                preview.record(true, values(static_cast<std::int16_t>(i % 2), {0, i % 1000 * 1.0, i / 1000 * 1.0, 0, 1, 0}));
            } else {
                preview.record(true, values(100, {0, i % 300 * 1.0, i / 300 * 1.0, -1}));
            }
            if (i % 50000 == 49999) preview.begin_piece(2 + i / 50000, "p.TQX");
            ASSERT_LE(preview.segments(), c.budget);
        }
        const std::string svg = svg_of(preview);
        EXPECT_GT(preview.segments(), c.budget / 20);
        EXPECT_NE(svg.find("simplified: points within"), std::string::npos);
    }
}

}  // namespace
