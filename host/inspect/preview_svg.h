// The preview of a split: an XY plot of the toolpath as the pieces hold it,
// each piece in its own colour, written as SVG.
//
// Rapids are dashed, cutting moves solid, arcs (codes 2 and 3: end point at
// positions 2 and 3, centre at the start point plus positions 4 and 5) are
// drawn as arcs, drill points (81, 100) as circles. The moves a piece's
// header adds to come back to where the previous piece stopped are drawn
// thick and dotted, and each split point carries a marker with the number
// of the piece that begins there.
//
// Memory stays bounded whatever the input's size: the drawing keeps at most
// `segment_budget` segments (a line, an arc or a drill circle each). When the
// budget fills, the drawing is simplified with a coarser step (points closer
// than the step to the last kept one are merged) until it fits again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "inspect/toolpath_records.h"

// The colour of piece `number` (from 1): a palette whose neighbours differ.
const char* piece_colour(std::int32_t number);
inline constexpr int k_palette_size = 10;

class PreviewBuilder {
public:
    explicit PreviewBuilder(std::size_t segment_budget = 200000);

    // A new piece begins; from the second on, where the tool stands is a split point.
    void begin_piece(std::int32_t number, const std::string& name);
    // A record of the current piece, as written; `copied`: an input record.
    void record(bool copied, const RecordValues& values);

    // Writes the drawing: `title` heads the legend.
    void write_svg(std::ostream& out, const std::string& title) const;

    std::size_t segments() const { return segment_count_; }
    std::size_t pieces() const { return piece_names_.size(); }

private:
    friend class PreviewSvgWriter;

    enum class Kind : std::uint8_t { start, line, arc_cw, arc_ccw, drill };
    enum class Style : std::uint8_t { rapid, cut, restart };
    struct Vertex {
        double x, y;    // end point
        double cx, cy;  // arc centre
        std::int32_t piece;
        Kind kind;
        Style style;
    };
    struct Marker {
        double x, y;
        std::int32_t piece;
    };

    void add_line(double x, double y, Style style);
    void add_arc(double x, double y, double cx, double cy, bool clockwise);
    void add_drill(double x, double y);
    void push(const Vertex& v);
    void commit_pending();
    void simplify();
    void take_extent(double x, double y);
    bool continues(const Vertex& v) const;

    std::size_t budget_;
    double step_ = 0.0;
    std::vector<Vertex> vertices_;
    Vertex pending_{};
    bool has_pending_ = false;
    std::size_t segment_count_ = 0;
    std::vector<Marker> markers_;
    std::int32_t marker_stride_ = 1;
    std::vector<std::string> piece_names_;  // the first pieces, for the legend
    std::int32_t piece_count_ = 0;
    std::int32_t piece_ = 0;
    bool placed_ = false;  // the tool's position is known
    double x_ = 0.0, y_ = 0.0;
    double min_x_ = 0.0, min_y_ = 0.0, max_x_ = 0.0, max_y_ = 0.0;
    bool has_extent_ = false;
};
