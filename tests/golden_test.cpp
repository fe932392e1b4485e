// Whole runs compared byte for byte with expected pieces (tests/golden), and
// real programs from the shared corpus split and put back together.
//
// Each folder of tests/golden is one case: part.TQX (the input), script.txt
// (the host's answers: "size KB", and optionally "tol T", "escape N",
// "overwrite yes|no ..."; and the modes set through m_configure: "by-tool",
// "at LINE,LINE...", "from LINE", "cut-at-rapids", "whole-drill-cycles", "digits N",
// "separator TEXT"), optionally before/ (files that stand beside the input before
// the run, such as pieces of an earlier split), expected/ (every piece the
// run leaves) and
// transcript.txt (the host's transcript, the scratch folder shown as <dir>).
// TQX_REGENERATE_GOLDEN=1 rewrites expected/ and transcript.txt from the
// current build; check every changed line by hand before committing it.
// Every case runs three ways, with the same pieces and transcript: read
// line by line, as the host application serves the module; in batches
// from the line reader on the calling thread; and in batches with the
// numbers parsed ahead by the read-ahead pipeline.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "host/common/host_common.h"
#include "host/inspect/generated_records.h"
#include "host/inspect/record_reader.h"
#include "seam/host_services.h"
#include "seam/section_modes.h"
#include "tests/test_support.h"

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

const fs::path k_golden_dir = fs::path(TQX_SOURCE_DIR) / "tests" / "golden";

bool regenerating() {
    const char* const value = std::getenv("TQX_REGENERATE_GOLDEN");
    return value != nullptr && std::string(value) == "1";
}

std::vector<std::string> golden_cases() {
    std::vector<std::string> names;
    if (!fs::is_directory(k_golden_dir)) return names;
    for (const auto& entry : fs::directory_iterator(k_golden_dir)) {
        if (entry.is_directory()) names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Line numbers separated by commas.
std::vector<std::uint64_t> line_list(const std::string& text) {
    std::vector<std::uint64_t> lines;
    std::istringstream items(text);
    for (std::string item; std::getline(items, item, ',');) lines.push_back(std::stoull(item));
    return lines;
}

// Applies the case's script to the scripted host and the module's modes.
void apply_script(const fs::path& script) {
    ScriptedHost& host = scripted_host();
    host.size_answer = 10.0;
    bool modes = false;
    SectionOptions options = section_options(0, nullptr, 0, 0);
    std::vector<std::uint64_t> cut_lines;
    std::istringstream lines(read_file(script));
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string key;
        words >> key;
        if (key.empty() || key[0] == '#') continue;
        if (key == "size") {
            double kb = 0;
            words >> kb;
            host.size_answer = kb;
        } else if (key == "tol") {
            words >> tol;
        } else if (key == "escape") {
            words >> host.escape_at_poll;
        } else if (key == "overwrite") {
            for (std::string answer; words >> answer;) host.overwrite_answers.push_back(answer == "yes");
        } else if (key == "by-tool") {
            modes = true;
            options.by_tool = 1;
        } else if (key == "at") {
            modes = true;
            std::string text;
            words >> text;
            cut_lines = line_list(text);
        } else if (key == "from") {
            modes = true;
            words >> options.from_line;
        } else if (key == "cut-at-rapids") {
            modes = true;
            options.cut_at_rapids = 1;
        } else if (key == "whole-drill-cycles") {
            modes = true;
            options.whole_drill_cycles = 1;
        } else if (key == "digits") {
            modes = true;
            words >> options.piece_digits;
        } else if (key == "separator") {
            modes = true;
            std::string text;
            words >> text;
            text.copy(options.piece_separator, sizeof options.piece_separator - 1);
        } else {
            ADD_FAILURE() << script << ": unknown line " << line;
        }
    }
    if (!modes) return;
    options.cut_lines = cut_lines.data();
    options.cut_line_count = cut_lines.size();
    ASSERT_EQ(m_configure(&options), 1) << script;
}

std::string shown_transcript(const Lines& transcript, const fs::path& dir) {
    const std::string folder = dir.string();
    std::string text;
    for (std::string line : transcript) {
        for (std::size_t at = line.find(folder); at != std::string::npos; at = line.find(folder, at)) {
            line.replace(at, folder.size(), "<dir>");
        }
        text += line + "\n";
    }
    return text;
}

// How the module reads the case's input.
enum class Reading { line_by_line, batches, batches_ahead };

// The batch services offered to the module and the reader's threads for
// `reading`, for as long as it lives (offered again by apply after a fresh
// module state).
class ReadingAs {
public:
    explicit ReadingAs(Reading reading) : reading_(reading) {
        apply();
        host_set_threads(reading == Reading::batches_ahead ? 3 : 1);
    }
    void apply() const {
        if (reading_ != Reading::line_by_line) {
            EXPECT_EQ(m_services(host_batch_services()), 1);
        }
    }
    ~ReadingAs() {
        m_services(nullptr);
        host_set_threads(1);
    }
    ReadingAs(const ReadingAs&) = delete;
    ReadingAs& operator=(const ReadingAs&) = delete;

private:
    Reading reading_;
};

const char* reading_name(Reading reading) {
    switch (reading) {
        case Reading::line_by_line: return "LineByLine";
        case Reading::batches: return "Batches";
        case Reading::batches_ahead: return "BatchesParsedAhead";
    }
    return "";
}

class Golden : public testing::TestWithParam<std::tuple<std::string, Reading>> {};

TEST_P(Golden, PiecesAndTranscriptAsExpected) {
    const auto& [name, reading] = GetParam();
    const fs::path folder = k_golden_dir / name;
    const fs::path expected_dir = folder / "expected";
    fresh_module();
    const ReadingAs reading_as(reading);
    ScratchDir dir;
    fs::copy_file(folder / "part.TQX", dir / "part.TQX");
    if (fs::is_directory(folder / "before")) {
        for (const auto& entry : fs::directory_iterator(folder / "before")) {
            fs::copy_file(entry.path(), dir / entry.path().filename());
        }
    }
    apply_script(folder / "script.txt");
    const std::string transcript = shown_transcript(split_file(dir / "part.TQX", *scripted_host().size_answer), dir.path());

    Lines pieces = dir.names();
    pieces.erase(std::remove(pieces.begin(), pieces.end(), "part.TQX"), pieces.end());
    if (regenerating()) {
        if (reading != Reading::line_by_line) GTEST_SKIP() << "rewritten by the line-by-line run";
        fs::remove_all(expected_dir);
        fs::create_directories(expected_dir);
        for (const std::string& piece : pieces) fs::copy_file(dir / piece, expected_dir / piece);
        write_file(folder / "transcript.txt", transcript);
        GTEST_SKIP() << "rewrote " << folder;
    }

    EXPECT_EQ(first_difference(read_file(folder / "transcript.txt"), transcript), "")
        << "transcript";
    Lines expected_pieces;
    for (const auto& entry : fs::directory_iterator(expected_dir)) {
        expected_pieces.push_back(entry.path().filename().string());
    }
    std::sort(expected_pieces.begin(), expected_pieces.end());
    EXPECT_EQ(pieces, expected_pieces);
    for (const std::string& piece : expected_pieces) {
        EXPECT_EQ(first_difference(read_file(expected_dir / piece), read_file(dir / piece)), "")
            << piece;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, Golden,
                         testing::Combine(testing::ValuesIn(golden_cases()),
                                          testing::Values(Reading::line_by_line, Reading::batches,
                                                          Reading::batches_ahead)),
                         [](const testing::TestParamInfo<std::tuple<std::string, Reading>>& info) {
                             return std::get<0>(info.param) + "_" + reading_name(std::get<1>(info.param));
                         });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(Golden);

// --- Real programs: the pieces hold every kept record once, in order.

struct Record {
    std::string code;
    std::string parameters;
    bool operator==(const Record&) const = default;
};
using Records = std::vector<Record>;

Records records_of(const fs::path& path) {
    RecordReader reader;
    EXPECT_TRUE(reader.open_file(path.string())) << path;
    Records records;
    for (TextRecord r; reader.next(r);) records.push_back({r.code_line, r.parameter_line});
    return records;
}

std::vector<std::string> fields(const std::string& line) {
    std::istringstream words(line);
    std::vector<std::string> result;
    for (std::string word; words >> word;) result.push_back(word);
    return result;
}

// Where the header of a later piece ends: the texts, the rebuilt tool change
// and the restart moves or the restated drill cycle. Sets `drill` when the
// header restates a drill cycle.
std::size_t header_end(const Records& piece, bool& drill) {
    std::size_t at = 0;
    for (const std::int16_t code : k_header_texts) {
        EXPECT_LT(at, piece.size());
        if (at >= piece.size()) return at;
        EXPECT_EQ(piece[at].code, std::to_string(code));
        ++at;
    }
    for (const std::int16_t code : k_header_optional_texts) {
        if (at < piece.size() && piece[at].code == std::to_string(code)) ++at;
    }
    EXPECT_LT(at, piece.size());
    if (at >= piece.size()) return at;
    EXPECT_EQ(piece[at].code, "1001");
    EXPECT_EQ(fields(piece[at].parameters).size(), 18u);
    ++at;
    drill = at < piece.size() && is_restated_drill_cycle(piece[at].code, piece[at].parameters);
    if (drill) return at + 1;
    GeneratedMove rapid;
    if (at < piece.size() && is_restart_rapid(piece[at].code, piece[at].parameters, rapid)) {
        ++at;
        // The move down to the cut-off height, with the plunge feed 0.
        GeneratedMove down;
        if (at < piece.size() && is_move_down(rapid, piece[at].code, piece[at].parameters, down) &&
            down.feed == "0.") {
            ++at;
        }
    }
    return at;
}

// Where the trailer of a piece begins; `drill` says whether the cut was made
// inside a drill cycle (whose end the trailer then writes).
std::size_t trailer_start(const Records& piece, bool drill) {
    EXPECT_FALSE(piece.empty());
    if (piece.empty()) return 0;
    std::size_t at = piece.size() - 1;
    EXPECT_TRUE(is_end_record(piece[at].code));
    if (drill) {
        EXPECT_TRUE(at > 0 && is_drill_cycle_end(piece[at - 1].code, piece[at - 1].parameters));
        return at - 1;
    }
    GeneratedMove retract;
    if (at > 0 && is_retract(piece[at - 1].code, piece[at - 1].parameters, retract)) --at;
    return at;
}

// Splits the program at `size_kb`; `drill_cuts` counts the cuts made inside
// a drill cycle.
void check_corpus_program(const std::string& name, double size_kb, const ReadingAs& reading,
                          int& drill_cuts) {
    const fs::path source = fs::path(TQX_SHARED_DIR) / "corpus" / "tqx" / name;
    if (!fs::exists(source)) GTEST_SKIP() << "no shared corpus file " << source.lexically_normal();
    const Records input = records_of(source);

    // One piece: every input record but the dropped ones, then the trailer.
    ScratchDir whole_dir;
    fs::copy_file(source, whole_dir / "w.TQX");
    fresh_module();
    reading.apply();
    split_file(whole_dir / "w.TQX", k_highest_size_kb);
    ASSERT_EQ(whole_dir.names(), (Lines{"w.TQX", "w1.TQX"}));
    const Records whole = records_of(whole_dir / "w1.TQX");
    Records body;
    std::size_t next = 0;
    for (const Record& r : input) {
        if (r.code != "1003" && next < whole.size() && whole[next] == r) {
            body.push_back(whole[next++]);
        } else {
            // Only moves to where the tool is and the input's end records go.
            EXPECT_TRUE(r.code == "0" || r.code == "1" || r.code == "2" || r.code == "3" ||
                        r.code == "1003")
                << "dropped " << r.code << " / " << r.parameters;
        }
    }
    const bool drill_at_end = whole.size() >= 2 && whole[whole.size() - 2] == (Record{"80", ""}) &&
                              (body.empty() || !(body.back() == (Record{"80", ""})));
    EXPECT_EQ(trailer_start(whole, drill_at_end), body.size());

    // Many pieces: headers and trailers around the same records.
    ScratchDir dir;
    fs::copy_file(source, dir / "p.TQX");
    fresh_module();
    reading.apply();
    const Lines transcript = split_file(dir / "p.TQX", size_kb);
    const std::size_t count = dir.names().size() - 1;
    ASSERT_GT(count, 3u);
    EXPECT_EQ(transcript.back(), "message: Sectioning completed ...  " + std::to_string(count) +
                                     " files written");
    std::vector<Records> pieces;
    for (std::size_t n = 1; n <= count; ++n) {
        std::string piece = "p";
        piece.append(std::to_string(n)).append(".TQX");
        pieces.push_back(records_of(dir / piece));
    }
    Records joined;
    drill_cuts = 0;
    const Record* retract = nullptr;  // the trailer's retract move of the piece before
    for (std::size_t n = 0; n < count; ++n) {
        SCOPED_TRACE("piece " + std::to_string(n + 1));
        bool restated_drill = false;
        const std::size_t begin = n == 0 ? 0 : header_end(pieces[n], restated_drill);
        if (retract != nullptr) {
            // The restart rapid goes back up to the top of the retract.
            GeneratedMove up;
            ASSERT_TRUE(is_retract(retract->code, retract->parameters, up));
            GeneratedMove to;
            const auto back = std::find_if(pieces[n].begin(), pieces[n].end(), [&](const Record& r) {
                return is_restart_rapid(r.code, r.parameters, to);
            });
            ASSERT_NE(back, pieces[n].end());
            EXPECT_EQ(to.at.x, up.at.x);
            EXPECT_EQ(to.at.y, up.at.y);
            EXPECT_GE(to.at.z, up.at.z);
        }
        bool cut_in_drill = drill_at_end;
        if (n + 1 < count) header_end(pieces[n + 1], cut_in_drill);
        drill_cuts += n + 1 < count && cut_in_drill ? 1 : 0;
        const std::size_t end = trailer_start(pieces[n], cut_in_drill);
        ASSERT_LE(begin, end);
        retract = pieces[n][end].code == "0" ? &pieces[n][end] : nullptr;
        joined.insert(joined.end(), pieces[n].begin() + static_cast<long>(begin),
                      pieces[n].begin() + static_cast<long>(end));
    }
    ASSERT_EQ(joined.size(), body.size());
    for (std::size_t i = 0; i < body.size(); ++i) {
        ASSERT_EQ(joined[i], body[i]) << "record " << i << ": " << body[i].code << " / "
                                      << body[i].parameters;
    }
}

class Corpus : public testing::TestWithParam<Reading> {};

TEST_P(Corpus, ProgramWithToolChangesDrillCyclesAndArcs) {
    const ReadingAs reading_as(GetParam());
    int drill_cuts = 0;
    check_corpus_program("linuxcnc_mmount.TQX", 0.6, reading_as, drill_cuts);
    if (IsSkipped()) return;
    EXPECT_GT(drill_cuts, 0);
}

TEST_P(Corpus, ProgramWithFourToolsAndArcs) {
    const ReadingAs reading_as(GetParam());
    int drill_cuts = 0;
    check_corpus_program("camotics_botomata_bottom.TQX", 10.0, reading_as, drill_cuts);
}

INSTANTIATE_TEST_SUITE_P(Readings, Corpus,
                         testing::Values(Reading::line_by_line, Reading::batches, Reading::batches_ahead),
                         [](const testing::TestParamInfo<Reading>& info) { return reading_name(info.param); });

}  // namespace
