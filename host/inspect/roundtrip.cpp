#include "inspect/roundtrip.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <tuple>

#include "common/code_lines.h"
#include "inspect/generated_records.h"
#include "inspect/record_reader.h"

namespace {

// The most reading alternatives carried from one piece to the next.
constexpr std::size_t k_most_states = 64;
// How often (in input records read) the progress is told.
constexpr std::uint64_t k_progress_records = 1 << 14;

// Records of a stream in order, from first() to end(): a window that slides
// along it. Its slots are reused, so their lines keep their storage.
class RecordWindow {
public:
    std::uint64_t first() const { return first_; }
    std::uint64_t end() const { return first_ + size_; }
    const TextRecord& at(std::uint64_t index) const { return ring_[slot(index)]; }

    // A slot at the end, to be filled.
    TextRecord& push() {
        if (size_ == ring_.size()) grow();
        ++size_;
        return ring_[slot(end() - 1)];
    }
    // Forgets the last slot pushed (it was not filled).
    void pop() { --size_; }
    // Forgets the records before `index`.
    void drop_before(std::uint64_t index) {
        while (size_ > 0 && first_ < index) {
            head_ = (head_ + 1) % ring_.size();
            ++first_;
            --size_;
        }
    }
    void restart() {
        first_ = 0;
        size_ = 0;
        head_ = 0;
    }

private:
    std::size_t slot(std::uint64_t index) const {
        return (head_ + static_cast<std::size_t>(index - first_)) % ring_.size();
    }
    void grow() {
        std::vector<TextRecord> larger(std::max<std::size_t>(8, 2 * ring_.size()));
        for (std::size_t k = 0; k < size_; ++k) larger[k] = std::move(ring_[(head_ + k) % ring_.size()]);
        ring_ = std::move(larger);
        head_ = 0;
    }

    std::vector<TextRecord> ring_;
    std::size_t head_ = 0;
    std::size_t size_ = 0;
    std::uint64_t first_ = 0;
};

// A stream of records read as needed into a window; index 0 is the first
// record of the stream.
class RecordStream {
public:
    explicit RecordStream(RecordReader& reader) : reader_(&reader) {}

    // Starts over on the records of `reader`; the window's slots, and the
    // storage of their lines, are kept for them.
    void restart(RecordReader& reader) {
        reader_ = &reader;
        window_.restart();
        ended_ = false;
    }

    // The record at `index`, read if need be; null past the end.
    const TextRecord* get(std::uint64_t index) {
        while (index >= window_.end() && read_one()) {}
        return index < window_.end() ? &window_.at(index) : nullptr;
    }
    // Whether the stream has fewer than `count` records after `index`.
    bool ends_within(std::uint64_t index, std::uint64_t count) {
        return get(index + count) == nullptr;
    }
    void drop_before(std::uint64_t index) { window_.drop_before(index); }
    // Reads on to the end; returns the number of records in the stream.
    std::uint64_t count_all() {
        while (read_one()) window_.drop_before(window_.end() - 1);
        return window_.end();
    }
    std::uint64_t read() const { return window_.end(); }
    // The record read last; only while on_read is told of it.
    const TextRecord& last() const { return window_.at(window_.end() - 1); }
    std::function<void()> on_read;

private:
    bool read_one() {
        if (ended_) return false;
        if (!reader_->next(window_.push())) {
            window_.pop();
            ended_ = true;
            return false;
        }
        if (on_read) on_read();
        return true;
    }

    RecordReader* reader_;
    RecordWindow window_;
    bool ended_ = false;
};

std::string shown(std::string_view text) {
    std::string out;
    const std::size_t limit = 60;
    for (std::size_t i = 0; i < text.size() && i < limit; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '\\') {
            out += "\\\\";
        } else if (c >= 0x20 && c < 0x7f) {
            out.push_back(static_cast<char>(c));
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        }
    }
    if (text.size() > limit) out += "...(" + std::to_string(text.size()) + " bytes)";
    return out;
}

std::string shown(const TextRecord& r) {
    std::string out(1, '"');
    out.append(shown(r.code_line)).append("\" / \"").append(shown(r.parameter_line)).push_back('"');
    return out;
}

// ---- The check's own state, kept from the records it has matched.

// The last of each text a header restates, in k_restated_texts order. The
// readings copy their states often and the texts change seldom, so copies
// share one set of texts until one of them changes it.
class RestatedTexts {
public:
    const std::string& operator[](std::size_t k) const {
        static const std::string none;
        return texts_ ? (*texts_)[k] : none;
    }
    void set(std::size_t k, const std::string& text) {
        if ((*this)[k] != text) own()[k] = text;
    }
    void clear(std::size_t k) {
        if (!(*this)[k].empty()) own()[k].clear();
    }

private:
    using Texts = std::array<std::string, k_restated_text_count>;
    // The texts, no longer shared with any other copy.
    Texts& own() {
        if (!texts_) {
            texts_ = std::make_shared<Texts>();
        } else if (texts_.use_count() > 1) {
            texts_ = std::make_shared<Texts>(*texts_);
        }
        return *texts_;
    }

    std::shared_ptr<Texts> texts_;
};

// Why a split does not cut right after the record a reading took last.
enum class NoCut : std::uint8_t {
    none,            // it may cut there
    no_record,       // no input record taken since the header
    record,          // a record after which no cut is allowed (a text, a tool change, ...)
    along_z,         // a feed along Z alone
    rapid,           // a rapid, and the split was not made with --cut-at-rapids
    rapid_descends,  // a rapid that ends lower than it started
    rapid_unknown,   // a rapid from a position not known: the first move after a copied tool change
    rapid_drilling,  // a rapid inside a drill cycle
    rapid_multi_axis,
};

struct Tracker {
    std::array<double, 3> cur{0.0, 0.0, 0.0};
    // A coordinate read back from a generated number text (8 decimals only).
    std::array<bool, 3> rounded{false, false, false};
    // Where the tool stands is not known: the piece began with a copied tool
    // change and no move has come since.
    bool position_unknown = false;
    // Whether a split may cut right after the record taken last, and that
    // record's input line and code.
    NoCut no_cut = NoCut::no_record;
    std::uint64_t last_line = 0;
    std::int16_t last_code = 0;
    bool drill_active = false;
    // The position is a drill point (81 or 100) that no move has left since.
    bool at_drill_hole = false;
    bool multi_axis = false;
    int restate_1014 = 0;
    RestatedTexts texts;
};

// How the first piece begins: as a split's first piece does, or, in a
// restart program, with a header or at a copied tool change.
enum class Begin : std::uint8_t { plain, header, tool_change };

struct State {
    Begin begin = Begin::plain;  // of the first piece
    std::uint64_t cursor = 0;  // next input record
    std::uint64_t copied = 0;  // input records matched so far
    Tracker tracker;
    // The state before the last trailer: the records dropped between the
    // last copied record and the split were dropped against it.
    Tracker closing;
};

// One reading of a piece: the state it started from, where its body
// begins, how far it has come and the states it leaves for the next piece.
struct Reading {
    State state;
    std::uint64_t body = 0;
    std::uint64_t order = 0;  // among the readings of the piece, for telling the problem
    bool walking = true;
    bool fits = false;
    std::vector<State> next;
};

bool same_state(const State& a, const State& b) {
    auto bits = [](double v) {
        std::uint64_t u = 0;
        std::memcpy(&u, &v, sizeof u);
        return u;
    };
    if (a.cursor != b.cursor) return false;
    if (a.tracker.no_cut != b.tracker.no_cut || a.tracker.position_unknown != b.tracker.position_unknown) {
        return false;
    }
    for (std::size_t i = 0; i < 3; ++i) {
        if (bits(a.tracker.cur[i]) != bits(b.tracker.cur[i])) return false;
        if (a.tracker.rounded[i] != b.tracker.rounded[i]) return false;
    }
    return true;
}

// The pieces, opened one after the other.
class PieceSource {
public:
    virtual ~PieceSource() = default;
    virtual std::size_t count() const = 0;
    virtual const std::string& name(std::size_t piece) const = 0;
    // False when the piece can't be read.
    virtual bool open(std::size_t piece, RecordReader& reader) const = 0;
};

class Checker {
public:
    // `reopen` opens the input again from its start, for a restart program.
    Checker(std::string_view input_name, RecordStream& input, const PieceSource& pieces,
            const RoundTripOptions& options, std::function<bool(RecordReader&)> reopen)
        : input_name_(input_name), input_(input), pieces_(pieces), options_(options),
          reopen_(std::move(reopen)) {}

    RoundTripResult run();

private:
    // ---- What is read of the input's records.

    // Counts the input record read last, the `index`th (from 0).
    void tally(const TextRecord& r, std::uint64_t index) {
        InputRecords& in = read_;
        ++in.records;
        if (!is_record_code(r.code_line) && in.not_record_codes++ == 0) {
            in.first_line = r.line;
            in.first_text = r.code_line.substr(0, k_kept_code_line_bytes);
            in.first_size = r.code_line.size();
        }
        in.ends_with_end_record = r.values.code == k_code_end;
        if (index < before_restart_) return;
        if (is_droppable_move_code(r.values.code)) ++in.motion_records;
        if (r.values.code == k_code_end) ++ends_after_restart_;
    }

    // ---- Positions and drops.

    // How far a coordinate read back from a generated number text may lie
    // from the one the splitter holds.
    static double read_back_slack(double have, double value) {
        return k_written_step +
               8.0 * std::numeric_limits<double>::epsilon() * std::max(std::fabs(have), std::fabs(value));
    }

    bool coordinate_matches(const Tracker& t, int axis, double value) const {
        const double have = t.cur[static_cast<std::size_t>(axis)];
        if (std::isnan(have)) return true;  // filled by the header from the tool line
        double allowance = std::fabs(options_.tol);
        if (t.rounded[static_cast<std::size_t>(axis)]) allowance += read_back_slack(have, value);
        return std::fabs(value - have) < allowance;
    }

    // Whether `value` matches the tracked coordinate however the splitter's
    // own position differs from one read back: a test left open by the eight
    // decimals, or by a coordinate not known, is no match.
    bool surely_matches(const Tracker& t, int axis, double value) const {
        const double have = t.cur[static_cast<std::size_t>(axis)];
        if (std::isnan(have)) return false;
        double allowance = std::fabs(options_.tol);
        if (t.rounded[static_cast<std::size_t>(axis)]) allowance -= read_back_slack(have, value);
        return std::fabs(value - have) < allowance;
    }

    bool repeats(const Tracker& t, double x, double y, double z) const {
        return coordinate_matches(t, 0, x) && coordinate_matches(t, 1, y) &&
               coordinate_matches(t, 2, z);
    }

    bool droppable(const TextRecord& r, const Tracker& t) const {
        const RecordValues& v = r.values;
        if (v.code == k_code_end) return true;
        // A move to where the tool stands.
        Point3 end{};
        return is_droppable_move_code(v.code) && record_end_point(v, end) &&
               repeats(t, end.x, end.y, end.z);
    }

    // A split may follow a dropped 1003 record as well as a copied one: the
    // readings in which the piece also dropped the input's records up to
    // such a 1003.
    void add_later_splits(const State& after, std::vector<State>& next) {
        for (std::uint64_t c = after.cursor;; ++c) {
            const TextRecord* const r = input_.get(c);
            if (r == nullptr || !droppable(*r, after.closing)) break;
            if (next.size() >= 4 * k_most_states) break;
            if (r->values.code == k_code_end) {
                State later = after;
                later.cursor = c + 1;
                later.tracker.no_cut = NoCut::none;
                next.push_back(later);
            }
        }
    }

    static void move_to(Tracker& t, double x, double y, double z) {
        t.cur = {x, y, z};
        t.rounded = {false, false, false};
        t.position_unknown = false;
    }

    // ---- Where a split cuts.

    // Why a split does not cut right after a rapid `v` from the state `t`.
    NoCut rapid_no_cut(const RecordValues& v, const Tracker& t) const {
        if (!options_.cut_at_rapids) return NoCut::rapid;
        if (t.position_unknown) return NoCut::rapid_unknown;
        if (t.drill_active) return NoCut::rapid_drilling;
        if (t.multi_axis) return NoCut::rapid_multi_axis;
        Point3 end{};
        record_end_point(v, end);
        const double start = t.cur[2];
        if (std::isnan(start)) return NoCut::none;
        // No lower: at or above where it started, or below by less than |tol|.
        double drop = start - end.z;
        if (t.rounded[2]) drop -= read_back_slack(start, end.z);
        return drop <= 0.0 || drop < std::fabs(options_.tol) ? NoCut::none : NoCut::rapid_descends;
    }

    // Why a split does not cut right after `v`, copied from the state `t`.
    NoCut no_cut_after(const RecordValues& v, const Tracker& t) const {
        switch (v.code) {
            case k_code_rapid: return rapid_no_cut(v, t);
            case k_code_linear: {
                Point3 end{};
                record_end_point(v, end);
                const bool along_z = surely_matches(t, 0, end.x) && surely_matches(t, 1, end.y);
                return along_z ? NoCut::along_z : NoCut::none;
            }
            case k_code_arc_cw:
            case k_code_arc_ccw:
            case k_code_multi_axis:
            case k_code_drill_end:
            case k_code_drill:
            case k_code_drill_unkept:
            case k_code_end: return NoCut::none;
            default: return NoCut::record;
        }
    }

    static std::string no_cut_text(const Tracker& t) {
        switch (t.no_cut) {
            case NoCut::none:
            case NoCut::no_record: break;
            case NoCut::record: return "a record of code " + std::to_string(t.last_code);
            case NoCut::along_z: return "a feed along Z alone";
            case NoCut::rapid: return "a rapid, where a split without --cut-at-rapids does not cut";
            case NoCut::rapid_descends: return "a rapid that descends";
            case NoCut::rapid_unknown:
                return "a rapid that is the first move after the tool change its piece began with";
            case NoCut::rapid_drilling: return "a rapid inside a drill cycle";
            case NoCut::rapid_multi_axis: return "a rapid in multi-axis mode";
        }
        return "";
    }

    // The reading of a piece after a cut where no split cuts, whose header
    // is sound up to its record `body`.
    void fail_cut(const Tracker& t, std::uint64_t body) {
        std::string message =
            t.no_cut == NoCut::no_record
                ? "the piece before holds no input record after its header: no split cuts there"
                : "the piece before ends right after the record at input line " + std::to_string(t.last_line) +
                      ", " + no_cut_text(t);
        if (t.no_cut != NoCut::rapid && t.no_cut != NoCut::no_record) message += ": no split cuts there";
        // Told at the piece's start, and weighed as a problem found where its body begins.
        const std::uint64_t weighed = piece_record(body) != nullptr ? piece_line(body) : piece_line(0);
        note(piece_, weighed, order_, SplitProblem{pieces_.name(piece_), piece_line(0), std::move(message)},
             t.no_cut == NoCut::rapid);
    }

    // Follows a copied input record.
    void follow(const TextRecord& r, Tracker& t) const {
        const RecordValues& v = r.values;
        t.no_cut = no_cut_after(v, t);
        t.last_line = r.line;
        t.last_code = v.code;
        Point3 end{};
        if (record_end_point(v, end)) move_to(t, end.x, end.y, end.z);
        t.multi_axis = multi_axis_after(v.code, t.multi_axis);
        t.drill_active = drill_cycle_after(v.code, t.drill_active);
        if (v.code == k_code_drill || v.code == k_code_drill_unkept) {
            t.at_drill_hole = true;
        } else if (is_motion_code(v.code)) {
            t.at_drill_hole = false;
        }
        switch (v.code) {
            case k_code_text_1011:
                // A new setup: the optional texts and the modes start afresh.
                t.restate_1014 = 0;
                for (std::size_t k = k_header_texts.size(); k < k_restated_text_count; ++k) t.texts.clear(k);
                break;
            case k_code_text_1013: t.restate_1014 = restate_1014_of(v.p); break;
            default: break;
        }
        const int text = restated_text_index(v.code);
        if (text >= 0) t.texts.set(static_cast<std::size_t>(text), r.parameter_line);
    }

    // ---- A restart program.


    // Follows an input record that no piece holds, as the splitter follows
    // it: a move that repeats the position is dropped. Returns whether a
    // motion record was taken.
    bool follow_unwritten(const TextRecord& r, Tracker& t) const {
        if (droppable(r, t)) return false;
        follow(r, t);
        return is_motion_code(r.values.code);
    }

    // Where the restart program of `from_line` begins, read in a pass of
    // its own over the input: the first record written and how.
    bool find_restart(std::uint64_t& first, Begin& begin, SplitProblem& problem) {
        const std::uint64_t line = options_.from_line;
        const std::uint64_t asked = line / 2 + line % 2 - 1;
        RecordReader reader;
        if (!reopen_ || !reopen_(reader)) {
            problem = SplitProblem{std::string(input_name_), 0, "cannot read the file"};
            return false;
        }
        RecordStream stream(reader);
        Tracker t;
        bool seen_tool_change = false;
        std::uint64_t tool_change = 0;
        bool moved = false;  // since the last tool change
        for (std::uint64_t c = 0; c < asked; ++c) {
            const TextRecord* const r = stream.get(c);
            if (r == nullptr) break;
            if (is_tool_change_code(r->values.code)) {
                seen_tool_change = true;
                tool_change = c;
                moved = false;
            }
            if (follow_unwritten(*r, t)) moved = true;
            stream.drop_before(c + 1);
        }
        const TextRecord* const at = stream.get(asked);
        if (at == nullptr) {
            problem = SplitProblem{std::string(input_name_), 0,
                                   "the input ends before the restart line " + std::to_string(line)};
            return false;
        }
        first = asked;
        begin = Begin::header;
        if (asked == 0) {
            begin = Begin::plain;
        } else if (is_tool_change_code(at->values.code)) {
            begin = Begin::tool_change;
        } else if (!seen_tool_change) {
            begin = Begin::plain;
            first = 0;
        } else if (!moved) {
            begin = Begin::tool_change;
            first = tool_change;
        }
        // Beginning at the first record, the restart is the whole program.
        if (first == 0) begin = Begin::plain;
        return true;
    }

    // The state the first piece of a restart program starts from: the
    // input before it followed.
    bool restart_state(State& s, SplitProblem& problem) {
        std::uint64_t first = 0;
        if (!find_restart(first, s.begin, problem)) return false;
        // Known before the input is read: its records are counted from here.
        before_restart_ = first;
        for (std::uint64_t c = 0; c < first; ++c) {
            const TextRecord* const r = input_.get(c);
            if (r == nullptr) break;
            follow_unwritten(*r, s.tracker);
            input_.drop_before(c + 1);
        }
        s.cursor = first;
        s.closing = s.tracker;
        return true;
    }

    // The restated texts, then the tool-change record the piece begins
    // with, copied: the reading of a piece that begins at a tool change.
    void read_tool_change_start(const State& in, std::vector<std::pair<State, std::uint64_t>>& out) {
        State s = in;
        s.tracker.drill_active = false;
        s.tracker.position_unknown = true;
        s.tracker.no_cut = NoCut::no_record;
        // The records between the last one copied and the cut were dropped
        // where the tool stood before the trailer.
        if (piece_ > 0) {
            for (const TextRecord* r = input_.get(s.cursor); r != nullptr && droppable(*r, in.closing);
                 r = input_.get(s.cursor)) {
                ++s.cursor;
            }
        }
        std::uint64_t pos = 0;
        if (!restated_texts(s.tracker, pos)) return;
        const TextRecord* const r = piece_record(pos);
        if (r == nullptr || !is_tool_change_code(r->values.code)) {
            fail(piece_line(pos), "expected the tool change (1000, 1001 or 1002) the piece begins "
                                  "with after the restated texts");
            return;
        }
        out.emplace_back(s, pos);
    }

    // ---- Problems. Of all the readings' problems, the one furthest into
    // the split is told (a reading that came further is the likelier one);
    // at the same line, the last reading's.

    void note(std::size_t piece, std::uint64_t line, std::uint64_t order, SplitProblem problem,
              bool after_rapid = false) {
        const auto key = std::make_tuple(piece, line, order, ++noted_);
        if (!failure_ || key >= failure_key_) {
            failure_key_ = key;
            failure_ = std::move(problem);
            failure_after_rapid_ = after_rapid;
        }
    }

    void fail(std::uint64_t line, std::string message) {
        note(piece_, line, order_, SplitProblem{pieces_.name(piece_), line, std::move(message)});
    }

    // ---- The pieces.

    const TextRecord* piece_record(std::uint64_t index) { return piece_stream_->get(index); }
    std::uint64_t piece_line(std::uint64_t index) {
        const TextRecord* const r = piece_record(index);
        return r != nullptr ? r->line : 0;
    }

    // Matches piece record `r` as a copy of the next input record that is
    // not dropped; advances the state. False (with a problem noted) if not.
    bool match_copied(const TextRecord& r, State& s) {
        for (std::uint64_t c = s.cursor;; ++c) {
            const TextRecord* const in = input_.get(c);
            if (in == nullptr) break;
            if (in->code_line == r.code_line && in->parameter_line == r.parameter_line) {
                if (in->values.code == k_code_end) {
                    fail(r.line, "a 1003 record of the input (line " + std::to_string(in->line) +
                                     ") was copied");
                    return false;
                }
                follow(*in, s.tracker);
                s.cursor = c + 1;
                ++s.copied;
                return true;
            }
            if (!droppable(*in, s.tracker)) {
                fail(r.line, "record " + shown(r) + " is not the next input record; input line " +
                                 std::to_string(in->line) + " " + shown(*in) +
                                 " is missing and is not one that is dropped");
                return false;
            }
        }
        const TextRecord* const at = input_.get(s.cursor);
        fail(r.line, "record " + shown(r) + " is not a record of the input (at or after line " +
                         (at != nullptr ? std::to_string(at->line) : std::string("end")) + ")");
        return false;
    }

    // ---- A header, in its steps.

    bool expect_text(std::uint64_t& pos, std::string_view code, const std::string& text) {
        const TextRecord* const r = piece_record(pos);
        if (r == nullptr || r->code_line != code || r->parameter_line != text) {
            fail(piece_line(pos), "header: expected the restated text " + std::string(code) +
                                      " \"" + shown(text) + "\"" +
                                      (r != nullptr ? ", found " + shown(*r) : std::string()));
            return false;
        }
        ++pos;
        return true;
    }

    // The restated texts, exactly the last of each the input has given.
    bool restated_texts(const Tracker& t, std::uint64_t& pos) {
        for (std::size_t k = 0; k < k_restated_text_count; ++k) {
            const std::int16_t code = k_restated_texts[k];
            const std::string& text = t.texts[k];
            if (!text_restated(code, !text.empty(), t.restate_1014)) continue;
            if (!expect_text(pos, WholeText(code).view(), text)) return false;
        }
        return true;
    }

    bool restated_tool_change(std::uint64_t& pos) {
        const TextRecord* const r = piece_record(pos);
        if (r == nullptr || r->code_line != k_code_line<k_code_tool_change>.view()) {
            fail(piece_line(pos), "header: expected the 1001 tool change after the restated texts");
            return false;
        }
        ++pos;
        return true;
    }

    // Coordinates the header filled from the tool line are not known here.
    void forget_unset(Tracker& t) const {
        for (double& coordinate : t.cur) {
            if (is_unset(coordinate, options_.tol)) coordinate = std::numeric_limits<double>::quiet_NaN();
        }
    }

    // Whether a restart's rapid to `at` comes back over the hole where the
    // tracked tool stands: at its X and Y, at or above its Z (or below by
    // less than |tol|).
    bool back_over_hole(const Tracker& t, const Point3& at) const {
        if (!coordinate_matches(t, 0, at.x) || !coordinate_matches(t, 1, at.y)) return false;
        const double bottom = t.cur[2];
        if (std::isnan(bottom)) return true;
        double drop = bottom - at.z;
        if (t.rounded[2]) drop -= read_back_slack(bottom, at.z);
        return drop <= 0.0 || drop < std::fabs(options_.tol);
    }

    // The readings of the moves back, from `pos`: each a state and where
    // the body begins.
    // `back_to_tool`: the moves must come back to where the tracked tool is
    // (a restart program's first header, which follows no trailer).
    void restart_moves(const State& in, std::uint64_t pos, std::vector<std::pair<State, std::uint64_t>>& out,
                       bool back_to_tool = false) {
        State s = in;
        // The moves back are generated: the piece has taken no input record yet.
        s.tracker.no_cut = NoCut::no_record;
        const Tracker& t = in.tracker;
        Tracker probe = t;
        probe.rounded = {true, true, true};
        forget_unset(probe);
        const auto back_at = [&](double x, double y, double z) {
            return !back_to_tool || repeats(probe, x, y, z);
        };
        const char* const not_back = "header: the restart moves do not come back to where the tool was at the restart";
        if (t.drill_active) {
            const TextRecord* const r = piece_record(pos);
            if (r == nullptr || r->code_line != k_code_line<k_code_drill>.view()) {
                fail(piece_line(pos), "header: expected the restated drill cycle (81) in force");
                return;
            }
            const PointPositions hole = k_drill_point;
            if (!back_at(r->values.p[hole.x], r->values.p[hole.y], r->values.p[hole.z])) {
                fail(r->line, not_back);
                return;
            }
            forget_unset(s.tracker);
            out.emplace_back(s, pos + 1);
            return;
        }
        if (t.multi_axis) {
            forget_unset(s.tracker);
            out.emplace_back(s, pos);
            return;
        }
        GeneratedMove rapid;
        const TextRecord* const r = piece_record(pos);
        if (r == nullptr || !is_restart_rapid(r->code_line, r->parameter_line, rapid)) {
            fail(piece_line(pos), "header: expected the rapid move (code 0, feed -1.) to the restart point");
            return;
        }
        const std::uint64_t rapid_line = r->line;
        const std::size_t found_before = out.size();
        ++pos;
        s.tracker.cur = {rapid.at.x, rapid.at.y, rapid.at.z};
        s.tracker.rounded = {true, true, true};
        s.tracker.position_unknown = false;
        GeneratedMove down;
        const TextRecord* const d = piece_record(pos);
        if (t.at_drill_hole) {
            // After a drill cycle's end, while no move has left its last
            // hole, the header comes back over that hole, no lower than the
            // tool was, and stays there: a move down would go into the hole.
            if (!back_to_tool || back_over_hole(probe, rapid.at)) out.emplace_back(s, pos);
            if (d != nullptr && is_move_down(rapid, d->code_line, d->parameter_line, down)) {
                // Weighed above the reading without it, which fails at the
                // same line when the move is no input record.
                note(piece_, d->line, order_ + 3,
                     SplitProblem{pieces_.name(piece_), d->line,
                                  "header: a move down into the last hole of the drill cycle that ended "
                                  "before the cut: until a move has left that hole, the header stays at "
                                  "the height of its rapid"});
            } else if (out.size() == found_before) {
                fail(rapid_line, not_back);
            }
            return;
        }
        // Without the move down, the next record is the body's.
        if (back_at(rapid.at.x, rapid.at.y, rapid.at.z)) out.emplace_back(s, pos);
        if (d != nullptr && is_move_down(rapid, d->code_line, d->parameter_line, down) &&
            back_at(down.at.x, down.at.y, down.at.z)) {
            s.tracker.cur[2] = down.at.z;
            out.emplace_back(s, pos + 1);
        }
        if (out.size() == found_before) fail(rapid_line, not_back);
    }

    // The readings of the header of the current piece (beyond the first).
    void read_header(const State& in, std::vector<std::pair<State, std::uint64_t>>& out,
                     bool back_to_tool = false) {
        if (options_.whole_drill_cycles && !back_to_tool &&
            (in.closing.drill_active || in.closing.at_drill_hole)) {
            fail(piece_line(0), in.closing.drill_active
                                    ? "header: the piece before was cut inside a drill cycle, "
                                      "where --whole-drill-cycles allows no cut"
                                    : "header: the piece before was cut at the last hole of a "
                                      "drill cycle, before a move left it, where "
                                      "--whole-drill-cycles allows no cut");
            return;
        }
        std::uint64_t pos = 0;
        if (restated_texts(in.tracker, pos) && restated_tool_change(pos)) {
            restart_moves(in, pos, out, back_to_tool);
        }
    }

    // ---- A trailer.

    // Whether the records from `pos` to the end are a trailer for state `s`;
    // sets the state after it.
    bool read_trailer(std::uint64_t pos, std::uint64_t size, const State& s, State& after) {
        const TextRecord& end = *piece_record(size - 1);
        if (!is_end_record(end.code_line)) return false;
        if (!is_home_line(end.parameter_line)) {
            fail(end.line + 1, "trailer: the home line is not three numbers");
            return false;
        }
        after = s;
        after.closing = s.tracker;
        const Tracker& t = s.tracker;
        const std::uint64_t left = size - pos;
        if (left == 1) return !t.drill_active;
        if (left != 2) return false;
        const TextRecord& r = *piece_record(pos);
        if (t.drill_active) return is_drill_cycle_end(r.code_line, r.parameter_line);
        if (t.multi_axis) return false;
        GeneratedMove retract;
        if (!is_retract(r.code_line, r.parameter_line, retract)) return false;
        // A retract goes straight up from where the tool is.
        Tracker probe = t;
        probe.rounded = {true, true, true};
        if (!coordinate_matches(probe, 0, retract.at.x) || !coordinate_matches(probe, 1, retract.at.y)) {
            return false;
        }
        after.tracker.cur = {retract.at.x, retract.at.y, retract.at.z};
        after.tracker.rounded = {true, true, true};
        after.tracker.position_unknown = false;
        return true;
    }

    void fail_trailer(const Tracker& t, std::uint64_t line) {
        fail(line, t.drill_active ? "trailer: a drill cycle is in force, so the piece must end "
                                    "with an 80 record and an empty line, then the 1003 record"
                   : t.multi_axis ? "trailer: in multi-axis mode the piece must end with the 1003 "
                                    "record alone"
                                  : "trailer: expected at most a retract (code 0, feed -2.) at the "
                                    "current X and Y before the 1003 record");
    }

    // ---- One piece, all its readings at once, record by record.

    // One step of `reading` at record `pos` of a piece whose size is known
    // when it ends within two records.
    void step(Reading& reading, std::uint64_t pos) {
        order_ = reading.order;
        if (piece_stream_->ends_within(pos, 2)) {
            const std::uint64_t size = piece_stream_->read();
            State after;
            if (read_trailer(pos, size, reading.state, after)) {
                reading.next.push_back(after);
                reading.fits = true;
                if (piece_ + 1 < pieces_.count()) add_later_splits(after, reading.next);
            }
            if (pos + 1 == size) {
                reading.walking = false;
                if (!reading.fits) {
                    const std::uint64_t from = size >= 2 ? size - 2 : 0;
                    fail_trailer(reading.state.tracker, piece_line(std::max(from, reading.body)));
                }
                return;
            }
        }
        if (!match_copied(*piece_record(pos), reading.state)) reading.walking = false;
    }

    // The readings of the current piece from each state it may start in.
    std::vector<Reading> readings_of(const std::vector<State>& states) {
        std::vector<Reading> readings;
        for (std::size_t i = 0; i < states.size(); ++i) {
            order_ = 4 * i;
            std::vector<std::pair<State, std::uint64_t>> found;
            if (piece_ == 0) {
                switch (states[i].begin) {
                    case Begin::plain: found.emplace_back(states[i], 0); break;
                    case Begin::header: read_header(states[i], found, true); break;
                    case Begin::tool_change: read_tool_change_start(states[i], found); break;
                }
            } else {
                // A header follows a cut, made only where a split cuts.
                std::vector<std::pair<State, std::uint64_t>> headers;
                read_header(states[i], headers);
                if (states[i].tracker.no_cut == NoCut::none) {
                    found = std::move(headers);
                } else if (!headers.empty()) {
                    fail_cut(states[i].tracker, headers.front().second);
                }
                if (options_.tool_change_starts) read_tool_change_start(states[i], found);
            }
            for (std::size_t j = 0; j < found.size(); ++j) {
                Reading reading;
                reading.state = std::move(found[j].first);
                reading.body = found[j].second;
                reading.order = 4 * i + 1 + j;
                readings.push_back(std::move(reading));
            }
        }
        return readings;
    }

    // The input records no reading needs any more.
    void drop_settled_input(const std::vector<Reading>& readings) {
        std::uint64_t least = std::numeric_limits<std::uint64_t>::max();
        for (const Reading& r : readings) {
            if (r.walking) least = std::min(least, r.state.cursor);
            for (const State& s : r.next) least = std::min(least, s.cursor);
        }
        if (least != std::numeric_limits<std::uint64_t>::max()) input_.drop_before(least);
    }

    // Checks piece `piece_` from `states`; returns the states after it
    // (none: no reading fits, or the piece is broken).
    std::vector<State> check_piece(const std::vector<State>& states) {
        std::vector<Reading> readings = readings_of(states);
        std::uint64_t size = 0;
        for (std::uint64_t pos = 0; piece_record(pos) != nullptr; ++pos) {
            for (Reading& reading : readings) {
                if (reading.walking && reading.body <= pos) step(reading, pos);
            }
            piece_stream_->drop_before(pos >= 2 ? pos - 2 : 0);
            if (pos % 256 == 0) drop_settled_input(readings);
            size = pos + 1;
        }
        std::vector<State> next;
        if (size == 0) return next;
        const TextRecord& last = *piece_record(size - 1);
        if (!is_end_record(last.code_line)) {
            note(piece_, last.line, std::numeric_limits<std::uint64_t>::max(),
                 SplitProblem{pieces_.name(piece_), last.line,
                              "the piece does not end with a 1003 record and its home line"});
            return next;
        }
        for (Reading& reading : readings) {
            for (State& s : reading.next) {
                if (next.size() < k_most_states &&
                    std::none_of(next.begin(), next.end(), [&](const State& u) { return same_state(u, s); })) {
                    next.push_back(std::move(s));
                }
            }
        }
        return next;
    }

    // Whether the input records after the pieces are all dropped ones for
    // one of `states`; fills the summary of the first that fits.
    bool input_ends(const std::vector<State>& states, RoundTripSummary& summary) {
        for (const State& s : states) {
            std::uint64_t c = s.cursor;
            for (const TextRecord* r = input_.get(c); r != nullptr && droppable(*r, s.closing); r = input_.get(++c)) {
                // Only the states still to try need the records from here.
            }
            const TextRecord* const left = input_.get(c);
            if (left == nullptr || options_.allow_unfinished) {
                const std::uint64_t total = input_.count_all();
                summary.input_records = total;
                summary.copied_records = s.copied;
                summary.dropped_records = c - s.copied - before_restart_;
                summary.before_restart = before_restart_;
                summary.unread_records = total - c;
                summary.input = read_;
                summary.input.known = true;
                summary.input.tol = options_.tol;
                if (c == total) {
                    // Of the records dropped, all but the end records are moves.
                    summary.input.dropped_moves = summary.dropped_records - ends_after_restart_;
                } else {
                    summary.input.motion_records = 0;
                }
                return true;
            }
            note(pieces_.count(), std::numeric_limits<std::uint64_t>::max(), 0,
                 SplitProblem{std::string(input_name_), left->line,
                              "input record " + shown(*left) +
                                  " is in no piece and is not one that is dropped"});
        }
        return false;
    }

    std::string_view input_name_;
    RecordStream& input_;
    InputRecords read_;
    std::uint64_t ends_after_restart_ = 0;
    const PieceSource& pieces_;
    const RoundTripOptions& options_;
    std::function<bool(RecordReader&)> reopen_;
    std::uint64_t before_restart_ = 0;
    std::size_t piece_ = 0;  // the piece being checked
    RecordStream* piece_stream_ = nullptr;  // the current piece's records
    std::uint64_t order_ = 0;
    std::uint64_t noted_ = 0;
    std::optional<SplitProblem> failure_;
    bool failure_after_rapid_ = false;  // failure_ is a piece cut right after a rapid
    std::tuple<std::size_t, std::uint64_t, std::uint64_t, std::uint64_t> failure_key_{0, 0, 0, 0};
};

}  // namespace

namespace {

std::string line_fault_message(ReadFault fault) {
    switch (fault) {
        case ReadFault::no_line_end: return "the last line has no line end";
        case ReadFault::not_crlf: return "line end is not CR LF";
        case ReadFault::odd_lines: return "the piece ends inside a record (odd number of lines)";
        case ReadFault::read_error:
        case ReadFault::none: break;
    }
    return "cannot read the file";
}

RoundTripResult Checker::run() {
    RoundTripResult result;
    std::function<void()> told = std::move(input_.on_read);
    input_.on_read = [this, told] {
        tally(input_.last(), input_.read() - 1);
        if (told) told();
    };
    if (pieces_.count() == 0) {
        result.problem = SplitProblem{std::string(input_name_), 0, "no pieces to check"};
        return result;
    }
    std::vector<State> states(1);
    if (options_.from_line != 0) {
        SplitProblem problem;
        if (!restart_state(states.front(), problem)) {
            result.problem = std::move(problem);
            return result;
        }
        result.summary.restart_multi_axis = states.front().tracker.multi_axis;
    }
    // The records of each piece in turn, in one window whose slots the
    // pieces reuse.
    RecordReader no_piece(LineEnds::crlf);
    RecordStream stream(no_piece);
    for (piece_ = 0; piece_ < pieces_.count() && !states.empty(); ++piece_) {
        RecordReader reader(LineEnds::crlf);
        if (!pieces_.open(piece_, reader)) {
            result.problem = SplitProblem{pieces_.name(piece_), 0, "cannot read the file"};
            return result;
        }
        stream.restart(reader);
        piece_stream_ = &stream;
        if (stream.get(0) == nullptr && reader.fault() == ReadFault::none) {
            order_ = 0;
            fail(0, "the piece is empty: it has no 1003 record");
            states.clear();
            break;
        }
        states = check_piece(states);
        piece_stream_ = nullptr;
        // A piece that is not whole records is told before what its readings found.
        if (reader.fault() != ReadFault::none) {
            const std::uint64_t line = reader.fault() == ReadFault::read_error ? 0 : reader.fault_line();
            result.problem = SplitProblem{pieces_.name(piece_), line, line_fault_message(reader.fault())};
            return result;
        }
        std::uint64_t least = std::numeric_limits<std::uint64_t>::max();
        for (const State& s : states) least = std::min(least, s.cursor);
        if (!states.empty()) input_.drop_before(least);
    }
    if (!states.empty() && input_ends(states, result.summary)) return result;
    result.problem = failure_ ? failure_
                              : SplitProblem{std::string(input_name_), 0,
                                             "no reading of the pieces matches the input"};
    result.cut_after_rapid = failure_ && failure_after_rapid_;
    return result;
}

class MemoryPieces final : public PieceSource {
public:
    explicit MemoryPieces(const std::vector<RoundTripPiece>& pieces) : pieces_(pieces) {}
    std::size_t count() const override { return pieces_.size(); }
    const std::string& name(std::size_t piece) const override { return pieces_[piece].name; }
    bool open(std::size_t piece, RecordReader& reader) const override {
        reader.open_bytes(pieces_[piece].bytes);
        return true;
    }

private:
    const std::vector<RoundTripPiece>& pieces_;
};

class FilePieces final : public PieceSource {
public:
    explicit FilePieces(const std::vector<std::string>& paths) : paths_(paths) {}
    std::size_t count() const override { return paths_.size(); }
    const std::string& name(std::size_t piece) const override { return paths_[piece]; }
    bool open(std::size_t piece, RecordReader& reader) const override {
        return reader.open_file(paths_[piece]);
    }

private:
    const std::vector<std::string>& paths_;
};

RoundTripResult check(std::string_view input_name, RecordReader& input, const PieceSource& pieces,
                      const RoundTripOptions& options, std::function<bool(RecordReader&)> reopen) {
    RecordStream stream(input);
    if (options.progress) {
        stream.on_read = [&] {
            if (stream.read() % k_progress_records == 0) {
                options.progress(input.bytes_read(), input.total_bytes());
            }
        };
    }
    Checker checker(input_name, stream, pieces, options, std::move(reopen));
    RoundTripResult result = checker.run();
    result.summary.input.lines = input.lines();
    if (input.fault() == ReadFault::read_error) {
        result.problem = SplitProblem{std::string(input_name), 0, "cannot read the file"};
    }
    return result;
}

}  // namespace

RoundTripResult check_round_trip(std::string_view input_name, std::string_view input,
                                 const std::vector<RoundTripPiece>& pieces,
                                 const RoundTripOptions& options) {
    RecordReader reader;
    reader.open_bytes(input);
    return check(input_name, reader, MemoryPieces(pieces), options, [input](RecordReader& again) {
        again.open_bytes(input);
        return true;
    });
}

RoundTripResult check_round_trip_files(const std::string& input_path,
                                       const std::vector<std::string>& piece_paths,
                                       const RoundTripOptions& options) {
    RecordReader reader;
    if (!reader.open_file(input_path)) {
        RoundTripResult result;
        result.problem = SplitProblem{input_path, 0, "cannot read the file"};
        return result;
    }
    return check(input_path, reader, FilePieces(piece_paths), options,
                 [&input_path](RecordReader& again) { return again.open_file(input_path); });
}
