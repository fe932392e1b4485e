#include "host/inspect/verify_pieces.h"

#include <charconv>
#include <cmath>
#include <deque>

#include "host/inspect/roundtrip.h"
#include "host/inspect/toolpath_records.h"
#include "shell/host_services.h"

namespace {

constexpr double k_unset = 1.0e38;
constexpr std::int16_t k_required_texts[] = {1050, 1011, 1012, 1013};
constexpr std::int16_t k_optional_texts[] = {1014, 1016, 1017, 1020, 1025};

struct Record {
    std::string code_line;
    std::string parameter_line;
    std::uint64_t line = 0;  // of the code line
    RecordValues values;
};

// Reads a piece record by record.
class PieceReader {
public:
    explicit PieceReader(const std::string& path) : input_(fopen_input(path.c_str())) {}
    ~PieceReader() { fclose_input(input_); }
    PieceReader(const PieceReader&) = delete;
    PieceReader& operator=(const PieceReader&) = delete;

    bool opened() const { return input_ != nullptr; }
    // False at the end; `dangling` is then set when a code line had no parameter line.
    bool next(Record& r) {
        HostText code{};
        HostText parameters{};
        if (freadln(input_, &code) == 0) return false;
        ++line_;
        r.code_line.assign(code.data, code.size);
        r.line = line_;
        if (freadln(input_, &parameters) == 0) {
            dangling = true;
            return false;
        }
        ++line_;
        r.parameter_line.assign(parameters.data, parameters.size);
        r.values = read_record(r.code_line, r.parameter_line);
        return true;
    }
    bool dangling = false;
    std::uint64_t line() const { return line_; }

private:
    HostInput* input_;
    std::uint64_t line_ = 0;
};

// What the pieces have brought about so far, through their copied records.
struct Motion {
    Point3 at{};
    bool drill = false;
    bool multi_axis = false;
};

void follow(const RecordValues& r, Motion& m) {
    Point3 end{};
    if (record_end_point(r, end)) m.at = end;
    switch (r.code) {
        case k_multi_axis: m.multi_axis = true; break;
        case k_text_1011: m.multi_axis = false; break;
        case k_drill:
        case k_drill_unkept: m.drill = true; break;
        case k_drill_end: m.drill = false; break;
        default: break;
    }
}

// A value as the splitter writes it: eight decimals at most.
double as_written(double value) {
    char text[400];
    const std::to_chars_result end =
        std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 8);
    if (end.ec != std::errc{}) return value;
    double back = value;
    std::from_chars(text, end.ptr, back);
    return back;
}

bool same_coordinate(double restart, double stop, double tol) {
    if (std::fabs(stop - k_unset) < std::fabs(tol)) return true;  // filled from the tool line
    return std::fabs(restart - stop) < std::fabs(tol) || restart == as_written(stop) ||
           restart == stop;
}

std::string point_text(const Point3& p) {
    auto number = [](double v) {
        char text[64];
        const std::to_chars_result end = std::to_chars(text, text + sizeof text, v);
        return std::string(text, end.ptr);
    };
    return "X " + number(p.x) + " Y " + number(p.y) + " Z " + number(p.z);
}

std::string file_name(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Where a piece may have stopped: with or without its last record taken as
// part of its trailer.
struct Ending {
    Motion motion;
    // The reading that takes a retract-like last record as copied: then the
    // header has no move down after its rapid (a move down there belongs to
    // the retract's reading).
    bool without_move_down = false;
};

class StandAloneCheck {
public:
    explicit StandAloneCheck(double tol) : tol_(tol) {}

    std::optional<VerifyProblem> piece(const std::string& path, bool first) {
        path_ = path;
        PieceReader reader(path);
        if (!reader.opened()) return problem(0, "cannot read the piece");
        std::deque<Record> ahead;
        Record r;
        // The header is settled from the first records.
        while (ahead.size() < 16 && reader.next(r)) ahead.push_back(r);
        Motion motion = endings_.empty() ? Motion{} : endings_.front().motion;
        std::size_t body = 0;
        if (!first) {
            if (auto found = header(ahead, motion, body)) return found;
        }
        std::uint64_t end_line = 0;  // of an end record seen, until the next record
        std::uint64_t last_line = 0;
        std::int16_t last_code = -1;
        Motion before_last = motion;
        RecordValues last_values;
        std::uint64_t records = 0;
        auto take = [&](const Record& rec) -> std::optional<VerifyProblem> {
            ++records;
            if (end_line != 0) {
                return problem(end_line, "an end record (1003) before the end of the piece: a "
                                         "machine would stop there");
            }
            if (rec.values.code == k_end) {
                end_line = rec.line;
            } else {
                before_last = motion;
                follow(rec.values, motion);
                last_values = rec.values;
            }
            last_code = rec.values.code;
            last_line = rec.line;
            return std::nullopt;
        };
        for (std::size_t i = 0; i < ahead.size(); ++i) {
            if (i < body) {
                ++records;
                last_code = ahead[i].values.code;
                last_line = ahead[i].line;
                continue;
            }
            if (auto found = take(ahead[i])) return found;
        }
        while (reader.next(r)) {
            if (auto found = take(r)) return found;
        }
        if (reader.dangling) return problem(reader.line(), "a code line without its parameter line");
        if (records == 0) return problem(0, "the piece is empty: it has no end record (1003)");
        if (last_code != k_end) {
            return problem(last_line, "the piece does not end with an end record (1003)");
        }
        // Where this piece may have stopped, for the next piece's header:
        // first with its last record taken as the trailer's, then as copied.
        endings_.clear();
        const bool last_is_body = records > body + 1;
        if (last_is_body && last_values.code == k_drill_end && before_last.drill) {
            endings_.push_back({before_last});
        }
        const bool retract = last_is_body && last_values.code == k_rapid && last_values.p[4] == -2.0 &&
                             !before_last.drill && !before_last.multi_axis &&
                             same_coordinate(last_values.p[1], before_last.at.x, tol_) &&
                             same_coordinate(last_values.p[2], before_last.at.y, tol_);
        if (retract) endings_.push_back({before_last});
        endings_.push_back({motion, retract});
        previous_ = path;
        return std::nullopt;
    }

private:
    std::optional<VerifyProblem> problem(std::uint64_t line, std::string message) const {
        return VerifyProblem{path_, line, std::move(message)};
    }

    // Checks the header of a piece after the first; `body` becomes the index
    // of its first copied record and `motion` the state after the header.
    std::optional<VerifyProblem> header(const std::deque<Record>& recs, Motion& motion,
                                        std::size_t& body) {
        std::size_t pos = 0;
        auto code_at = [&](std::size_t i) { return i < recs.size() ? recs[i].values.code : -1; };
        auto line_at = [&](std::size_t i) { return i < recs.size() ? recs[i].line : 0; };
        for (const std::int16_t text : k_required_texts) {
            if (code_at(pos) != text) {
                return problem(line_at(pos), "the piece does not start with the restated texts: "
                                             "expected the " + std::to_string(text) + " record" +
                                                 found_text(recs, pos));
            }
            ++pos;
        }
        for (const std::int16_t text : k_optional_texts) {
            if (code_at(pos) == text) ++pos;
        }
        if (code_at(pos) != k_tool_change) {
            return problem(line_at(pos), "expected the restated tool change (1001) after the "
                                         "restated texts, before the first move" +
                                             found_text(recs, pos));
        }
        ++pos;
        // The restart moves: they must end where the previous piece stopped,
        // on one reading of how that piece ended.
        const std::string before = file_name(previous_);
        for (const Ending& ending : endings_) {
            const Motion& m = ending.motion;
            if (m.multi_axis) {
                motion = m;
                body = pos;
                return std::nullopt;
            }
            if (m.drill) {
                Point3 at{};
                if (code_at(pos) == k_drill && record_end_point(recs[pos].values, at) && meets(at, m.at)) {
                    motion = m;
                    body = pos + 1;
                    return std::nullopt;
                }
                continue;
            }
            if (code_at(pos) != k_rapid || recs[pos].values.p[4] != -1.0) continue;
            Point3 rapid{};
            record_end_point(recs[pos].values, rapid);
            if (!same_coordinate(rapid.x, m.at.x, tol_) || !same_coordinate(rapid.y, m.at.y, tol_)) continue;
            Point3 next{};
            const bool down_follows = code_at(pos + 1) == k_linear &&
                                      record_end_point(recs[pos + 1].values, next) &&
                                      next.x == rapid.x && next.y == rapid.y;
            if (ending.without_move_down && down_follows) continue;
            if (same_coordinate(rapid.z, m.at.z, tol_)) {
                motion = m;
                motion.at = rapid;
                body = pos + 1;
                return std::nullopt;
            }
            Point3 down{};
            if (code_at(pos + 1) == k_linear && record_end_point(recs[pos + 1].values, down) &&
                down.x == rapid.x && down.y == rapid.y && same_coordinate(down.z, m.at.z, tol_)) {
                motion = m;
                motion.at = down;
                body = pos + 2;
                return std::nullopt;
            }
        }
        const Motion& expected = endings_.front().motion;
        if (expected.drill) {
            return problem(line_at(pos), "expected the restated drill cycle (81) at " +
                                             point_text(expected.at) + ", where " + before +
                                             " stopped" + found_text(recs, pos));
        }
        if (code_at(pos) != k_rapid) {
            return problem(line_at(pos), "no restart move back to " + point_text(expected.at) +
                                             ", where " + before + " stopped" + found_text(recs, pos));
        }
        Point3 end{};
        record_end_point(recs[pos].values, end);
        if (code_at(pos + 1) == k_linear && pos + 1 < recs.size()) {
            Point3 down{};
            record_end_point(recs[pos + 1].values, down);
            if (down.x == end.x && down.y == end.y) end = down;
        }
        return problem(line_at(pos), "the restart moves end at " + point_text(end) + ", but " +
                                         before + " stopped at " + point_text(expected.at));
    }

    bool meets(const Point3& restart, const Point3& stop) const {
        return same_coordinate(restart.x, stop.x, tol_) && same_coordinate(restart.y, stop.y, tol_) &&
               same_coordinate(restart.z, stop.z, tol_);
    }

    static std::string found_text(const std::deque<Record>& recs, std::size_t pos) {
        if (pos >= recs.size()) return ", found the end of the piece";
        return ", found code line \"" + recs[pos].code_line.substr(0, 40) + "\"";
    }

    double tol_;
    std::string path_;
    std::string previous_;
    std::vector<Ending> endings_;
};

}  // namespace

std::optional<VerifyProblem> check_pieces_stand_alone(const std::vector<std::string>& pieces,
                                                      double tol) {
    if (pieces.empty()) return VerifyProblem{"", 0, "no pieces to check"};
    StandAloneCheck check(tol);
    for (std::size_t k = 0; k < pieces.size(); ++k) {
        if (auto found = check.piece(pieces[k], k == 0)) return found;
    }
    return std::nullopt;
}

VerifyResult verify_split(const std::string& input, const std::vector<std::string>& pieces,
                          double tol, bool unfinished) {
    VerifyResult result;
    if (pieces.empty()) {
        result.problem = VerifyProblem{input, 0, "no pieces found beside the input"};
        return result;
    }
    const std::optional<VerifyProblem> alone = check_pieces_stand_alone(pieces, tol);
    RoundTripOptions options;
    options.tol = tol;
    options.allow_unfinished = unfinished;
    const RoundTripResult trip = check_round_trip_files(input, pieces, options);
    result.copied_records = trip.summary.copied_records;
    result.dropped_records = trip.summary.dropped_records;
    // The first problem in piece order; the input's own problems come last.
    auto rank = [&](const std::string& file) {
        for (std::size_t k = 0; k < pieces.size(); ++k) {
            if (pieces[k] == file) return k;
        }
        return pieces.size();
    };
    std::optional<VerifyProblem> other;
    if (!trip.ok()) other = VerifyProblem{trip.problem->file, trip.problem->line, trip.problem->message};
    if (alone && other) {
        const auto a = std::make_pair(rank(alone->file), alone->line);
        const auto b = std::make_pair(rank(other->file), other->line);
        result.problem = b < a ? other : alone;
    } else {
        result.problem = alone ? alone : other;
    }
    return result;
}

std::string describe(const VerifyProblem& problem) {
    if (problem.line == 0) return problem.file + ": " + problem.message;
    return problem.file + ":" + std::to_string(problem.line) + ": " + problem.message;
}
