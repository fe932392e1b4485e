// The table of a split, built by watching the pieces: a plan gives the same
// figures as the real split, and the figures agree with the pieces on disk.
#include <cmath>
#include <filesystem>
#include <algorithm>
#include <iostream>
#include <optional>

#include <gtest/gtest.h>

#include "host/common/host_common.h"
#include "host/common/piece_observer.h"
#include "host/inspect/roundtrip.h"
#include "host/inspect/split_recorder.h"
#include "seam/section_modes.h"
#include "tests/inspect/inspect_support.h"
#include "tests/test_support.h"

namespace fs = std::filesystem;

namespace {

void expect_same_rows(const PieceRow& plan, const PieceRow& real) {
    EXPECT_EQ(plan.number, real.number);
    EXPECT_EQ(plan.path, real.path);
    EXPECT_EQ(plan.bytes, real.bytes) << plan.path;
    EXPECT_EQ(plan.first_line, real.first_line) << plan.path;
    EXPECT_EQ(plan.last_line, real.last_line) << plan.path;
    EXPECT_EQ(plan.records_copied, real.records_copied) << plan.path;
    EXPECT_EQ(plan.records_written, real.records_written) << plan.path;
    EXPECT_EQ(plan.tools, real.tools) << plan.path;
    EXPECT_EQ(plan.cut_z, real.cut_z) << plan.path;
    EXPECT_EQ(plan.trailer, real.trailer) << plan.path;
    EXPECT_EQ(plan.end, real.end) << plan.path;
    EXPECT_EQ(plan.re_drills.has_value(), real.re_drills.has_value()) << plan.path;
    EXPECT_TRUE(plan.complete);
    EXPECT_TRUE(real.complete);
}

// What the piece files themselves say, read back independently.
void expect_rows_match_files(const RunTable& run, const fs::path& input) {
    const std::uint64_t input_lines = crlf_lines(read_file(input)).size();
    std::uint64_t next_line = 1;
    std::uint64_t copied = 0;
    std::vector<std::string> paths;
    for (std::size_t k = 0; k < run.pieces.size(); ++k) {
        const PieceRow& row = run.pieces[k];
        SCOPED_TRACE(row.path);
        paths.push_back(row.path);
        EXPECT_EQ(row.bytes, fs::file_size(row.path));
        // The pieces take the input's lines in turn, all of them. A split
        // after the input's last record (its 1003) leaves a last piece that
        // covers no line: only its header and trailer.
        if (row.last_line != 0) {
            EXPECT_EQ(row.first_line, next_line);
            next_line = row.last_line + 1;
        } else {
            EXPECT_EQ(row.records_copied, 0u);
        }
        copied += row.records_copied;
        const std::vector<FileRecord> records = file_records(row.path);
        EXPECT_EQ(row.records_written, records.size());
        std::vector<double> tools;
        for (const FileRecord& r : records) {
            if (is_tool_change_code(r.values.code)) tools.push_back(r.values.p[k_tool_number]);
        }
        EXPECT_EQ(row.tools, tools);
        // A piece that begins with a header drills a hole again when the
        // header's rebuilt tool change is followed by a drill cycle (81).
        std::optional<DrillHole> re_drills;
        if (row.start == PieceStart::size || row.start == PieceStart::line) {
            const auto tool_change = std::find_if(records.begin(), records.end(), [](const FileRecord& r) {
                return is_tool_change_code(r.values.code);
            });
            if (tool_change != records.end() && tool_change + 1 != records.end() &&
                tool_change[1].values.code == k_code_drill) {
                const double* const p = tool_change[1].values.p;
                re_drills = DrillHole{p[k_drill_point.x], p[k_drill_point.y], p[k_drill_point.z]};
            }
        }
        ASSERT_EQ(row.re_drills.has_value(), re_drills.has_value());
        if (re_drills) {
            EXPECT_EQ(row.re_drills->x, re_drills->x);
            EXPECT_EQ(row.re_drills->y, re_drills->y);
            EXPECT_EQ(row.re_drills->z, re_drills->z);
        }
        ASSERT_GE(records.size(), 1u);
        ASSERT_EQ(records.back().code_line, "1003");
        if (records.size() >= 2) {
            const FileRecord& before = records[records.size() - 2];
            const bool retract = before.code_line == "0" && before.parameter_line.ends_with(" -2. 0.");
            EXPECT_EQ(row.trailer == PieceTrailer::retract, retract) << before.parameter_line;
            if (row.trailer == PieceTrailer::drill_cycle_ended) {
                EXPECT_EQ(before.code_line, "80");
            }
        }
        // The next header brings the tool back down to where this piece was cut.
        if (k + 1 < run.pieces.size()) {
            EXPECT_EQ(row.end, PieceEnd::split);
            double back_to = NAN;
            for (const FileRecord& r : file_records(run.pieces[k + 1].path)) {
                if (r.values.code == k_code_rapid || r.values.code == k_code_linear || r.values.code == k_code_drill) {
                    back_to = r.values.p[3];
                    if (r.values.code != k_code_rapid) break;
                } else if (!std::isnan(back_to)) {
                    break;
                }
            }
            if (row.trailer != PieceTrailer::multi_axis) {
                EXPECT_NEAR(back_to, row.cut_z, 1e-4);
            }
        } else {
            EXPECT_EQ(row.end, PieceEnd::end_of_input);
        }
    }
    EXPECT_EQ(next_line - 1, input_lines);
    const RoundTripResult trip = check_round_trip_files(input.string(), paths);
    ASSERT_TRUE(trip.ok()) << describe(*trip.problem);
    EXPECT_EQ(copied, trip.summary.copied_records);
}

TEST(SplitRecorder, PlanGivesTheFiguresOfTheRealSplitAndWritesNothing) {
    struct Case {
        fs::path input;
        double size_kb;
    };
    const fs::path corpus = fs::path(TQX_SHARED_DIR) / "corpus" / "tqx";
    const Case cases[] = {
        {fs::path(TQX_SOURCE_DIR) / "examples" / "bracket.TQX", 50},  // arcs, drills, multi-axis
        {fs::path(TQX_SOURCE_DIR) / "examples" / "bracket.TQX", 1},   // a piece at every chance
        {corpus / "linuxcnc_mmount.TQX", 1},                          // tool changes, drill cycles
        {corpus / "pcb2gcode_easysdr_drill.TQX", 3},                  // drilling only
        {corpus / "cncjs_helical_thread_milling.TQX", 1},             // one small piece
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input.filename().string() + " at " + std::to_string(c.size_kb) + " KB");
        // The shared corpus is beside the checkout only when it is there.
        if (!fs::exists(c.input)) {
            std::cout << "skipped, no shared corpus file: " << c.input.lexically_normal() << '\n';
            continue;
        }
        ScratchDir dir;
        const fs::path input = dir / c.input.filename().string();
        fs::copy_file(c.input, input);
        const RunTable plan = recorded_split(input, c.size_kb, true);
        EXPECT_EQ(dir.names(), std::vector<std::string>{input.filename().string()});
        const RunTable real = recorded_split(input, c.size_kb, false);
        ASSERT_EQ(plan.pieces.size(), real.pieces.size());
        ASSERT_GE(real.pieces.size(), 1u);
        for (std::size_t k = 0; k < plan.pieces.size(); ++k) expect_same_rows(plan.pieces[k], real.pieces[k]);
        expect_rows_match_files(real, input);
    }
}

TEST(SplitRecorder, PlanAsksNothingAndLeavesExistingPiecesAlone) {
    ScratchDir dir;
    const fs::path input = dir / "bracket.TQX";
    fs::copy_file(fs::path(TQX_SOURCE_DIR) / "examples" / "bracket.TQX", input);
    write_file(dir / "bracket2.TQX", "old piece\r\n");
    const RunTable plan = recorded_split(input, 50, true);
    for (const std::string& line : scripted_host().transcript) {
        EXPECT_FALSE(line.starts_with("question: ")) << line;
    }
    ASSERT_GE(plan.pieces.size(), 3u);
    EXPECT_FALSE(plan.pieces[0].existed);
    EXPECT_TRUE(plan.pieces[1].existed);
    EXPECT_FALSE(plan.pieces[2].existed);
    EXPECT_EQ(read_file(dir / "bracket2.TQX"), "old piece\r\n");
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"bracket.TQX", "bracket2.TQX"}));
}

// A program of one tool change (clearance 5) and `body` repeated until the
// input passes `bytes`.
std::string program(const std::vector<std::pair<std::string, std::string>>& body,
                    std::size_t bytes, const std::vector<std::pair<std::string, std::string>>& tail = {}) {
    std::vector<std::pair<std::string, std::string>> records = {
        {"1050", "t"}, {"1011", "x"}, {"1012", "y"}, {"1013", "0 0 0 0 1 0 0 0"},
        {"1001", "1 7 0 0 0 1000 0 0 100 0 0 0 5 0 0 50 0 0"}};
    std::string text = tqx(records);
    while (text.size() < bytes) text += tqx(body);
    return text + tqx(tail) + tqx({{"1003", "0. 0. 50."}});
}

TEST(SplitRecorder, HowEachPieceEnds) {
    struct Case {
        const char* what;
        std::string input;
        PieceTrailer first_trailer;
        double first_cut_z;
        PieceTrailer last_trailer;
    };
    const Case cases[] = {
        {"cutting below the clearance",
         program({{"1", "0 10 0 -1 100 0"}, {"1", "0 0 0 -1 100 0"}}, 3000),
         PieceTrailer::retract, -1.0, PieceTrailer::retract},
        {"cutting at the clearance height",
         program({{"1", "0 10 0 5 100 0"}, {"1", "0 0 0 5 100 0"}}, 3000),
         PieceTrailer::at_clearance, 5.0, PieceTrailer::at_clearance},
        {"in a drill cycle",
         program({{"100", "0 1 1 -3"}, {"100", "0 2 2 -3"}}, 3000, {{"80", ""}}),
         PieceTrailer::drill_cycle_ended, -3.0, PieceTrailer::retract},
        {"in multi-axis mode",
         program({{"11", "1 2 -2 0 0 1 100"}, {"11", "3 4 -2 0 0 1 100"}}, 3000),
         PieceTrailer::multi_axis, -2.0, PieceTrailer::multi_axis},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        const fs::path input = dir / "p.TQX";
        std::string text = c.input;
        if (std::string(c.what) == "in a drill cycle") {
            // The cycle starts with an 81 record right after the tool change.
            const std::size_t at = text.find("100\r\n");
            text.insert(at, "81\r\n0 0 0 -3 1 0 0 10 0 0 0 0\r\n");
        }
        write_file(input, text);
        const RunTable plan = recorded_split(input, 1, true);
        ASSERT_GE(plan.pieces.size(), 3u);
        EXPECT_EQ(plan.pieces.front().trailer, c.first_trailer);
        EXPECT_EQ(plan.pieces.front().cut_z, c.first_cut_z);
        EXPECT_EQ(plan.pieces.front().tools, std::vector<double>{7});
        EXPECT_EQ(plan.pieces[1].tools, std::vector<double>{7});  // restated by the header
        EXPECT_EQ(plan.pieces.back().trailer, c.last_trailer);
        EXPECT_EQ(plan.pieces.back().end, PieceEnd::end_of_input);
        const RunTable real = recorded_split(input, 1, false);
        ASSERT_EQ(plan.pieces.size(), real.pieces.size());
        for (std::size_t k = 0; k < plan.pieces.size(); ++k) expect_same_rows(plan.pieces[k], real.pieces[k]);
        expect_rows_match_files(real, input);
    }
}

// A plain run (no plan, report, preview or check) keeps only the rows its
// warnings read, so watching a split of many pieces takes constant memory;
// what it counts agrees with the full table.
TEST(SplitRecorder, APlainRunKeepsOnlyTheRowsItsWarningsRead) {
    // Blocks of rapids longer than the size, each ended by a cut: many
    // pieces, the first of them and every fourth more than 10% over the size.
    std::vector<std::pair<std::string, std::string>> records = {
        {"1001", "2 2 0 0 0 3000 0 0 100 0 0 0 5 0 0 50 0 0"}};
    double x = 0;
    for (int block = 0; block < 120; ++block) {
        const int rapids = block % 4 == 0 ? 80 : 10;
        for (int k = 0; k < rapids; ++k) {
            x += 1;
            records.push_back({"0", "0 " + std::to_string(x) + " 0 5 -1 0"});
        }
        x += 1;
        records.push_back({"1", "0 " + std::to_string(x) + " 1 5 100 0"});
    }
    records.push_back({"1003", "0 0 50"});
    constexpr double k_size_kb = 1;
    ScratchDir full_dir;
    const fs::path full_input = full_dir / "rapids.TQX";
    write_file(full_input, tqx(records));
    RunTable full = recorded_split(full_input, k_size_kb, false);

    ScratchDir plain_dir;
    const fs::path plain_input = plain_dir / "rapids.TQX";
    fs::copy_file(full_input, plain_input);
    fresh_module();
    SplitRecorder recorder;
    recorder.set_size_source([] { return k_size_kb * k_bytes_per_kb; });
    recorder.begin_run(plain_input.string(), false, false);
    const SectionListener listener = recorder.listener();
    m_listen(&listener);
    PieceSettings pieces;
    pieces.threads = host_thread_count();
    pieces.observer = &recorder;
    host_begin_pieces(pieces);
    split_file(plain_input, k_size_kb);
    host_end_pieces();
    m_listen(nullptr);
    RunTable plain = recorder.end_run(RunStatus::completed);

    full.size_bytes = plain.size_bytes = k_size_kb * k_bytes_per_kb;
    mark_pieces(full);
    mark_pieces(plain);
    ASSERT_GT(full.pieces.size(), 60u);
    EXPECT_LE(plain.pieces.size(), 12u);
    EXPECT_EQ(complete_pieces(plain), full.pieces.size());
    EXPECT_EQ(plain.pieces.front().number, 1);
    ASSERT_NE(last_complete_piece(plain), nullptr);
    EXPECT_EQ(last_complete_piece(plain)->number, full.pieces.back().number);
    EXPECT_EQ(last_complete_piece(plain)->bytes, full.pieces.back().bytes);
    // The pieces warned about as over the size: the first ones kept in
    // order, the rest counted.
    std::vector<std::int32_t> full_over;
    std::vector<std::int32_t> plain_over;
    for (const PieceRow& row : full.pieces) {
        if (warned_over_size(row, full.size_bytes)) full_over.push_back(row.number);
    }
    for (const PieceRow& row : plain.pieces) {
        if (warned_over_size(row, plain.size_bytes)) plain_over.push_back(row.number);
    }
    ASSERT_GT(full_over.size(), 12u);
    EXPECT_EQ(plain_over.size() + plain.over_size_dropped, full_over.size());
    ASSERT_GE(plain_over.size(), 10u);
    EXPECT_TRUE(std::equal(plain_over.begin(), plain_over.begin() + 10, full_over.begin()));
}

// A plain run's counts are the host's once a piece's first copied record is
// past: they agree with a full run's in every mode, also where the first
// copied record comes late (a restart's header, a piece that begins at a
// tool change) and with the writer thread.
TEST(SplitRecorder, APlainRunCountsWhatAFullRunCounts) {
    const fs::path source = fs::path(TQX_SOURCE_DIR) / "tests" / "golden" / "at_long_cut" / "part.TQX";
    const std::vector<std::uint64_t> lines = {40, 108};
    struct Case {
        const char* what;
        SectionOptions modes;
        double size_kb;
    };
    const Case cases[] = {
        {"by size", section_options(0, nullptr, 0, 0), 0.3},
        {"a piece per tool, and by size", section_options(1, nullptr, 0, 0), 1},
        {"cuts at lines", section_options(0, lines.data(), lines.size(), 0), 100},
        {"a restart, by size", section_options(0, nullptr, 0, 41), 0.5},
        {"a restart that begins at the tool change, then by tool", section_options(1, nullptr, 0, 90),
         100},
    };
    for (const unsigned threads : {1u, 4u}) {
        host_set_threads(threads);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + ", threads " + std::to_string(threads));
            ScratchDir dir;
            const fs::path input = dir / "part.TQX";
            fs::copy_file(source, input);
            const RunTable full = recorded_split(input, c.size_kb, false, nullptr, &c.modes);
            const RunTable plain = recorded_split(input, c.size_kb, false, nullptr, &c.modes, false);
            ASSERT_GT(full.pieces.size(), 1u);
            ASSERT_EQ(plain.pieces.size(), full.pieces.size());
            for (std::size_t k = 0; k < full.pieces.size(); ++k) {
                const PieceRow& f = full.pieces[k];
                const PieceRow& p = plain.pieces[k];
                SCOPED_TRACE(f.path);
                EXPECT_EQ(p.path, f.path);
                EXPECT_EQ(p.bytes, f.bytes);
                EXPECT_EQ(p.bytes, fs::file_size(p.path));
                EXPECT_EQ(p.bytes_to_last_copy, f.bytes_to_last_copy);
                EXPECT_EQ(p.records_written, f.records_written);
                EXPECT_EQ(p.records_copied, f.records_copied);
                EXPECT_EQ(p.first_line, f.first_line);
                EXPECT_EQ(p.last_line, f.last_line);
                EXPECT_EQ(p.start, f.start);
                EXPECT_TRUE(p.complete);
            }
        }
    }
    host_set_threads(1);
}

TEST(SplitRecorder, EmptyInputGivesOnePieceThatCoversNoLine) {
    ScratchDir dir;
    const fs::path input = dir / "empty.TQX";
    write_file(input, "");
    const RunTable plan = recorded_split(input, 10, true);
    ASSERT_EQ(plan.pieces.size(), 1u);
    const PieceRow& row = plan.pieces[0];
    EXPECT_EQ(row.first_line, 0u);
    EXPECT_EQ(row.last_line, 0u);
    EXPECT_EQ(row.records_copied, 0u);
    EXPECT_EQ(row.records_written, 1u);
    EXPECT_EQ(row.bytes, std::string("1003\r\n0. 0. 0.\r\n").size());
    EXPECT_EQ(row.trailer, PieceTrailer::at_clearance);
    EXPECT_EQ(row.end, PieceEnd::end_of_input);
    EXPECT_TRUE(row.tools.empty());
}

}  // namespace

namespace {

// Why each piece starts, and the first input line of each.
std::vector<std::pair<std::string, std::uint64_t>> starts(const RunTable& run) {
    std::vector<std::pair<std::string, std::uint64_t>> found;
    for (const PieceRow& row : run.pieces) found.emplace_back(start_name(row.start), row.first_line);
    return found;
}

}  // namespace

TEST(SplitRecorder, TellsWhyEachPieceStartsInEveryMode) {
    // Three tools: the second change at line 87, the third at 105; lines 40
    // and 108 lie in the long cut of the first tool and in the third's rapid.
    const fs::path source = fs::path(TQX_SOURCE_DIR) / "tests" / "golden" / "at_long_cut" / "part.TQX";
    using Starts = std::vector<std::pair<std::string, std::uint64_t>>;
    const std::vector<std::uint64_t> lines = {40, 108};
    struct Case {
        const char* what;
        SectionOptions modes;
        double size_kb;
        Starts expected;
    };
    const Case cases[] = {
        {"a piece per tool, and by size", section_options(1, nullptr, 0, 0), 1,
         {{"first", 1}, {"size", 85}, {"tool", 87}, {"tool", 105}}},
        {"cuts at lines", section_options(0, lines.data(), lines.size(), 0), 100,
         {{"first", 1}, {"line", 41}, {"line", 113}}},
        {"a restart", section_options(0, nullptr, 0, 41), 100, {{"restart", 41}}},
        // Line 90 is the rapid right after the second tool change.
        {"a restart that begins at the tool change, then by tool", section_options(1, nullptr, 0, 90),
         100, {{"restart", 87}, {"tool", 105}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        const fs::path input = dir / "part.TQX";
        fs::copy_file(source, input);
        const RunTable plan = recorded_split(input, c.size_kb, true, nullptr, &c.modes);
        EXPECT_EQ(starts(plan), c.expected);
        const RunTable real = recorded_split(input, c.size_kb, false, nullptr, &c.modes);
        ASSERT_EQ(plan.pieces.size(), real.pieces.size());
        for (std::size_t k = 0; k < plan.pieces.size(); ++k) {
            expect_same_rows(plan.pieces[k], real.pieces[k]);
            EXPECT_EQ(plan.pieces[k].start, real.pieces[k].start);
            // The pieces take the input's lines in turn, to its end.
            if (k + 1 < plan.pieces.size()) {
                EXPECT_EQ(plan.pieces[k].last_line + 1, plan.pieces[k + 1].first_line);
            }
        }
        EXPECT_EQ(plan.pieces.back().last_line, 130u);
    }
}

// A piece that begins inside a drill cycle drills the last hole before it
// again: the recorder takes the hole from the restated cycle the module
// says it writes. A piece cut after a cycle's end (80), before a move left
// its last hole, drills nothing again: its header comes back over the hole
// and no lower. With --whole-drill-cycles no piece drills a hole again, and
// a piece the module ran on past the size inside a cycle is marked, in a
// plain run too.
TEST(SplitRecorder, MarksTheHolesDrilledAgainAndThePiecesRunOnInADrillCycle) {
    // Two tapping cycles, 48 holes and 16, with milling after each.
    const fs::path source = fs::path(TQX_SOURCE_DIR) / "tests" / "golden" / "whole_drill_cycles" / "part.TQX";
    ScratchDir dir;
    const fs::path input = dir / "part.TQX";
    fs::copy_file(source, input);
    const auto holes = [](const RunTable& run) {
        std::vector<std::string> found;
        for (const PieceRow& row : run.pieces) {
            found.push_back(row.re_drills ? hole_text(*row.re_drills) + " Z" + number_text(row.re_drills->z)
                                          : "-");
        }
        return found;
    };
    const auto ran_on = [](const RunTable& run) {
        std::vector<bool> found;
        for (const PieceRow& row : run.pieces) found.push_back(row.ran_on_in_drill_cycle);
        return found;
    };
    const SectionOptions plain = section_options(0, nullptr, 0, 0);
    const RunTable cut_inside = recorded_split(input, 1, true, nullptr, &plain);
    EXPECT_EQ(holes(cut_inside), (std::vector<std::string>{"-", "X108 Y84 Z-2.5", "X24 Y120 Z-2.5"}));
    EXPECT_EQ(ran_on(cut_inside), (std::vector<bool>{false, false, false}));
    // Line 109 is the 80 that ends the first cycle, at the hole (192, 84),
    // line 111 the rapid off it.
    for (const std::uint64_t line : {109, 111}) {
        SCOPED_TRACE(line);
        const std::uint64_t cut_lines[] = {line};
        const SectionOptions at_line = section_options(0, cut_lines, 1, 0);
        EXPECT_EQ(holes(recorded_split(input, 1e35, true, nullptr, &at_line)), (std::vector<std::string>{"-", "-"}));
    }

    SectionOptions whole = section_options(0, nullptr, 0, 0);
    whole.whole_drill_cycles = 1;
    for (const bool detailed : {true, false}) {
        SCOPED_TRACE(detailed ? "a plan" : "a plain run");
        const RunTable run = recorded_split(input, 1, detailed, nullptr, &whole, detailed);
        EXPECT_EQ(holes(run), (std::vector<std::string>{"-", "-", "-"}));
        EXPECT_EQ(ran_on(run), (std::vector<bool>{true, true, false}));
    }
}
