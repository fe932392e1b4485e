/*
 * Collects the end points of toolpath records into a list of vertices and writes that list as an
 * SVG plot with a legend. Each record is drawn from the last known position (x_, y_) to its own
 * end point, in the piece set by the latest begin_piece(), so that call has to come before the
 * piece's records. Line ends wait in pending_ so that short steps can be merged; when the segment
 * count passes the budget, simplify() thins the stored list with a growing step. Writing reads the
 * builder without changing it: the extent fixes the scale, and a pen follows the vertices in
 * order.
 */
#include "inspect/preview_svg.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <locale>
#include <numbers>
#include <sstream>

#include "inspect/text_escape.h"

namespace {

// Ten colours that stay apart from each other on white, and in print.
constexpr const char* k_palette[k_palette_size] = {
    "#1f77b4", "#ff7f0e", "#2ca02c", "#d62728", "#9467bd",
    "#8c564b", "#e377c2", "#17becf", "#bcbd22", "#7f7f7f",
};

// Beyond this a coordinate is taken for the unset value, not a place.
constexpr double k_far = 1e30;
// The most split markers kept; past it only every second one stays.
constexpr std::size_t k_most_markers = 20000;
// Legend rows that name a piece.
constexpr std::size_t k_named_pieces = 20;
constexpr double k_plot_size = 1000.0;  // the longer side of the plot, in pixels
constexpr double k_margin = 30.0;
constexpr double k_legend_width = 300.0;
// Commands per path element, so no single element grows without end.
constexpr int k_path_commands = 2000;

double distance(double ax, double ay, double bx, double by) { return std::hypot(ax - bx, ay - by); }

void put_number(std::ostream& out, double value) {
    char text[64];
    // The negated test also catches NaN. The bound keeps the fixed notation short enough for the
    // buffer: 15 digits, a sign, a point and two decimals.
    if (!(std::fabs(value) < 1e15)) value = 0.0;
    const std::to_chars_result end =
        std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 2);
    // Two decimals are written each time, so the loop stops at the point at the latest: 100.00
    // shrinks to "100." and then to "100", not to "1".
    char* last = end.ptr;
    while (last[-1] == '0') --last;
    if (last[-1] == '.') --last;
    out.write(text, last - text);
}

// Four significant digits: enough for a legend.
void put_short(std::ostream& out, double value) {
    char text[64];
    // The general format changes to an exponent for large values: 123456 comes out as 1.235e+05.
    const std::to_chars_result end =
        std::to_chars(text, text + sizeof text, value, std::chars_format::general, 4);
    out.write(text, end.ptr - text);
}

}  // namespace

const char* piece_colour(std::int32_t number) {
    // Adding the palette size before the second remainder keeps the index in range for numbers
    // below 1: piece 0 gives -1, then 9. Piece 11 gives 0, the colour of piece 1.
    const std::int32_t index = ((number - 1) % k_palette_size + k_palette_size) % k_palette_size;
    return k_palette[index];
}

// The floor keeps the target of simplify(), three quarters of the budget, at 12 segments or more;
// a budget of 0 would ask for an empty drawing.
PreviewBuilder::PreviewBuilder(std::size_t segment_budget) : budget_(std::max<std::size_t>(segment_budget, 16)) {}

void PreviewBuilder::begin_piece(std::int32_t number, const std::string& name) {
    // Stores the last point of the previous piece, so its path reaches the split point.
    commit_pending();
    piece_ = number;
    ++piece_count_;
    // Names stop at the legend's limit while piece_count_ goes on, and the legend prints the
    // difference.
    if (piece_names_.size() < k_named_pieces) piece_names_.push_back(name);
    // The first piece starts no split, and without a known position a marker has no place to
    // stand.
    if (number < 2 || !placed_) return;
    // With a stride of 4, pieces 2, 6 and 10 get a marker.
    if ((number - 2) % marker_stride_ != 0) return;
    markers_.push_back({x_, y_, number});
    if (markers_.size() > k_most_markers) {
        marker_stride_ *= 2;
        // The same test as for new markers, so old and new ones keep one even spacing. With
        // consecutive pieces, markers 2 to 20002 shrink from 20001 to 10001.
        std::erase_if(markers_, [&](const Marker& m) { return (m.piece - 2) % marker_stride_ != 0; });
    }
}

void PreviewBuilder::take_extent(double x, double y) {
    // The first point sets both ends of each range; otherwise the initial zeros would count as a
    // point at the origin.
    if (!has_extent_) {
        min_x_ = max_x_ = x;
        min_y_ = max_y_ = y;
        has_extent_ = true;
        return;
    }
    min_x_ = std::min(min_x_, x);
    max_x_ = std::max(max_x_, x);
    min_y_ = std::min(min_y_, y);
    max_y_ = std::max(max_y_, y);
}

// Draws one record as a move from the previous position to its own end point. A record without an
// end point leaves the position as it was.
void PreviewBuilder::record(bool copied, const RecordValues& r) {
    Point3 end{};
    if (!record_end_point(r, end)) return;
    // Written as a negation so that NaN is taken for unset as well.
    if (!(std::fabs(end.x) < k_far && std::fabs(end.y) < k_far)) {
        // The unset value: no place to draw at, and none to draw from.
        commit_pending();
        // The next known place then starts afresh, so no line is drawn across the gap, and a piece
        // that begins meanwhile gets no marker.
        placed_ = false;
        return;
    }
    take_extent(end.x, end.y);
    if (!placed_) {
        // The first place known: the drawing starts here.
        placed_ = true;
        x_ = end.x;
        y_ = end.y;
        // A first place has no start to draw a move from, but a drill circle needs just its own
        // point, so it is drawn here whether copied or not.
        if (r.code == k_code_drill || r.code == k_code_drill_unkept) add_drill(end.x, end.y);
        return;
    }
    switch (r.code) {
        case k_code_rapid:
        case k_code_linear: {
            Style style = r.code == k_code_rapid ? Style::rapid : Style::cut;
            // A generated move is the header's way back, or the trailer's retract
            // (straight up, feed -2).
            if (!copied && !(r.code == k_code_rapid && r.p[k_straight_feed] == k_retract_feed)) style = Style::restart;
            add_line(end.x, end.y, style);
            break;
        }
        case k_code_arc_cw:
        case k_code_arc_ccw: add_arc(end.x, end.y, x_ + r.p[k_arc_centre_dx], y_ + r.p[k_arc_centre_dy], r.code == k_code_arc_cw); break;
        case k_code_multi_axis: add_line(end.x, end.y, Style::cut); break;
        case k_code_drill:
        case k_code_drill_unkept:
            // The header restates the cycle where the tool stands: nothing new to draw.
            if (copied) add_drill(end.x, end.y);
            break;
        // Other records with an end point draw nothing but still move the position. The next move
        // then finds the drawing's end elsewhere and puts in a start vertex.
        default: break;
    }
    // The position moves on last, because the calls above read it as the start of the move, and
    // the arc centre is an offset from it.
    x_ = end.x;
    y_ = end.y;
}

// Tells whether v prolongs the pending line. A change of piece or style has to keep the joint,
// since colour and stroke change there.
bool PreviewBuilder::continues(const Vertex& v) const {
    return has_pending_ && pending_.kind == Kind::line && v.kind == Kind::line &&
           pending_.piece == v.piece && pending_.style == v.style;
}

// Moves the pending point into the list and counts it only now, so points replaced while pending
// use up no budget.
void PreviewBuilder::commit_pending() {
    if (!has_pending_) return;
    has_pending_ = false;
    vertices_.push_back(pending_);
    ++segment_count_;
    if (segment_count_ > budget_) simplify();
}

// Lines wait in pending_ because the next one may make their end point needless. Other kinds first
// flush the pending line, which keeps the order of drawing, and are stored at once.
void PreviewBuilder::push(const Vertex& v) {
    if (v.kind == Kind::line) {
        // The pending point goes when it lies within a step of the last kept one.
        if (continues(v) && !vertices_.empty() &&
            distance(vertices_.back().x, vertices_.back().y, pending_.x, pending_.y) < step_) {
            // The line from the last kept point now reaches to v. With a step of 1 and a kept
            // point at X0, a pending X0.4 gives way to X0.8 and that to X3; X3 is then kept when
            // X5 comes. While step_ is 0, nothing merges.
            pending_ = v;
            return;
        }
        commit_pending();
        pending_ = v;
        has_pending_ = true;
        return;
    }
    commit_pending();
    vertices_.push_back(v);
    // A start vertex draws nothing, so it does not count against the budget.
    if (v.kind != Kind::start) ++segment_count_;
    if (segment_count_ > budget_) simplify();
}

void PreviewBuilder::add_line(double x, double y, Style style) {
    if (x == x_ && y == y_) return;  // nothing to see from above
    // Where the drawing ends so far: the pending point, else the last stored vertex. NaN stands
    // for an empty drawing; it equals nothing, so the test below puts in a start vertex.
    const double from_x = has_pending_ ? pending_.x : vertices_.empty() ? NAN : vertices_.back().x;
    const double from_y = has_pending_ ? pending_.y : vertices_.empty() ? NAN : vertices_.back().y;
    if (!(from_x == x_ && from_y == y_)) push({x_, y_, 0, 0, piece_, Kind::start, Style::cut});
    push({x, y, 0, 0, piece_, Kind::line, style});
}

// Adds an arc from the current position and widens the extent by the parts that bulge beyond its
// ends.
void PreviewBuilder::add_arc(double x, double y, double cx, double cy, bool clockwise) {
    const double radius = distance(x_, y_, cx, cy);
    // Both the chord and the radius must be short before an arc becomes a line. A full circle of
    // radius 50 has a chord of 0, and the radius test keeps it.
    if (radius == 0.0 || (distance(x_, y_, x, y) < step_ && radius < step_)) {
        add_line(x, y, Style::cut);
        return;
    }
    // The drawing holds the arc's own extreme points, not its whole circle.
    const double a0 = std::atan2(y_ - cy, x_ - cx);
    // The angle covered in the direction of turning, brought above 0 and up to one full turn, so
    // equal ends mean a full circle. About the origin from (10, 0) to (0, 10), counter-clockwise
    // gives a quarter turn; clockwise gives minus a quarter, which becomes three quarters.
    double sweep = clockwise ? a0 - std::atan2(y - cy, x - cx) : std::atan2(y - cy, x - cx) - a0;
    const double turn = 2.0 * std::numbers::pi;
    while (sweep <= 1e-12) sweep += turn;
    while (sweep > turn) sweep -= turn;
    // An arc can reach furthest in X or Y only at its ends or at these four directions from the
    // centre.
    for (int quarter = 0; quarter < 4; ++quarter) {
        const double angle = quarter * std::numbers::pi / 2.0;
        double from_start = clockwise ? a0 - angle : angle - a0;
        while (from_start < 0.0) from_start += turn;
        while (from_start >= turn) from_start -= turn;
        // A direction counts when the arc passes it. The counter-clockwise quarter from (10, 0) to
        // (0, 10) takes in 0 and 90 degrees but not 180, so X-10 stays out of the extent.
        if (from_start <= sweep) take_extent(cx + radius * std::cos(angle), cy + radius * std::sin(angle));
    }
    const double from_x = has_pending_ ? pending_.x : vertices_.empty() ? NAN : vertices_.back().x;
    const double from_y = has_pending_ ? pending_.y : vertices_.empty() ? NAN : vertices_.back().y;
    if (!(from_x == x_ && from_y == y_)) push({x_, y_, 0, 0, piece_, Kind::start, Style::cut});
    push({x, y, cx, cy, piece_, clockwise ? Kind::arc_cw : Kind::arc_ccw, Style::cut});
}

// No start vertex is needed: a circle stands alone, and a move that follows is drawn from this
// point.
void PreviewBuilder::add_drill(double x, double y) {
    push({x, y, 0, 0, piece_, Kind::drill, Style::cut});
}

// Doubles the step and compacts the list in place until enough is merged. The step stays in force
// afterwards, so push() drops close points as they arrive.
void PreviewBuilder::simplify() {
    const double extent = has_extent_ ? std::max(max_x_ - min_x_, max_y_ - min_y_) : 0.0;
    // Stopping at three quarters leaves room before the next run: a budget of 200000 goes down to
    // 150000 or less. The cap on rounds ends the loop when what is left cannot merge.
    for (int round = 0; round < 400 && segment_count_ > budget_ * 3 / 4; ++round) {
        // The first step is 1/4000 of the longer side, 0.1 for an extent of 400. The tiny minimum
        // gives the doubling something to grow from when the extent is 0.
        step_ = step_ > 0.0 ? step_ * 2.0 : std::max(extent / 4000.0, 1e-9);
        // Once a step spans the whole drawing, pieces merge too: the budget holds.
        const bool across_pieces = step_ > 2.0 * extent;
        // The write position never passes the read position i, so no vertex is overwritten before
        // it is read.
        std::size_t out = 0;
        std::size_t last_drill = SIZE_MAX;
        std::size_t count = 0;
        for (std::size_t i = 0; i < vertices_.size(); ++i) {
            Vertex v = vertices_[i];
            if ((v.kind == Kind::arc_cw || v.kind == Kind::arc_ccw) && out > 0) {
                // An arc starts at the vertex kept before it, which earlier merging may have
                // changed, so the radius is measured anew before the test of add_arc() is
                // repeated.
                const Vertex& from = vertices_[out - 1];
                const double radius = distance(from.x, from.y, v.cx, v.cy);
                if (distance(from.x, from.y, v.x, v.y) < step_ && radius < step_) v.kind = Kind::line;
            }
            if (v.kind == Kind::start && out > 0 && vertices_[out - 1].kind == Kind::start) {
                // Nothing is drawn between two starts in a row, so the later one replaces the
                // earlier.
                vertices_[out - 1] = v;
                continue;
            }
            if (v.kind == Kind::line && out >= 2) {
                // The last kept line runs from anchor to last. When it is shorter than a step, v
                // takes the place of last: with a step of 1, X0, X0.5, X3 becomes X0, X3.
                const Vertex& last = vertices_[out - 1];
                const Vertex& anchor = vertices_[out - 2];
                // Rapids and cuts shorter than a step merge (a cut wins); the
                // header's restart moves stay apart.
                const bool same_style =
                    last.style == v.style || (last.style != Style::restart && v.style != Style::restart);
                if (last.kind == Kind::line && (last.piece == v.piece || across_pieces) && same_style &&
                    distance(anchor.x, anchor.y, last.x, last.y) < step_) {
                    if (last.style == Style::cut) v.style = Style::cut;
                    // The merged line takes the piece of v, so across pieces it gets the later
                    // piece's colour.
                    vertices_[out - 1] = v;
                    continue;
                }
            }
            if (v.kind == Kind::drill && last_drill != SIZE_MAX) {
                // A drill is compared with the latest kept drill, not with older ones.
                const Vertex& kept = vertices_[last_drill];
                if ((kept.piece == v.piece || across_pieces) &&
                    distance(kept.x, kept.y, v.x, v.y) < step_) {
                    continue;
                }
            }
            // This index stays good for the whole round, because only start and line vertices are
            // replaced in place.
            if (v.kind == Kind::drill) last_drill = out;
            // Counts as push() does, without the start vertices, so the total can replace
            // segment_count_.
            if (v.kind != Kind::start) ++count;
            vertices_[out++] = v;
        }
        vertices_.resize(out);
        segment_count_ = count;
    }
}

// Writes the drawing of a PreviewBuilder as SVG, in its steps: the moves
// as paths, the drill points, the split markers and the legend with its
// samples of each style.
class PreviewSvgWriter {
public:
    // Works out the whole layout before anything is written, since the SVG heading already needs
    // the canvas size.
    PreviewSvgWriter(const PreviewBuilder& preview, std::ostream& out, const std::string& title)
        : p_(preview), out_(out), title_(title) {
        width_ = p_.has_extent_ ? p_.max_x_ - p_.min_x_ : 0.0;
        height_ = p_.has_extent_ ? p_.max_y_ - p_.min_y_ : 0.0;
        const double longer = std::max(width_, height_);
        // One scale for both axes keeps the shape true: an extent of 200 x 100 gets scale 5 and a
        // plot of 1000 x 500. An empty or single-point drawing falls back to 1 instead of dividing
        // by zero.
        scale_ = longer > 0.0 ? k_plot_size / longer : 1.0;
        plot_w_ = std::max(width_ * scale_, 1.0);
        const double plot_h = std::max(height_ * scale_, 1.0);
        const double legend_rows =
            static_cast<double>(std::min<std::size_t>(p_.piece_names_.size(), k_named_pieces));
        // Room for the rows that legend() writes, 422 pixels with three named pieces. A row added
        // there needs its height added here.
        const double legend_h = 110.0 + 20.0 * legend_rows + 40.0 + 6 * 22.0 + 80.0;
        canvas_w_ = plot_w_ + 2 * k_margin + k_legend_width;
        canvas_h_ = std::max(plot_h + 2 * k_margin, legend_h);
        // Centres the plot when the legend is the taller side: a plot 100 high beside a legend of
        // 382 starts at 141.
        top_ = (canvas_h_ - plot_h) / 2.0;
    }

    // The order matters: heading() opens the group that moves() closes, and the markers come later
    // so that they lie on top of the paths.
    void write() {
        heading();
        moves();
        markers();
        legend();
        out_ << "</svg>\n";
    }

private:
    using Vertex = PreviewBuilder::Vertex;
    using Kind = PreviewBuilder::Kind;
    using Style = PreviewBuilder::Style;

    // ---- Points: drawing coordinates of toolpath X and Y.

    double px(double x) const { return k_margin + (x - p_.min_x_) * scale_; }
    // SVG's Y grows downwards, so the axis is turned over. With scale 5, top_ 30 and Y from 0 to
    // 100, Y100 lands at 30 and Y0 at 530.
    double py(double y) const { return top_ + (p_.max_y_ - y) * scale_; }
    void point(double x, double y) {
        put_number(out_, px(x));
        out_ << ' ';
        put_number(out_, py(y));
    }

    // Leaves a group open for the moves. Its fill of none is inherited by the paths and drill
    // circles, which SVG would otherwise fill with black.
    void heading() {
        out_ << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
             << "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"";
        put_number(out_, canvas_w_);
        out_ << "\" height=\"";
        put_number(out_, canvas_h_);
        out_ << "\" viewBox=\"0 0 ";
        put_number(out_, canvas_w_);
        out_ << ' ';
        put_number(out_, canvas_h_);
        out_ << "\" font-family=\"DejaVu Sans, Verdana, sans-serif\">\n"
             << "<title>" << xml_text(title_) << "</title>\n"
             << "<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n"
             << "<g fill=\"none\" stroke-linejoin=\"round\">\n";
    }

    // ---- Paths: one per run of one piece and style.

    void close_path() {
        if (open_) out_ << "\"/>\n";
        open_ = false;
    }

    void open_path(std::int32_t piece, Style style) {
        close_path();
        out_ << "<path stroke=\"" << piece_colour(piece) << '"';
        switch (style) {
            case Style::rapid: out_ << " stroke-width=\"1\" stroke-dasharray=\"5 4\""; break;
            case Style::cut: out_ << " stroke-width=\"1.4\""; break;
            case Style::restart:
                out_ << " stroke-width=\"3.5\" stroke-dasharray=\"0.5 5\" stroke-linecap=\"round\"";
                break;
        }
        // The new path begins at the pen, the end of the previous vertex, so a run cut into
        // several elements shows no gap.
        out_ << " d=\"M";
        point(pen_x_, pen_y_);
        open_ = true;
        commands_ = 0;
        open_piece_ = piece;
        open_style_ = style;
    }

    // The flag text brings its own blanks on both sides, because point() writes none before its
    // first number.
    void arc_to(double radius, const char* sweep_flag, double x, double y, bool large) {
        out_ << " A";
        put_number(out_, radius * scale_);
        out_ << ' ';
        put_number(out_, radius * scale_);
        out_ << " 0 " << (large ? '1' : '0') << sweep_flag;
        point(x, y);
    }

    // Radius and angles are taken from the pen rather than from stored values, because simplifying
    // may have changed the vertex before the arc.
    void arc(const Vertex& v) {
        const double radius = distance(pen_x_, pen_y_, v.cx, v.cy);
        const double a0 = std::atan2(pen_y_ - v.cy, pen_x_ - v.cx);
        const double a1 = std::atan2(v.y - v.cy, v.x - v.cx);
        const double turn = 2.0 * std::numbers::pi;
        double sweep = v.kind == Kind::arc_ccw ? a1 - a0 : a0 - a1;
        while (sweep <= 1e-12) sweep += turn;
        while (sweep > turn) sweep -= turn;
        // Turning Y over in py() keeps a clockwise arc clockwise on screen, which is flag 1 in
        // SVG.
        const char* const sweep_flag = v.kind == Kind::arc_cw ? " 1 " : " 0 ";
        if (distance(pen_x_, pen_y_, v.x, v.y) * scale_ < 0.01) {
            // A full circle: two halves through the opposite point.
            arc_to(radius, sweep_flag, 2 * v.cx - pen_x_, 2 * v.cy - pen_y_, false);
            arc_to(radius, sweep_flag, v.x, v.y, false);
        } else {
            // The large flag picks between the two arcs that share ends, radius and direction
            // rule: a quarter turn gives 0, the three quarters the other way round give 1.
            arc_to(radius, sweep_flag, v.x, v.y, sweep > std::numbers::pi);
        }
    }

    // Adds to the open path while piece and style stay the same and the command limit is not
    // reached; otherwise a new path begins.
    void segment(const Vertex& v) {
        const Style style = v.kind == Kind::line ? v.style : Style::cut;
        if (!open_ || open_piece_ != v.piece || open_style_ != style || commands_ >= k_path_commands) {
            open_path(v.piece, style);
        }
        if (v.kind == Kind::line) {
            out_ << " L";
            point(v.x, v.y);
        } else {
            arc(v);
        }
        ++commands_;
    }

    void drill(const Vertex& v) {
        close_path();
        out_ << "<circle stroke=\"" << piece_colour(v.piece) << "\" stroke-width=\"1.2\" r=\"3.5\" cx=\"";
        put_number(out_, px(v.x));
        out_ << "\" cy=\"";
        put_number(out_, py(v.y));
        out_ << "\"/>\n";
    }

    void draw(const Vertex& v) {
        switch (v.kind) {
            case Kind::start: close_path(); break;
            case Kind::line:
            case Kind::arc_cw:
            case Kind::arc_ccw: segment(v); break;
            case Kind::drill: drill(v); break;
        }
        // The pen follows start and drill vertices too, since the next move is drawn from there.
        pen_x_ = v.x;
        pen_y_ = v.y;
    }

    void moves() {
        for (const Vertex& v : p_.vertices_) draw(v);
        // The pending point belongs to the drawing too.
        if (p_.has_pending_) draw(p_.pending_);
        close_path();
        out_ << "</g>\n";
    }

    // ---- Markers: a split point and the number of the piece that begins there.

    void marker(double x, double y, std::int32_t piece) {
        out_ << "<path fill=\"" << piece_colour(piece) << "\" stroke=\"#000000\" stroke-width=\"1.2\" d=\"M";
        put_number(out_, x);
        out_ << ' ';
        put_number(out_, y - 7);
        out_ << " l7 7 l-7 7 l-7 -7 z\"/>\n";
        // The wide white copy goes first and the black number over it, which keeps the number
        // readable on top of the paths.
        for (const bool halo : {true, false}) {
            out_ << "<text font-size=\"13\" font-weight=\"bold\" x=\"";
            put_number(out_, x + 9);
            out_ << "\" y=\"";
            put_number(out_, y - 7);
            out_ << '"'
                 << (halo ? " fill=\"#ffffff\" stroke=\"#ffffff\" stroke-width=\"4\"" : " fill=\"#000000\"")
                 << '>' << piece << "</text>\n";
        }
    }

    void markers() {
        out_ << "<g>\n";
        for (const PreviewBuilder::Marker& m : p_.markers_) marker(px(m.x), py(m.y), m.piece);
        out_ << "</g>\n";
    }

    // ---- Text.

    void text(double x, double y, const std::string& content, const char* extra = "") {
        out_ << "<text x=\"";
        put_number(out_, x);
        out_ << "\" y=\"";
        put_number(out_, y);
        out_ << '"' << extra << '>' << content << "</text>\n";
    }

    // A figure of four significant digits, without the locale.
    static std::string short_text(double value) {
        std::ostringstream text;
        text.imbue(std::locale::classic());
        put_short(text, value);
        return text.str();
    }

    // ---- The legend: title, pieces, samples of each style, extent.

    void legend() {
        // The legend stands right of the plot; from here on each row is written at ly_ and then
        // moves it down.
        lx_ = plot_w_ + 2 * k_margin;
        ly_ = 36.0;
        out_ << "<g font-size=\"13\" fill=\"#000000\">\n"
             << "<rect x=\"";
        put_number(out_, lx_ - 10);
        out_ << "\" y=\"10\" width=\"";
        put_number(out_, k_legend_width - 10);
        out_ << "\" height=\"";
        put_number(out_, canvas_h_ - 20);
        out_ << "\" fill=\"#f7f7f7\" stroke=\"#cccccc\"/>\n";
        // A long title keeps its last 33 characters behind three dots. It is cut before
        // xml_text(), so an escape cannot be cut in two.
        text(lx_, ly_, xml_text(title_.size() > 36 ? "..." + title_.substr(title_.size() - 33) : title_),
             " font-weight=\"bold\" font-size=\"14\"");
        ly_ += 22;
        legend_pieces();
        ly_ += 18;
        samples();
        legend_figures();
        out_ << "</g>\n";
    }

    void legend_pieces() {
        const std::int32_t count = p_.piece_count_;
        text(lx_, ly_, std::to_string(count) + (count == 1 ? " piece" : " pieces"));
        ly_ += 26;
        for (std::size_t i = 0; i < p_.piece_names_.size(); ++i) {
            // The number comes from the place in the list, so number and colour agree with the
            // drawing when pieces begin with 1 and follow in order.
            const std::int32_t number = static_cast<std::int32_t>(i + 1);
            out_ << "<path stroke=\"" << piece_colour(number) << "\" stroke-width=\"6\" d=\"M";
            put_number(out_, lx_);
            out_ << ' ';
            put_number(out_, ly_ - 4);
            out_ << " h28\"/>\n";
            std::string name = p_.piece_names_[i];
            const std::size_t slash = name.find_last_of('/');
            if (slash != std::string::npos) name.erase(0, slash + 1);
            // Cut before escaping, to 25 characters and three dots, 28 in all.
            if (name.size() > 28) name = name.substr(0, 25) + "...";
            text(lx_ + 36, ly_, std::to_string(number) + "  " + xml_text(name));
            ly_ += 20;
        }
        const std::int32_t named = static_cast<std::int32_t>(p_.piece_names_.size());
        // With 25 pieces, 20 are named and the line says 5 more.
        if (count > named) {
            text(lx_, ly_, "... and " + std::to_string(count - named) + " more", " font-size=\"12\"");
            ly_ += 16;
        }
        if (count > k_palette_size) {
            text(lx_, ly_, "colours repeat every " + std::to_string(k_palette_size) + " pieces",
                 " font-size=\"12\"");
            ly_ += 16;
        }
    }

    // A stroke of `style` and its label.
    void sample(const char* style, const char* label) {
        out_ << "<path stroke=\"#333333\" fill=\"none\" " << style << " d=\"M";
        put_number(out_, lx_);
        out_ << ' ';
        put_number(out_, ly_ - 4);
        out_ << " h40\"/>\n";
        text(lx_ + 50, ly_, label);
        ly_ += 22;
    }

    // The strokes here repeat the attributes of open_path() and drill(); a change there has to be
    // made here too, or the legend shows another look than the plot.
    void samples() {
        sample("stroke-width=\"1\" stroke-dasharray=\"5 4\"", "rapid move");
        sample("stroke-width=\"1.4\"", "cutting move");
        out_ << "<path stroke=\"#333333\" fill=\"none\" stroke-width=\"1.4\" d=\"M";
        put_number(out_, lx_);
        out_ << ' ';
        put_number(out_, ly_ - 2);
        out_ << " a20 12 0 0 1 40 0\"/>\n";
        text(lx_ + 50, ly_, "arc (2 clockwise, 3 counter-clockwise)");
        ly_ += 22;
        out_ << "<circle stroke=\"#333333\" fill=\"none\" stroke-width=\"1.2\" r=\"3.5\" cx=\"";
        put_number(out_, lx_ + 20);
        out_ << "\" cy=\"";
        put_number(out_, ly_ - 4);
        out_ << "\"/>\n";
        text(lx_ + 50, ly_, "drill point");
        ly_ += 22;
        sample("stroke-width=\"3.5\" stroke-dasharray=\"0.5 5\" stroke-linecap=\"round\"",
               "restart move of a header");
        ly_ += 4;
        marker(lx_ + 20, ly_ - 4, 2);
        text(lx_ + 50, ly_, "split: piece 2 begins here");
        ly_ += 30;
    }

    // The extent is given in toolpath units, before scaling. The step is above 0 only once
    // simplify() has run, so the second line appears just for a thinned drawing.
    void legend_figures() {
        if (p_.has_extent_) {
            text(lx_, ly_, "extent X x Y: " + short_text(width_) + " x " + short_text(height_),
                 " font-size=\"12\"");
            ly_ += 16;
        }
        if (p_.step_ > 0.0) {
            text(lx_, ly_, "simplified: points within " + short_text(p_.step_) + " merged",
                 " font-size=\"12\"");
        }
    }

    // Builder, stream and title are held by reference and must outlive the writer.
    const PreviewBuilder& p_;
    std::ostream& out_;
    const std::string& title_;
    double width_ = 0.0, height_ = 0.0, scale_ = 1.0;
    double plot_w_ = 0.0, canvas_w_ = 0.0, canvas_h_ = 0.0, top_ = 0.0;
    // The open path.
    bool open_ = false;
    int commands_ = 0;
    std::int32_t open_piece_ = 0;
    Style open_style_ = Style::cut;
    // The pen is kept in toolpath coordinates; point() converts them on output.
    double pen_x_ = 0.0, pen_y_ = 0.0;
    // Where the legend's next row goes.
    double lx_ = 0.0, ly_ = 0.0;
};

void PreviewBuilder::write_svg(std::ostream& out, const std::string& title) const {
    PreviewSvgWriter(*this, out, title).write();
}
