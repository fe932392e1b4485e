#include "host/inspect/roundtrip.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <sys/stat.h>
#include <tuple>

namespace {

constexpr int k_numbers = 27;
constexpr double k_unset = 1.0e38;
// The most reading alternatives carried from one piece to the next.
constexpr std::size_t k_most_states = 64;

struct Line {
    std::string_view text;
    std::uint64_t number;  // 1-based line number in its file
};

struct Record {
    std::string_view code_line;
    std::string_view parameter_line;
    std::uint64_t line;  // line number of the code line
};

// ---- Numbers, read as the host's parser reads them, without a locale.

bool is_separator(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// [+-]?(D+(.D*)?|.D+)([eE][+-]?D+)? with a finite value; tiny values read as 0.
bool read_token(std::string_view token, double& value) {
    std::size_t i = 0;
    const std::size_t n = token.size();
    bool negative = false;
    if (i < n && (token[i] == '+' || token[i] == '-')) negative = token[i++] == '-';
    const std::size_t mantissa = i;
    std::int64_t lead = 0;  // decimal exponent of the first significant digit
    bool significant = false;
    std::size_t digits = 0;
    while (i < n && is_digit(token[i])) {
        if (significant) ++lead;
        else if (token[i] != '0') significant = true;
        ++i;
        ++digits;
    }
    if (i < n && token[i] == '.') {
        ++i;
        while (i < n && is_digit(token[i])) {
            if (!significant) {
                --lead;
                if (token[i] != '0') significant = true;
            }
            ++i;
            ++digits;
        }
    }
    if (digits == 0) return false;
    std::int64_t exponent = 0;
    if (i < n && (token[i] == 'e' || token[i] == 'E')) {
        ++i;
        bool exponent_negative = false;
        if (i < n && (token[i] == '+' || token[i] == '-')) exponent_negative = token[i++] == '-';
        if (i == n || !is_digit(token[i])) return false;
        while (i < n && is_digit(token[i])) {
            if (exponent < 100000000) exponent = exponent * 10 + (token[i] - '0');
            ++i;
        }
        if (exponent_negative) exponent = -exponent;
    }
    if (i != n) return false;
    const char* const first = token.data() + mantissa;
    const char* const last = token.data() + n;
    const std::from_chars_result got = std::from_chars(first, last, value);
    if (got.ec == std::errc::result_out_of_range) {
        if (significant && lead + exponent >= 0) return false;
        value = 0.0;
    } else if (got.ec != std::errc{} || got.ptr != last) {
        return false;
    }
    if (negative) value = -value;
    return true;
}

// Leading numbers of `text`, up to k_numbers; the rest of `p` is 0.0.
int read_numbers(std::string_view text, double* p) {
    int count = 0;
    std::size_t i = 0;
    while (count < k_numbers) {
        while (i < text.size() && is_separator(text[i])) ++i;
        if (i == text.size()) break;
        const std::size_t start = i;
        while (i < text.size() && !is_separator(text[i])) ++i;
        double value = 0.0;
        if (!read_token(text.substr(start, i - start), value)) break;
        p[count++] = value;
    }
    for (int k = count; k < k_numbers; ++k) p[k] = 0.0;
    return count;
}

int round_code(double value) {
    const double rounded = value < 0.0 ? std::ceil(value - 0.5) : std::floor(value + 0.5);
    double low = std::fmod(rounded, 65536.0);
    if (low < 0.0) low += 65536.0;
    const int bits = static_cast<int>(low);
    return bits >= 32768 ? bits - 65536 : bits;
}

// A record's code and the numbers its branch reads: a code line that does
// not hold exactly one number is code 0 with the code line's own numbers.
int decode(const Record& r, double* p, int& count) {
    count = read_numbers(r.code_line, p);
    if (count != 1) return 0;
    const int code = round_code(p[0]);
    count = read_numbers(r.parameter_line, p);
    return code;
}

// ---- Lines and records.

// The input's lines as the splitter reads them.
std::vector<Line> input_lines(std::string_view bytes) {
    std::vector<Line> lines;
    std::size_t begin = 0;
    std::uint64_t number = 0;
    while (begin < bytes.size()) {
        const std::size_t feed = bytes.find('\n', begin);
        if (feed == std::string_view::npos) {
            lines.push_back({bytes.substr(begin), ++number});
            break;
        }
        std::size_t stop = feed;
        if (stop > begin && bytes[stop - 1] == '\r') --stop;
        lines.push_back({bytes.substr(begin, stop - begin), ++number});
        begin = feed + 1;
    }
    return lines;
}

std::vector<Record> pair_lines(const std::vector<Line>& lines) {
    std::vector<Record> records;
    records.reserve(lines.size() / 2);
    for (std::size_t i = 0; i + 1 < lines.size(); i += 2) {
        records.push_back({lines[i].text, lines[i + 1].text, lines[i].number});
    }
    return records;
}

// A piece's lines: every one must end in CR LF, and there must be an even number.
std::optional<RoundTripProblem> piece_records(const RoundTripPiece& piece,
                                              std::vector<Record>& records) {
    std::vector<Line> lines;
    std::size_t begin = 0;
    std::uint64_t number = 0;
    const std::string_view bytes = piece.bytes;
    while (begin < bytes.size()) {
        const std::size_t feed = bytes.find('\n', begin);
        ++number;
        if (feed == std::string_view::npos) {
            return RoundTripProblem{piece.name, number, "the last line has no line end"};
        }
        if (feed == begin || bytes[feed - 1] != '\r') {
            return RoundTripProblem{piece.name, number, "line end is not CR LF"};
        }
        lines.push_back({bytes.substr(begin, feed - 1 - begin), number});
        begin = feed + 1;
    }
    if (lines.size() % 2 != 0) {
        return RoundTripProblem{piece.name, number, "the piece ends inside a record (odd number of lines)"};
    }
    records = pair_lines(lines);
    return std::nullopt;
}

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

std::string shown(const Record& r) {
    std::string out(1, '"');
    out.append(shown(r.code_line)).append("\" / \"").append(shown(r.parameter_line)).push_back('"');
    return out;
}

// Blank-separated fields of a generated line.
std::vector<std::string_view> fields(std::string_view line) {
    std::vector<std::string_view> out;
    std::size_t begin = 0;
    for (;;) {
        const std::size_t blank = line.find(' ', begin);
        out.push_back(line.substr(begin, blank - begin));
        if (blank == std::string_view::npos) break;
        begin = blank + 1;
    }
    return out;
}

bool number_field(std::string_view text, double& value) {
    return !text.empty() && read_token(text, value);
}

// A generated move line: "0 X Y Z FEED FLAG", all numbers.
bool move_line(std::string_view line, std::vector<std::string_view>& f, double xyz[3]) {
    f = fields(line);
    if (f.size() != 6 || f[0] != "0") return false;
    double ignored = 0.0;
    return number_field(f[1], xyz[0]) && number_field(f[2], xyz[1]) &&
           number_field(f[3], xyz[2]) && number_field(f[4], ignored) &&
           number_field(f[5], ignored);
}

// ---- The check's own state, kept from the records it has matched.

struct Tracker {
    std::array<double, 3> cur{0.0, 0.0, 0.0};
    // A coordinate read back from a generated number text (8 decimals only).
    std::array<bool, 3> rounded{false, false, false};
    bool drill_active = false;
    bool multi_axis = false;
    int restate_1014 = 0;
    std::string_view t1050, t1011, t1012, t1013, t1014, t1016, t1017, t1020, t1025;
};

struct State {
    std::size_t cursor = 0;    // next input record
    std::uint64_t copied = 0;  // input records matched so far
    Tracker tracker;
    // The state before the last trailer: the records dropped between the
    // last copied record and the split were dropped against it.
    Tracker closing;
};

class Checker {
public:
    Checker(std::string_view input_name, const std::vector<Record>& input,
            const RoundTripOptions& options)
        : input_name_(input_name), input_(input), options_(options) {}

    RoundTripResult run(const std::vector<RoundTripPiece>& pieces,
                        const std::vector<std::vector<Record>>& records);

private:
    bool coordinate_matches(const Tracker& t, int axis, double value) const {
        const double have = t.cur[static_cast<std::size_t>(axis)];
        if (std::isnan(have)) return true;  // filled by the header from the tool line
        double allowance = std::fabs(options_.tol);
        if (t.rounded[static_cast<std::size_t>(axis)]) {
            allowance += 1e-8 + 8.0 * std::numeric_limits<double>::epsilon() *
                                    std::max(std::fabs(have), std::fabs(value));
        }
        return std::fabs(value - have) < allowance;
    }

    bool repeats(const Tracker& t, double x, double y, double z) const {
        return coordinate_matches(t, 0, x) && coordinate_matches(t, 1, y) &&
               coordinate_matches(t, 2, z);
    }

    // A split may follow a dropped 1003 record as well as a copied one: the
    // readings in which the piece also dropped the input's records up to
    // such a 1003.
    void add_later_splits(const State& after, std::vector<State>& next) const {
        for (std::size_t c = after.cursor; c < input_.size() && droppable(input_[c], after.closing); ++c) {
            if (next.size() >= 4 * k_most_states) break;
            double p[k_numbers];
            int count = 0;
            if (decode(input_[c], p, count) == 1003) {
                State later = after;
                later.cursor = c + 1;
                next.push_back(later);
            }
        }
    }

    bool droppable(const Record& r, const Tracker& t) const {
        double p[k_numbers];
        int count = 0;
        switch (decode(r, p, count)) {
            case 1003: return true;
            case 0:
            case 1: return repeats(t, p[1], p[2], p[3]);
            case 2:
            case 3: return repeats(t, p[2], p[3], p[6]);
            default: return false;
        }
    }

    static void move_to(Tracker& t, double x, double y, double z) {
        t.cur = {x, y, z};
        t.rounded = {false, false, false};
    }

    // Follows a copied input record.
    static void follow(const Record& r, Tracker& t) {
        double p[k_numbers];
        int count = 0;
        switch (decode(r, p, count)) {
            case 0:
            case 1: move_to(t, p[1], p[2], p[3]); break;
            case 2:
            case 3: move_to(t, p[2], p[3], p[6]); break;
            case 11:
                t.multi_axis = true;
                move_to(t, p[0], p[1], p[2]);
                break;
            case 80: t.drill_active = false; break;
            case 81:
            case 100:
                t.drill_active = true;
                move_to(t, p[1], p[2], p[3]);
                break;
            case 1011:
                t.restate_1014 = 0;
                t.multi_axis = false;
                t.t1014 = t.t1016 = t.t1017 = t.t1020 = t.t1025 = {};
                t.t1011 = r.parameter_line;
                break;
            case 1013:
                t.restate_1014 = round_code(p[4]);
                t.t1013 = r.parameter_line;
                break;
            case 1012: t.t1012 = r.parameter_line; break;
            case 1014: t.t1014 = r.parameter_line; break;
            case 1016: t.t1016 = r.parameter_line; break;
            case 1017: t.t1017 = r.parameter_line; break;
            case 1020: t.t1020 = r.parameter_line; break;
            case 1025: t.t1025 = r.parameter_line; break;
            case 1050: t.t1050 = r.parameter_line; break;
            default: break;
        }
    }

    void fail(std::size_t piece, std::uint64_t line, std::string message) {
        const auto key = std::make_tuple(piece, line);
        if (!failure_ || key >= failure_key_) {
            failure_key_ = key;
            failure_ = RoundTripProblem{pieces_->at(piece).name, line, std::move(message)};
        }
    }

    void fail_input(std::size_t piece, std::uint64_t piece_line, std::uint64_t input_line,
                    std::string message) {
        const auto key = std::make_tuple(piece, piece_line);
        if (!failure_ || key >= failure_key_) {
            failure_key_ = key;
            failure_ = RoundTripProblem{std::string(input_name_), input_line, std::move(message)};
        }
    }

    // Matches piece record `r` as a copy of the next input record that is
    // not dropped; advances the state. False (with a failure noted) if not.
    bool match_copied(std::size_t piece, const Record& r, State& s) {
        std::size_t c = s.cursor;
        while (c < input_.size()) {
            const Record& in = input_[c];
            if (in.code_line == r.code_line && in.parameter_line == r.parameter_line) {
                double p[k_numbers];
                int count = 0;
                if (decode(in, p, count) == 1003) {
                    fail(piece, r.line, "a 1003 record of the input (line " +
                                            std::to_string(in.line) + ") was copied");
                    return false;
                }
                follow(in, s.tracker);
                s.cursor = c + 1;
                ++s.copied;
                return true;
            }
            if (!droppable(in, s.tracker)) {
                fail(piece, r.line,
                     "record " + shown(r) + " is not the next input record; input line " +
                         std::to_string(in.line) + " " + shown(in) +
                         " is missing and is not one that is dropped");
                return false;
            }
            ++c;
        }
        fail(piece, r.line, "record " + shown(r) + " is not a record of the input (at or after line " +
                                (s.cursor < input_.size() ? std::to_string(input_[s.cursor].line)
                                                          : std::string("end")) +
                                ")");
        return false;
    }

    bool expect_text(std::size_t piece, const std::vector<Record>& recs, std::size_t& pos,
                     std::string_view code, std::string_view text) {
        if (pos >= recs.size() || recs[pos].code_line != code || recs[pos].parameter_line != text) {
            const std::uint64_t line = pos < recs.size() ? recs[pos].line : 0;
            fail(piece, line, "header: expected the restated text " + std::string(code) + " \"" +
                                  shown(text) + "\"" +
                                  (pos < recs.size() ? ", found " + shown(recs[pos]) : std::string()));
            return false;
        }
        ++pos;
        return true;
    }

    // The readings of the header of piece `piece` (beyond the first): each
    // gives the state after it and where the body begins.
    void read_header(std::size_t piece, const std::vector<Record>& recs, const State& in,
                     std::vector<std::pair<State, std::size_t>>& out) {
        const Tracker& t = in.tracker;
        std::size_t pos = 0;
        if (!expect_text(piece, recs, pos, "1050", t.t1050) ||
            !expect_text(piece, recs, pos, "1011", t.t1011) ||
            !expect_text(piece, recs, pos, "1012", t.t1012) ||
            !expect_text(piece, recs, pos, "1013", t.t1013)) {
            return;
        }
        if (t.restate_1014 != 0 && !t.t1014.empty() && !expect_text(piece, recs, pos, "1014", t.t1014)) return;
        if (!t.t1016.empty() && !expect_text(piece, recs, pos, "1016", t.t1016)) return;
        if (!t.t1017.empty() && !expect_text(piece, recs, pos, "1017", t.t1017)) return;
        if (!t.t1020.empty() && !expect_text(piece, recs, pos, "1020", t.t1020)) return;
        if (!t.t1025.empty() && !expect_text(piece, recs, pos, "1025", t.t1025)) return;
        if (pos >= recs.size() || recs[pos].code_line != "1001") {
            fail(piece, pos < recs.size() ? recs[pos].line : 0,
                 "header: expected the 1001 tool change after the restated texts");
            return;
        }
        ++pos;
        State s = in;
        // Coordinates the header filled from the tool line are not known here.
        auto forget_unset = [&](Tracker& tr) {
            for (std::size_t axis = 0; axis < 3; ++axis) {
                if (std::fabs(tr.cur[axis] - k_unset) < std::fabs(options_.tol)) {
                    tr.cur[axis] = std::numeric_limits<double>::quiet_NaN();
                }
            }
        };
        if (t.drill_active) {
            if (pos >= recs.size() || recs[pos].code_line != "81") {
                fail(piece, pos < recs.size() ? recs[pos].line : 0,
                     "header: expected the restated drill cycle (81) in force");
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
        std::vector<std::string_view> rapid;
        double xyz[3];
        if (pos >= recs.size() || recs[pos].code_line != "0" ||
            !move_line(recs[pos].parameter_line, rapid, xyz) || rapid[4] != "-1.") {
            fail(piece, pos < recs.size() ? recs[pos].line : 0,
                 "header: expected the rapid move (code 0, feed -1.) to the restart point");
            return;
        }
        ++pos;
        s.tracker.cur = {xyz[0], xyz[1], xyz[2]};
        s.tracker.rounded = {true, true, true};
        // Without the move down, the next record is the body's.
        out.emplace_back(s, pos);
        std::vector<std::string_view> down;
        if (pos < recs.size() && recs[pos].code_line == "1" &&
            move_line(recs[pos].parameter_line, down, xyz) && down[1] == rapid[1] &&
            down[2] == rapid[2] && down[5] == rapid[5]) {
            s.tracker.cur[2] = xyz[2];
            out.emplace_back(s, pos + 1);
        }
    }

    // Whether records [pos, end) are a trailer for state `s`; sets the state after it.
    bool read_trailer(std::size_t piece, const std::vector<Record>& recs, std::size_t pos,
                      const State& s, State& after) {
        const std::size_t left = recs.size() - pos;
        const Record& end = recs.back();
        if (end.code_line != "1003") return false;
        const std::vector<std::string_view> home = fields(end.parameter_line);
        double value = 0.0;
        if (home.size() != 3 || !number_field(home[0], value) || !number_field(home[1], value) ||
            !number_field(home[2], value)) {
            fail(piece, end.line + 1, "trailer: the home line is not three numbers");
            return false;
        }
        after = s;
        after.closing = s.tracker;
        const Tracker& t = s.tracker;
        if (left == 1) return !t.drill_active;
        if (left != 2) return false;
        const Record& r = recs[pos];
        if (t.drill_active) return r.code_line == "80" && r.parameter_line.empty();
        if (t.multi_axis) return false;
        std::vector<std::string_view> f;
        double xyz[3];
        if (r.code_line != "0" || !move_line(r.parameter_line, f, xyz) || f[4] != "-2.") return false;
        // A retract goes straight up from where the tool is.
        Tracker probe = t;
        probe.rounded = {true, true, true};
        if (!coordinate_matches(probe, 0, xyz[0]) || !coordinate_matches(probe, 1, xyz[1])) return false;
        after.tracker.cur = {xyz[0], xyz[1], xyz[2]};
        after.tracker.rounded = {true, true, true};
        return true;
    }

    std::string_view input_name_;
    const std::vector<Record>& input_;
    RoundTripOptions options_;
    const std::vector<RoundTripPiece>* pieces_ = nullptr;
    std::optional<RoundTripProblem> failure_;
    std::tuple<std::size_t, std::uint64_t> failure_key_{0, 0};
};

bool same_state(const State& a, const State& b) {
    auto bits = [](double v) {
        std::uint64_t u = 0;
        std::memcpy(&u, &v, sizeof u);
        return u;
    };
    if (a.cursor != b.cursor) return false;
    for (std::size_t i = 0; i < 3; ++i) {
        if (bits(a.tracker.cur[i]) != bits(b.tracker.cur[i])) return false;
        if (a.tracker.rounded[i] != b.tracker.rounded[i]) return false;
    }
    return true;
}

RoundTripResult Checker::run(const std::vector<RoundTripPiece>& pieces,
                             const std::vector<std::vector<Record>>& records) {
    pieces_ = &pieces;
    RoundTripResult result;
    result.summary.input_records = input_.size();
    if (pieces.empty()) {
        result.problem = RoundTripProblem{std::string(input_name_), 0, "no pieces to check"};
        return result;
    }
    std::vector<State> states(1);
    for (std::size_t k = 0; k < pieces.size() && !states.empty(); ++k) {
        const std::vector<Record>& recs = records[k];
        std::vector<State> next;
        if (recs.empty()) {
            fail(k, 0, "the piece is empty: it has no 1003 record");
            states.clear();
            break;
        }
        if (recs.back().code_line != "1003") {
            fail(k, recs.back().line, "the piece does not end with a 1003 record and its home line");
            states.clear();
            break;
        }
        for (const State& start : states) {
            std::vector<std::pair<State, std::size_t>> readings;
            if (k == 0) {
                readings.emplace_back(start, 0);
            } else {
                read_header(k, recs, start, readings);
            }
            for (auto& [state, body] : readings) {
                std::size_t pos = body;
                State s = state;
                bool fits = false;
                while (pos < recs.size()) {
                    if (recs.size() - pos <= 2) {
                        State after;
                        if (read_trailer(k, recs, pos, s, after)) {
                            next.push_back(after);
                            fits = true;
                            if (k + 1 < pieces.size()) add_later_splits(after, next);
                        }
                    }
                    if (pos + 1 == recs.size()) break;
                    if (!match_copied(k, recs[pos], s)) break;
                    ++pos;
                }
                if (!fits && pos + 1 == recs.size()) {
                    const Tracker& t = s.tracker;
                    const std::size_t from = recs.size() >= 2 ? recs.size() - 2 : 0;
                    fail(k, recs[std::max(from, body)].line,
                         t.drill_active ? "trailer: a drill cycle is in force, so the piece must end "
                                          "with an 80 record and an empty line, then the 1003 record"
                         : t.multi_axis ? "trailer: in multi-axis mode the piece must end with the 1003 "
                                          "record alone"
                                        : "trailer: expected at most a retract (code 0, feed -2.) at the "
                                          "current X and Y before the 1003 record");
                }
            }
        }
        std::vector<State> unique;
        for (State& s : next) {
            if (unique.size() < k_most_states &&
                std::none_of(unique.begin(), unique.end(),
                             [&](const State& u) { return same_state(u, s); })) {
                unique.push_back(std::move(s));
            }
        }
        states = std::move(unique);
    }
    for (const State& s : states) {
        std::size_t c = s.cursor;
        while (c < input_.size() && droppable(input_[c], s.closing)) ++c;
        if (c == input_.size() || options_.allow_unfinished) {
            result.summary.copied_records = s.copied;
            result.summary.dropped_records = c - s.copied;
            result.summary.unread_records = input_.size() - c;
            result.problem.reset();
            return result;
        }
        fail_input(pieces.size(), std::numeric_limits<std::uint64_t>::max(), input_[c].line,
                   "input record " + shown(input_[c]) +
                       " is in no piece and is not one that is dropped");
    }
    result.problem = failure_ ? failure_
                              : RoundTripProblem{std::string(input_name_), 0,
                                                 "no reading of the pieces matches the input"};
    return result;
}

}  // namespace

RoundTripResult check_round_trip(std::string_view input_name, std::string_view input,
                                 const std::vector<RoundTripPiece>& pieces,
                                 const RoundTripOptions& options) {
    const std::vector<Record> input_records = pair_lines(input_lines(input));
    std::vector<std::vector<Record>> records(pieces.size());
    for (std::size_t k = 0; k < pieces.size(); ++k) {
        if (auto problem = piece_records(pieces[k], records[k])) {
            RoundTripResult result;
            result.summary.input_records = input_records.size();
            result.problem = std::move(problem);
            return result;
        }
    }
    Checker checker(input_name, input_records, options);
    return checker.run(pieces, records);
}

namespace {

bool read_whole(const std::string& path, std::string& bytes) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0 || (info.st_mode & S_IFMT) != S_IFREG) return false;
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

}  // namespace

RoundTripResult check_round_trip_files(const std::string& input_path,
                                       const std::vector<std::string>& piece_paths,
                                       const RoundTripOptions& options) {
    RoundTripResult result;
    std::string input;
    if (!read_whole(input_path, input)) {
        result.problem = RoundTripProblem{input_path, 0, "cannot read the file"};
        return result;
    }
    std::vector<std::string> contents(piece_paths.size());
    std::vector<RoundTripPiece> pieces;
    for (std::size_t k = 0; k < piece_paths.size(); ++k) {
        if (!read_whole(piece_paths[k], contents[k])) {
            result.problem = RoundTripProblem{piece_paths[k], 0, "cannot read the file"};
            return result;
        }
        pieces.push_back({piece_paths[k], contents[k]});
    }
    return check_round_trip(input_path, input, pieces, options);
}

std::vector<std::string> find_pieces(const std::string& input_path) {
    const std::size_t slash = input_path.find_last_of('/');
    const std::size_t name = slash == std::string::npos ? 0 : slash + 1;
    const std::size_t dot = input_path.find_last_of('.');
    const std::size_t stem_end = dot != std::string::npos && dot >= name ? dot : input_path.size();
    const std::string stem = input_path.substr(0, stem_end);
    std::vector<std::string> pieces;
    for (unsigned long n = 1;; ++n) {
        std::string path = stem + std::to_string(n) + ".TQX";
        struct stat info {};
        if (stat(path.c_str(), &info) != 0) break;
        pieces.push_back(std::move(path));
    }
    return pieces;
}

std::string describe(const RoundTripProblem& problem) {
    if (problem.line == 0) return problem.file + ": " + problem.message;
    return problem.file + ":" + std::to_string(problem.line) + ": " + problem.message;
}
