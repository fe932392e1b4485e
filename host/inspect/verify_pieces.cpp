#include "inspect/verify_pieces.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>

#include "inspect/generated_records.h"
#include "inspect/record_reader.h"
#include "inspect/roundtrip.h"
#include "common/path_text.h"

namespace {

// The records at the start of a piece its header is settled from.
constexpr std::size_t k_header_records = 16;
// How often (in records read) the progress is told.
constexpr std::uint64_t k_progress_records = 1 << 14;

// What the pieces have brought about so far, through their copied records.
struct Motion {
    Point3 at{};
    bool drill = false;
    bool multi_axis = false;
    // The position is a drill point (81 or 100) that no move has left since.
    bool at_hole = false;
};

void follow(const RecordValues& r, Motion& m) {
    Point3 end{};
    if (record_end_point(r, end)) m.at = end;
    m.multi_axis = multi_axis_after(r.code, m.multi_axis);
    m.drill = drill_cycle_after(r.code, m.drill);
    if (r.code == k_code_drill || r.code == k_code_drill_unkept) {
        m.at_hole = true;
    } else if (is_motion_code(r.code)) {
        m.at_hole = false;
    }
}

// A value as the splitter writes it: eight decimals at most.
double as_written(double value) {
    char text[400];
    const std::to_chars_result end =
        std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, k_written_decimals);
    if (end.ec != std::errc{}) return value;
    double back = value;
    std::from_chars(text, end.ptr, back);
    return back;
}

bool same_coordinate(double restart, double stop, double tol) {
    if (is_unset(stop, tol)) return true;  // filled from the tool line
    return std::fabs(restart - stop) < std::fabs(tol) || restart == as_written(stop) ||
           restart == stop;
}

std::string point_text(const Point3& p) {
    auto number = [](double v) {
        if (v == k_unset) return std::string("unknown");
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

// The first records of a piece, where its header stands.
class PieceHead {
public:
    explicit PieceHead(std::vector<TextRecord>& records) : records_(records) {}
    const TextRecord* at(std::size_t i) const { return i < records_.size() ? &records_[i] : nullptr; }
    std::int16_t code(std::size_t i) const { return i < records_.size() ? records_[i].values.code : -1; }
    std::uint64_t line(std::size_t i) const { return i < records_.size() ? records_[i].line : 0; }
    std::string found(std::size_t i) const {
        if (i >= records_.size()) return ", found the end of the piece";
        return ", found code line \"" + records_[i].code_line.substr(0, 40) + "\"";
    }

private:
    const std::vector<TextRecord>& records_;
};

// The records of a piece after its header, followed one at a time.
struct PieceBody {
    Motion motion;
    Motion before_last;
    std::uint64_t records = 0;
    std::uint64_t end_line = 0;  // of an end record seen, until the next record
    std::uint64_t last_line = 0;
    std::int16_t last_code = -1;
    TextRecord last;  // the last record that is not an end record
};

class StandAloneCheck {
public:
    StandAloneCheck(double tol, bool tool_change_starts, bool restart, bool restart_multi_axis)
        : tol_(tol),
          tool_change_starts_(tool_change_starts),
          restart_(restart),
          restart_multi_axis_(restart_multi_axis) {}

    // Checks the piece at `path`; `done` counts the bytes read.
    std::optional<SplitProblem> piece(const std::string& path, bool first, std::uint64_t& done,
                                      const std::function<void(std::uint64_t)>& tell) {
        path_ = path;
        RecordReader reader;
        if (!reader.open_file(path)) return problem(0, "cannot read the piece");
        const std::uint64_t done_before = done;
        std::vector<TextRecord> head(k_header_records);
        std::size_t head_size = 0;
        while (head_size < head.size() && reader.next(head[head_size])) ++head_size;
        head.resize(head_size);
        PieceBody walk;
        walk.motion = endings_.empty() ? Motion{} : endings_.front().motion;
        std::size_t body = 0;
        if (!first) {
            if (auto found = header(PieceHead(head), walk.motion, body)) return found;
        } else if (restart_) {
            // A restart program begins where the input left the mode, and
            // the texts its header restates are the input's before it, not
            // records there: its 1011 ends no multi-axis stretch. Where the
            // tool stands there, the pieces show only from the first move
            // on (the header's, or the input's after a restart that begins
            // at its tool change): until then the next header may come back
            // to any place.
            walk.motion.multi_axis = restart_multi_axis_;
            walk.motion.at = {k_unset, k_unset, k_unset};
            std::size_t texts = 0;
            if (!restated_texts(PieceHead(head), texts)) body = texts;
        }
        walk.before_last = walk.motion;
        for (std::size_t i = 0; i < head.size(); ++i) {
            if (i < body) {
                ++walk.records;
                walk.last_code = head[i].values.code;
                walk.last_line = head[i].line;
                continue;
            }
            if (auto found = take(head[i], walk)) return found;
        }
        TextRecord r;
        while (reader.next(r)) {
            if (auto found = take(r, walk)) return found;
            if (walk.records % k_progress_records == 0) tell(done_before + reader.bytes_read());
        }
        done = done_before + reader.bytes_read();
        if (reader.fault() == ReadFault::read_error) return problem(0, "cannot read the piece");
        if (reader.dangling()) return problem(reader.lines(), "a code line without its parameter line");
        if (walk.records == 0) return problem(0, "the piece is empty: it has no end record (1003)");
        if (walk.last_code != k_code_end) {
            return problem(walk.last_line, "the piece does not end with an end record (1003)");
        }
        settle_endings(walk, walk.records > body + 1);
        previous_ = path;
        return std::nullopt;
    }

private:
    std::optional<SplitProblem> problem(std::uint64_t line, std::string message) const {
        return SplitProblem{path_, line, std::move(message)};
    }

    // Follows one record of the body.
    std::optional<SplitProblem> take(TextRecord& r, PieceBody& walk) const {
        ++walk.records;
        if (walk.end_line != 0) {
            return problem(walk.end_line, "an end record (1003) before the end of the piece: a "
                                          "machine would stop there");
        }
        walk.last_code = r.values.code;
        walk.last_line = r.line;
        if (r.values.code == k_code_end) {
            walk.end_line = r.line;
        } else {
            walk.before_last = walk.motion;
            follow(r.values, walk.motion);
            std::swap(walk.last, r);
        }
        return std::nullopt;
    }

    // Where this piece may have stopped, for the next piece's header: first
    // with its last record taken as the trailer's, then as copied.
    void settle_endings(const PieceBody& walk, bool last_is_body) {
        endings_.clear();
        const TextRecord& last = walk.last;
        const Motion& before = walk.before_last;
        if (last_is_body && last.values.code == k_code_drill_end && before.drill) {
            endings_.push_back({before});
        }
        GeneratedMove retract_move;
        const bool retract = last_is_body && is_retract(last.code_line, last.parameter_line, retract_move) &&
                             !before.drill && !before.multi_axis &&
                             same_coordinate(retract_move.at.x, before.at.x, tol_) &&
                             same_coordinate(retract_move.at.y, before.at.y, tol_);
        if (retract) endings_.push_back({before});
        endings_.push_back({walk.motion, retract});
    }

    // ---- The header of a piece after the first, in its steps. Each sets
    // `body` to the index of the piece's first copied record and `motion`
    // to the state after the header.

    std::optional<SplitProblem> header(const PieceHead& recs, Motion& motion, std::size_t& body) const {
        std::size_t pos = 0;
        if (auto found = restated_texts(recs, pos)) return found;
        const std::size_t after_texts = pos;
        std::optional<SplitProblem> found = restated_tool_change(recs, pos);
        if (!found) {
            // The restart moves: they must end where the previous piece
            // stopped, on one reading of how that piece ended.
            for (const Ending& ending : endings_) {
                if (comes_back(recs, pos, ending, motion, body)) return std::nullopt;
            }
            found = restart_mismatch(recs, pos);
        }
        // A piece cut before a tool change begins with it, copied: the new
        // tool's own moves follow, and the drill cycle ended with the piece before.
        if (tool_change_starts_ && is_tool_change_code(recs.code(after_texts))) {
            motion = endings_.empty() ? Motion{} : endings_.front().motion;
            motion.drill = false;
            body = after_texts;
            return std::nullopt;
        }
        return found;
    }

    std::optional<SplitProblem> restated_texts(const PieceHead& recs, std::size_t& pos) const {
        for (const std::int16_t text : k_header_texts) {
            if (recs.code(pos) != text) {
                return problem(recs.line(pos), "the piece does not start with the restated texts: "
                                               "expected the " + std::to_string(text) + " record" +
                                                   recs.found(pos));
            }
            ++pos;
        }
        for (const std::int16_t text : k_header_optional_texts) {
            if (recs.code(pos) == text) ++pos;
        }
        return std::nullopt;
    }

    std::optional<SplitProblem> restated_tool_change(const PieceHead& recs, std::size_t& pos) const {
        if (recs.code(pos) != k_code_tool_change) {
            return problem(recs.line(pos), "expected the restated tool change (1001) after the "
                                           "restated texts, before the first move" +
                                               recs.found(pos));
        }
        ++pos;
        return std::nullopt;
    }

    // Whether the moves from `pos` come back to where the previous piece
    // stopped on `ending`'s reading.
    bool comes_back(const PieceHead& recs, std::size_t pos, const Ending& ending, Motion& motion,
                    std::size_t& body) const {
        const Motion& m = ending.motion;
        // A drill cycle in force is restated in the multi-axis mode too.
        if (m.drill) {
            Point3 at{};
            if (recs.code(pos) == k_code_drill && record_end_point(recs.at(pos)->values, at) &&
                meets(at, m.at)) {
                motion = m;
                body = pos + 1;
                return true;
            }
            return false;
        }
        if (m.multi_axis) {
            // Nothing to come back with.
            motion = m;
            body = pos;
            return true;
        }
        GeneratedMove rapid;
        const TextRecord* const r = recs.at(pos);
        if (r == nullptr || !is_restart_rapid(r->code_line, r->parameter_line, rapid)) return false;
        if (!same_coordinate(rapid.at.x, m.at.x, tol_) || !same_coordinate(rapid.at.y, m.at.y, tol_)) {
            return false;
        }
        GeneratedMove down;
        const TextRecord* const d = recs.at(pos + 1);
        const bool down_follows = d != nullptr && is_move_down(rapid, d->code_line, d->parameter_line, down);
        if (ending.without_move_down && down_follows) return false;
        if (m.at_hole) {
            // Stopped at the last hole of a drill cycle that has ended, with
            // no retract (the tool stood at the clearance): the header comes
            // back at that height and moves no further down, which would go
            // into the hole. After a retract, the reading that takes it as
            // copied settles the header.
            if (down_follows || !same_coordinate(rapid.at.z, m.at.z, tol_)) return false;
            motion = m;
            motion.at = rapid.at;
            body = pos + 1;
            return true;
        }
        if (same_coordinate(rapid.at.z, m.at.z, tol_)) {
            motion = m;
            motion.at = rapid.at;
            body = pos + 1;
            return true;
        }
        if (down_follows && same_coordinate(down.at.z, m.at.z, tol_)) {
            motion = m;
            motion.at = down.at;
            body = pos + 2;
            return true;
        }
        return false;
    }

    // What the moves from `pos` do instead of coming back.
    SplitProblem restart_mismatch(const PieceHead& recs, std::size_t pos) const {
        const std::string before = file_name(previous_);
        const Motion& expected = endings_.front().motion;
        Point3 end{};
        Point3 down{};
        const bool moves_down = recs.code(pos) == k_code_rapid && recs.code(pos + 1) == k_code_linear &&
                                record_end_point(recs.at(pos)->values, end) &&
                                record_end_point(recs.at(pos + 1)->values, down) && down.x == end.x &&
                                down.y == end.y;
        // A move down into the last hole of a drill cycle that has ended, on
        // any reading of where the piece before stopped.
        for (const Ending& ending : endings_) {
            const Motion& m = ending.motion;
            if (!moves_down || !m.at_hole || m.drill || m.multi_axis) continue;
            if (!same_coordinate(down.x, m.at.x, tol_) || !same_coordinate(down.y, m.at.y, tol_)) continue;
            return *problem(recs.line(pos + 1), "the restart moves go back down into the last hole of a drill "
                                                "cycle, at " + point_text(down) + ", where " + before +
                                                    " stopped after the cycle's end (80): there the header "
                                                    "stays at the height of its rapid");
        }
        if (expected.drill) {
            return *problem(recs.line(pos), "expected the restated drill cycle (81) at " +
                                                point_text(expected.at) + ", where " + before +
                                                " stopped" + recs.found(pos));
        }
        if (recs.code(pos) != k_code_rapid) {
            return *problem(recs.line(pos), "no restart move back to " + point_text(expected.at) +
                                                ", where " + before + " stopped" + recs.found(pos));
        }
        record_end_point(recs.at(pos)->values, end);
        if (moves_down) end = down;
        return *problem(recs.line(pos), "the restart moves end at " + point_text(end) + ", but " +
                                            before + " stopped at " + point_text(expected.at));
    }

    bool meets(const Point3& restart, const Point3& stop) const {
        return same_coordinate(restart.x, stop.x, tol_) && same_coordinate(restart.y, stop.y, tol_) &&
               same_coordinate(restart.z, stop.z, tol_);
    }

    double tol_;
    bool tool_change_starts_;
    bool restart_;
    bool restart_multi_axis_;
    std::string path_;
    std::string previous_;
    std::vector<Ending> endings_;
};

std::uint64_t total_size(const std::vector<std::string>& paths) {
    std::uint64_t total = 0;
    for (const std::string& path : paths) {
        std::error_code error;
        const std::uintmax_t size = std::filesystem::file_size(filesystem_path(path), error);
        if (!error) total += static_cast<std::uint64_t>(size);
    }
    return total;
}

}  // namespace

std::optional<SplitProblem> check_pieces_stand_alone(const std::vector<std::string>& pieces,
                                                     double tol, const VerifyProgress& progress,
                                                     const SplitModes& modes, bool restart_multi_axis) {
    if (pieces.empty()) return SplitProblem{"", 0, "no pieces to check"};
    const std::uint64_t total = progress ? total_size(pieces) : 0;
    auto tell = [&](std::uint64_t done) {
        if (progress) progress("checking the pieces", done, total);
    };
    StandAloneCheck check(tol, modes.tool_change_starts, modes.from_line != 0, restart_multi_axis);
    std::uint64_t done = 0;
    for (std::size_t k = 0; k < pieces.size(); ++k) {
        if (auto found = check.piece(pieces[k], k == 0, done, tell)) return found;
        tell(done);
    }
    return std::nullopt;
}

bool may_be_by_tool_start(const SplitProblem& problem, const std::vector<std::string>& pieces) {
    const auto piece = std::find(pieces.begin(), pieces.end(), problem.file);
    if (piece == pieces.end() || piece == pieces.begin() || problem.line == 0) return false;
    RecordReader reader;
    if (!reader.open_file(problem.file)) return false;
    TextRecord r;
    bool read = reader.next(r);
    for (const std::int16_t text : k_header_texts) {
        if (!read || r.values.code != text) return false;
        read = reader.next(r);
    }
    for (const std::int16_t text : k_header_optional_texts) {
        if (read && r.values.code == text) read = reader.next(r);
    }
    // The problem is in the tool change or in the two records after it.
    return read && is_tool_change_code(r.values.code) && problem.line >= r.line && problem.line <= r.line + 5;
}

VerifyResult verify_split(const std::string& input, const std::vector<std::string>& pieces,
                          double tol, bool unfinished, const VerifyProgress& progress,
                          const SplitModes& modes) {
    VerifyResult result;
    if (pieces.empty()) {
        result.problem = SplitProblem{input, 0, "no pieces found beside the input"};
        return result;
    }
    RoundTripOptions options;
    options.tol = tol;
    options.allow_unfinished = unfinished;
    options.tool_change_starts = modes.tool_change_starts;
    options.cut_at_rapids = modes.cut_at_rapids;
    options.from_line = modes.from_line;
    options.whole_drill_cycles = modes.whole_drill_cycles;
    if (progress) {
        options.progress = [&](std::uint64_t done, std::uint64_t total) {
            progress("checking the records", done, total);
        };
    }
    const RoundTripResult trip = check_round_trip_files(input, pieces, options);
    const std::optional<SplitProblem> alone =
        check_pieces_stand_alone(pieces, tol, progress, modes, trip.summary.restart_multi_axis);
    result.copied_records = trip.summary.copied_records;
    result.dropped_records = trip.summary.dropped_records;
    result.input = trip.summary.input;
    // The first problem in piece order; the input's own problems come last.
    auto rank = [&](const std::string& file) {
        for (std::size_t k = 0; k < pieces.size(); ++k) {
            if (pieces[k] == file) return k;
        }
        return pieces.size();
    };
    const std::optional<SplitProblem>& other = trip.problem;
    bool from_trip = false;
    if (alone && other) {
        const auto a = std::make_pair(rank(alone->file), alone->line);
        const auto b = std::make_pair(rank(other->file), other->line);
        from_trip = b < a;
    } else {
        from_trip = !alone;
    }
    result.problem = from_trip ? other : alone;
    // Pieces cut right after rapids fail the check without --cut-at-rapids
    // at the first such cut: say so when they check as such.
    if (result.problem && from_trip && trip.cut_after_rapid && !modes.cut_at_rapids) {
        SplitModes at_rapids = modes;
        at_rapids.cut_at_rapids = true;
        if (verify_split(input, pieces, tol, unfinished, progress, at_rapids).ok()) {
            result.problem->message += k_cut_at_rapids_hint;
        }
    }
    // Pieces cut before every tool change fail the plain check where one
    // begins: say so when they check as such.
    if (result.problem && !modes.tool_change_starts && may_be_by_tool_start(*result.problem, pieces)) {
        SplitModes by_tool = modes;
        by_tool.tool_change_starts = true;
        if (verify_split(input, pieces, tol, unfinished, progress, by_tool).ok()) {
            result.problem->message += k_by_tool_hint;
        }
    }
    return result;
}
