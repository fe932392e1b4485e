// The command and its driver loop, run in the scripted host: prompts,
// messages, where pieces are cut, and what every way out leaves behind.
#include <csignal>
#include <cmath>
#include <limits>
#include <string>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "seam/module_exports.h"
#include "shell/sectioning_command.h"
#include "tests/test_support.h"

namespace {

using Lines = std::vector<std::string>;

// A transcript line is the host's prefix, here "message: ", followed by the shown text. This one
// stops before the count so that tests can append "1 files written". The two trailing blanks are
// part of the expected text.
const std::string k_completed = "message: Sectioning completed ...  ";
const std::string k_output_error = "message: Warning - error accessing output file";

// The status bar shows the full path of a piece, so the expectation has to be built from the
// scratch folder of the running test.
std::string status(const ScratchDir& dir, const std::string& piece) {
    return "status: Current output file = " + (dir / piece).string();
}

// A linear move in X at Z 0, padded with blanks to `length` characters, so
// that the record counts length + 5 bytes. Each one sets split_ok.
Lines move_at(int x, std::size_t length = 11) {
    // With x = 1 the text is 13 characters, already longer than the default length of 11. std::max
    // then keeps resize from cutting it, and the record takes 3 + 13 + 2 = 18 bytes. Padding
    // starts with larger lengths: 45 gives 50 bytes, 995 gives 1000.
    std::string parameters = "0 " + std::to_string(x) + " 0 0 100 0";
    parameters.resize(std::max(length, parameters.size()), ' ');
    return {"1", parameters};
}

// Appends the parts in the order given and returns a new list, so the arguments stay unchanged.
// Growing a list by calling this in a loop copies the earlier lines each time.
Lines joined(std::initializer_list<Lines> parts) {
    Lines lines;
    for (const Lines& part : parts) lines.insert(lines.end(), part.begin(), part.end());
    return lines;
}

// The trailer of a piece that ends at Z 0 with nothing raised: the end record.
const Lines k_end_at_zero = {"1003", "0. 0. 0."};

// The header after a cut at (x, 0, 0) with no texts and no tool change.
Lines header_at(int x) {
    // Coordinates that the command writes itself carry a decimal point, unlike those copied from
    // the input: 20 becomes "20. 0. 0.". The same point appears twice, in the 1001 record and in
    // the rapid that follows it.
    const std::string at = std::to_string(x) + ". 0. 0.";
    // Texts that were not set are still written, as a code line with an empty line after it. The
    // parameters of the 1001 record end in a blank, which has to stay for the byte comparison.
    return {"1050", "", "1011", "", "1012", "", "1013", "", "1001",
            "0 0 0 0 0 0 0 0 100. 0 " + at + " 0. 0. 0. 0 0. ", "0", "0 " + at + " -1. 0."};
}

// Checks three runs in a row without resetting the module between them, because what one run
// leaves in the settings is what the next one offers.
TEST(Command, FirstRunOffersTheDefaultsAndReportsTheCount) {
    fresh_module();
    EXPECT_EQ(m_version(), k_interface_version);
    ScratchDir dir;
    write_file(dir / "a.TQX", crlf({"1", "0 1 2 3 4 0"}));
    ScriptedHost& host = scripted_host();
    host.input_answer = (dir / "a.TQX").string();
    host.size_answer = std::numeric_limits<double>::quiet_NaN();  // keep the offer
    EXPECT_EQ(m_main(), 1);
    EXPECT_EQ(host.transcript,
              (Lines{"file prompt: /work/T.TQX [r .TQX]",
                     "size prompt: TQX file size (KB)  = 10 [1, 1e+35]", "clear",
                     status(dir, "a1.TQX"), "write_int: 1 0", k_completed + "1 files written"}));
    // The input ends at Z 3, so the trailer has a rapid to Z 3.25 over the same X 1 and Y 2 before
    // the end record. first_difference gives an empty string when both texts are equal.
    EXPECT_EQ(first_difference(crlf({"1", "0 1 2 3 4 0", "0", "0 1. 2. 3.25 -2. 0.", "1003",
                                     "0. 0. 0."}),
                               read_file(dir / "a1.TQX")),
              "");
    // The limit is kept in bytes while the prompt works in KB, so the default of 10 KB is compared
    // after conversion.
    EXPECT_EQ(section_state.settings.size_limit, k_default_size_kb * k_bytes_per_kb);

    // A later run offers the last input and the last size; 2.5 KB is 2500 bytes.
    host.working_directory = "/elsewhere/";
    // The changed working directory must not show up in the next prompt: once an input has been
    // used, its path is the offer.
    host.transcript.clear();
    host.size_answer = 2.5;
    m_main();
    EXPECT_EQ(host.transcript.at(0), "file prompt: " + (dir / "a.TQX").string() + " [r .TQX]");
    EXPECT_EQ(section_state.settings.size_limit, 2500.0);
    host.transcript.clear();
    m_main();
    // The size prompt is at index 2, not 1, because a1.TQX exists from the earlier runs and its
    // overwrite question comes first. With no scripted overwrite answers the host lets the run go
    // on.
    EXPECT_EQ(host.transcript.at(2), "size prompt: TQX file size (KB)  = 2.5 [1, 1e+35]");
    EXPECT_EQ(dir.names(), (Lines{"a.TQX", "a1.TQX"}));
}

// A cut needs two things at the same record: a byte count above the threshold and a split point.
// Each case varies one of them and compares both pieces in full.
TEST(Command, CutsOnlyAfterTheThresholdAndASplitPoint) {
    // At 1 KB the threshold is 950 bytes; every move record counts 50 here.
    struct Case {
        const char* what;
        Lines input;
        Lines piece1;  // the records copied into piece 1
        int cut_x;     // where piece 2 restarts, 0 for no piece 2
    };
    Lines nineteen;
    // Nineteen records of 50 bytes make 950, exactly the threshold, which does not yet count as
    // passed.
    for (int x = 1; x <= 19; ++x) nineteen = joined({nineteen, move_at(x, 45)});
    const Lines twenty = joined({nineteen, move_at(20, 45)});
    const Lines rapids = {"0", "0 21 0 0 -1 0", "0", "0 22 0 0 -1 0"};
    // In the first case the record "5" raises the count from 950 to 956, yet no cut follows: the
    // split point of move 19 does not outlast a record that is no move. In the second, move 20
    // gives 1000 and is itself a split point. In the third, the rapids after the 956 bytes do not
    // help, and the cut waits for move 23.
    const Case cases[] = {
        {"exactly at the threshold: no cut", joined({nineteen, {"5", "x"}}),
         joined({nineteen, {"5", "x"}}), 0},
        {"over it after a split point: cut", joined({twenty, move_at(21)}), twenty, 20},
        {"over it, but no split point until a linear move",
         joined({nineteen, {"5", "x"}, rapids, move_at(23), move_at(24)}),
         joined({nineteen, {"5", "x"}, rapids, move_at(23)}), 23},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fresh_module();
        ScratchDir dir;
        write_file(dir / "p.TQX", crlf(c.input));
        split_file(dir / "p.TQX", 1.0);
        EXPECT_EQ(first_difference(crlf(joined({c.piece1, k_end_at_zero})),
                                   read_file(dir / "p1.TQX")),
                  "");
        if (c.cut_x == 0) {
            EXPECT_EQ(dir.names(), (Lines{"p.TQX", "p1.TQX"}));
            continue;
        }
        // Piece 1 is a prefix of the input, so its line count is also where the remaining records
        // begin. In the second case 40 lines are skipped and move 21 is left.
        const Lines rest(c.input.begin() + static_cast<long>(c.piece1.size()), c.input.end());
        EXPECT_EQ(dir.names(), (Lines{"p.TQX", "p1.TQX", "p2.TQX"}));
        EXPECT_EQ(first_difference(crlf(joined({header_at(c.cut_x), rest, k_end_at_zero})),
                                   read_file(dir / "p2.TQX")),
                  "");
    }
}

TEST(Command, AMoveAlongZAloneIsNoSplitPoint) {
    fresh_module();
    ScratchDir dir;
    // The rapid first puts the tool at X 1, so that the following moves to X 1 change Z alone.
    Lines input = {"0", "0 1 0 0 -1 0"};
    for (int z = 1; z <= 20; ++z) {
        // The blanks bring each record to 64 bytes, or 65 from Z -10 on. Together with the 17
        // bytes of the rapid the count is 983 after Z -15, above 950, so five more moves along Z
        // pass without a cut.
        input = joined({input, {"1", std::string(45, ' ') + "0 1 0 -" + std::to_string(z) + " 100 0"}});
    }
    input = joined({input, move_at(2), move_at(3)});
    write_file(dir / "p.TQX", crlf(input));
    split_file(dir / "p.TQX", 1.0);
    // Piece 1 holds everything up to the first move in X.
    EXPECT_EQ(first_difference(crlf(joined({Lines(input.begin(), input.end() - 2), k_end_at_zero})),
                               read_file(dir / "p1.TQX")),
              "");
    EXPECT_EQ(dir.names(), (Lines{"p.TQX", "p1.TQX", "p2.TQX"}));
}

TEST(Command, EscapeAfterTheFirstRecordEndsTheFirstPiece) {
    fresh_module();
    ScratchDir dir;
    write_file(dir / "p.TQX", crlf(joined({move_at(1), move_at(2), move_at(3)})));
    // The first poll comes after the first record has been copied, so that record is in the piece
    // and the other two are not.
    scripted_host().escape_at_poll = 1;
    const Lines transcript = split_file(dir / "p.TQX", 1.0);
    EXPECT_EQ(transcript.back(), k_completed + "1 files written");
    // Escape counts as a normal end: the piece gets its trailer, and the number of files is handed
    // over and reported as in a full run.
    EXPECT_EQ(transcript.at(transcript.size() - 2), "write_int: 1 0");
    EXPECT_EQ(scripted_host().polls, 1);
    EXPECT_EQ(first_difference(crlf(joined({move_at(1), k_end_at_zero})), read_file(dir / "p1.TQX")),
              "");
    EXPECT_EQ(dir.names(), (Lines{"p.TQX", "p1.TQX"}));
}

// Twelve records of 50 bytes; at 0.3 KB piece 1 takes six of them, the
// header of a later piece counts 108 bytes and three records.
Lines twelve_moves() {
    // Five records, 250 bytes, do not pass the threshold at 0.3 KB, but a sixth does. A later
    // piece passes it with 108 + 150 = 258 bytes. The twelve records therefore split into 6, 3 and
    // 3, and the last one still causes a cut, which leaves a fourth piece without moves.
    Lines input;
    for (int x = 1; x <= 12; ++x) input = joined({input, move_at(x, 45)});
    return input;
}

TEST(Command, PiecesAreNamedAfterTheInputsFolderAndName) {
    struct Case {
        const char* input;
        const char* first_piece;
    };
    // The extension is removed in either letter case, and a lone final dot goes too. Just the last
    // dot of the file name counts: "a.b.TQX" keeps "a.b", and the dot in "sub.d/part" belongs to
    // the folder. A name that is nothing but an extension leaves the number alone, "1.TQX".
    const Case cases[] = {
        {"part.TQX", "part1.TQX"},
        {"part.tqx", "part1.TQX"},
        {"part", "part1.TQX"},
        {"part.", "part1.TQX"},
        {"a.b.TQX", "a.b1.TQX"},
        {"sub.d/part", "sub.d/part1.TQX"},
        {"sub.d/.TQX", "sub.d/1.TQX"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        fresh_module();
        ScratchDir dir;
        std::filesystem::create_directory(dir / "sub.d");
        write_file(dir / c.input, crlf(move_at(1)));
        const Lines transcript = split_file(dir / c.input, 10);
        // Index 3 follows the file prompt, the size prompt and the clearing of the screen; no
        // overwrite question shifts it, because the scratch folder is new for each case.
        EXPECT_EQ(transcript.at(3), status(dir, c.first_piece));
        EXPECT_EQ(first_difference(crlf(joined({move_at(1), k_end_at_zero})),
                                   read_file(dir / c.first_piece)),
                  "");
    }
}

TEST(Command, PiecesAreNumberedInDecimalAndShownInTheStatusBar) {
    fresh_module();
    ScratchDir dir;
    Lines input;
    // Each record counts 1000 bytes and passes the threshold of 950 alone, so each of the eleven
    // moves ends a piece. The cut after the last one opens piece 12, which has a header but no
    // moves. The numbers thus reach two digits.
    for (int x = 1; x <= 11; ++x) input = joined({input, move_at(x, 995)});
    write_file(dir / "p.TQX", crlf(input));
    const Lines transcript = split_file(dir / "p.TQX", 1.0);
    Lines expected = {"file prompt: /work/T.TQX [r .TQX]",
                      "size prompt: TQX file size (KB)  = 10 [1, 1e+35]", "clear"};
    for (int n = 1; n <= 12; ++n) {
        std::string piece = "p";
        piece.append(std::to_string(n)).append(".TQX");
        expected.push_back(status(dir, piece));
    }
    expected.push_back("write_int: 12 0");
    expected.push_back(k_completed + "12 files written");
    EXPECT_EQ(transcript, expected);
    EXPECT_EQ(dir.names().size(), 13u);
    // Piece 10 follows the cut after move 9, so the rapid in its header must return to X 9.
    EXPECT_NE(read_file(dir / "p10.TQX").find("0 9. 0. 0. -1. 0."), std::string::npos);
}

TEST(Command, RefusedLaterPieceStopsTheRun) {
    fresh_module();
    ScratchDir dir;
    write_file(dir / "p.TQX", crlf(twelve_moves()));
    write_file(dir / "p3.TQX", "old");
    // The single answer is used up by p3.TQX, the one piece name that already exists.
    scripted_host().overwrite_answers = {false};
    const Lines transcript = split_file(dir / "p.TQX", 0.3);
    // The refusal comes before a status line for piece 3, and the output error stands in place of
    // the count and the completion message.
    EXPECT_EQ(transcript, (Lines{"file prompt: /work/T.TQX [r .TQX]",
                                 "size prompt: TQX file size (KB)  = 10 [1, 1e+35]", "clear",
                                 status(dir, "p1.TQX"), status(dir, "p2.TQX"),
                                 "question: " + (dir / "p3.TQX").string() +
                                     " exists. OK to overwrite?",
                                 k_output_error}));
    EXPECT_EQ(dir.names(), (Lines{"p.TQX", "p1.TQX", "p2.TQX", "p3.TQX"}));
    EXPECT_EQ(read_file(dir / "p3.TQX"), "old");
    const Lines input = twelve_moves();
    // Twelve lines are six records. Pieces finished before the refusal stay complete, trailer
    // included, and the next six lines form piece 2.
    EXPECT_EQ(first_difference(crlf(joined({Lines(input.begin(), input.begin() + 12), k_end_at_zero})),
                               read_file(dir / "p1.TQX")),
              "");
    EXPECT_EQ(first_difference(crlf(joined({header_at(6), Lines(input.begin() + 12, input.begin() + 18),
                                            k_end_at_zero})),
                               read_file(dir / "p2.TQX")),
              "");
    // The state outlives the command, so a pointer left here would show that the stopped run did
    // not release its files.
    EXPECT_EQ(section_state.settings.input_file, nullptr);
    EXPECT_EQ(section_state.output.section_file, nullptr);
}

TEST(Command, PieceThatCannotBeWrittenStopsTheRunAndLeavesNoTemporaryFile) {
    fresh_module();
    ScratchDir dir;
    write_file(dir / "p.TQX", crlf(twelve_moves()));
    std::filesystem::create_directory(dir / "p2.TQX");  // the piece can't take its name
    const Lines transcript = split_file(dir / "p.TQX", 0.3);
    EXPECT_EQ(transcript.back(), k_output_error);
    for (const std::string& line : transcript) EXPECT_EQ(line.find("write_int"), std::string::npos);
    // The exact list would reveal a leftover temporary file. Piece 1 was finished before the
    // failure and stays.
    EXPECT_EQ(dir.names(), (Lines{"p.TQX", "p1.TQX", "p2.TQX"}));
    EXPECT_TRUE(std::filesystem::is_directory(dir / "p2.TQX"));
    EXPECT_EQ(section_state.settings.input_file, nullptr);
    EXPECT_EQ(section_state.output.section_file, nullptr);
}

// Writes beyond `bytes` fail (as on a full disk) while the object lives.
class FileSizeLimit {
public:
    // Going over RLIMIT_FSIZE raises SIGXFSZ, which ends the process by default. With the signal
    // ignored the write returns an error instead. Just the soft limit is lowered, so the
    // destructor can raise it again without special rights.
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        previous_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved_;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    // The limit goes back first and the signal handling second, so that no write can meet the low
    // limit while the signal could end the process.
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previous_);
    }
    // A copy would restore the saved limit and handler a second time, possibly in the middle of
    // another object's life.
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit saved_{};
    void (*previous_)(int) = nullptr;
};

TEST(Command, WriteFailureStopsTheRunAndDiscardsThePiece) {
    struct Case {
        const char* what;
        std::size_t records;  // of 1 KB each, in one piece
    };
    // Both sizes exceed the 50000 bytes allowed below: 3000 records are 3,000,000 bytes and 100
    // records are 100,000. The smaller amount is meant to stay buffered until closing, so changing
    // either number can move the point of failure.
    const Case cases[] = {
        {"a write fails while the piece is written", 3000},
        {"the last write fails when the piece is closed", 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fresh_module();
        ScratchDir dir;
        Lines input;
        for (std::size_t x = 1; x <= c.records; ++x) {
            // Moving the strings out of the temporary and appending them avoids joined(), which
            // would copy the whole list again for each of up to 3000 records.
            for (std::string& line : move_at(static_cast<int>(x), 995)) input.push_back(std::move(line));
        }
        // Both files have to be written before the limit is set, because it applies to the whole
        // process and the larger input would not fit under it.
        write_file(dir / "p.TQX", crlf(input));
        write_file(dir / "p1.TQX", "old");
        Lines transcript;
        {
            const FileSizeLimit limit(50000);
            // At 1e6 KB no cut can happen, so the failure falls in the first piece.
            transcript = split_file(dir / "p.TQX", 1e6);
        }
        EXPECT_EQ(transcript.back(), k_output_error);
        for (const std::string& line : transcript) EXPECT_EQ(line.find("write_int"), std::string::npos);
        // The piece that failed is gone; what stood under its name is untouched.
        EXPECT_EQ(dir.names(), (Lines{"p.TQX", "p1.TQX"}));
        EXPECT_EQ(read_file(dir / "p1.TQX"), "old");
        EXPECT_EQ(section_state.settings.input_file, nullptr);
        EXPECT_EQ(section_state.output.section_file, nullptr);
    }
}

TEST(Command, FirstPieceThatCannotBeOpenedEndsTheRunQuietly) {
    fresh_module();
    ScratchDir dir;
    write_file(dir / "p.TQX", crlf(twelve_moves()));
    Lines transcript;
    {
        // Room for one more open file: the input opens, its first piece can't.
        const int lowest_free = open("/dev/null", O_RDONLY);
        ASSERT_GE(lowest_free, 0);
        close(lowest_free);
        rlimit saved{};
        getrlimit(RLIMIT_NOFILE, &saved);
        rlimit limit = saved;
        // RLIMIT_NOFILE is one above the highest descriptor allowed. If the probe returned 3, the
        // limit is 4: the input takes 3 and the next open fails.
        limit.rlim_cur = static_cast<rlim_t>(lowest_free) + 1;
        setrlimit(RLIMIT_NOFILE, &limit);
        transcript = split_file(dir / "p.TQX", 0.3);
        // The limit must be back before the checks, since listing the scratch folder needs a
        // descriptor too.
        setrlimit(RLIMIT_NOFILE, &saved);
    }
    // Nothing is shown, no size is asked, nothing is left behind.
    EXPECT_EQ(transcript, (Lines{"file prompt: /work/T.TQX [r .TQX]"}));
    EXPECT_EQ(dir.names(), (Lines{"p.TQX"}));
    EXPECT_EQ(section_state.settings.input_file, nullptr);
    EXPECT_EQ(section_state.output.section_file, nullptr);
}

// The steps share one module state and one folder, so their order matters: each one relies on the
// offers and files that the steps before it left.
TEST(Command, CancelledPromptsLeaveNothingBehind) {
    fresh_module();
    ScratchDir dir;
    ScriptedHost& host = scripted_host();
    write_file(dir / "p.TQX", crlf(twelve_moves()));

    // The file prompt.
    host.input_answer.reset();
    m_main();
    EXPECT_EQ(host.transcript, (Lines{"file prompt: /work/T.TQX [r .TQX]"}));
    // The current folder was read on the first run only.
    host.working_directory = "/elsewhere/";
    host.transcript.clear();
    m_main();
    EXPECT_EQ(host.transcript, (Lines{"file prompt: /work/T.TQX [r .TQX]"}));

    // The size prompt, with no first piece there before.
    host.transcript.clear();
    host.input_answer = (dir / "p.TQX").string();
    host.size_answer.reset();
    m_main();
    EXPECT_EQ(host.transcript, (Lines{"file prompt: /work/T.TQX [r .TQX]",
                                      "size prompt: TQX file size (KB)  = 10 [1, 1e+35]"}));
    // The first piece is opened before the size is asked, so cancelling there has to discard it
    // again. The folder must show no trace of it.
    EXPECT_EQ(dir.names(), (Lines{"p.TQX"}));

    // The size prompt, with a first piece there that the user let go.
    write_file(dir / "p1.TQX", "old");
    host.transcript.clear();
    m_main();
    const std::string question = "question: " + (dir / "p1.TQX").string() + " exists. OK to overwrite?";
    // The input is offered again although its run was cancelled at the size prompt: opening it was
    // enough to remember the path.
    EXPECT_EQ(host.transcript, (Lines{"file prompt: " + (dir / "p.TQX").string() + " [r .TQX]",
                                      question, "size prompt: TQX file size (KB)  = 10 [1, 1e+35]"}));
    EXPECT_EQ(dir.names(), (Lines{"p.TQX", "p1.TQX"}));
    EXPECT_EQ(read_file(dir / "p1.TQX"), "old");
    EXPECT_EQ(section_state.settings.input_file, nullptr);
    EXPECT_EQ(section_state.output.section_file, nullptr);
    // A cancelled size prompt leaves the default limit in force.
    EXPECT_EQ(section_state.settings.size_limit, k_default_size_kb * k_bytes_per_kb);

    // The overwrite question of the first piece answered no.
    host.transcript.clear();
    host.overwrite_answers = {false};
    host.size_answer = 0.3;
    m_main();
    // After a no to the first piece the run ends without asking for a size and, unlike a refused
    // later piece, without an error message.
    EXPECT_EQ(host.transcript, (Lines{"file prompt: " + (dir / "p.TQX").string() + " [r .TQX]",
                                      question}));
    EXPECT_EQ(read_file(dir / "p1.TQX"), "old");
    EXPECT_EQ(section_state.settings.input_file, nullptr);

    // A following run overwrites it after confirmation.
    host.transcript.clear();
    // The one refusal has been used up, so this time the question is answered yes. The size answer
    // of 0.3 is still set.
    m_main();
    EXPECT_EQ(host.transcript.at(1), question);
    // The last record passes the threshold too: piece 4 holds a header alone.
    EXPECT_EQ(host.transcript.back(), k_completed + "4 files written");
    // The first code line of the input now stands where "old" was.
    EXPECT_EQ(read_file(dir / "p1.TQX").substr(0, 3), "1\r\n");
    EXPECT_EQ(dir.names(), (Lines{"p.TQX", "p1.TQX", "p2.TQX", "p3.TQX", "p4.TQX"}));
    EXPECT_EQ(first_difference(crlf(joined({header_at(12), k_end_at_zero})), read_file(dir / "p4.TQX")),
              "");
}

TEST(Command, InputThatCannotBeOpenedIsReported) {
    fresh_module();
    ScratchDir dir;
    ScriptedHost& host = scripted_host();
    // The second input is the folder itself. On Linux a folder can be opened for reading, so a
    // successful open alone would not prove that the input is usable.
    for (const std::filesystem::path& input : {dir / "missing.TQX", dir.path()}) {
        host.transcript.clear();
        host.input_answer = input.string();
        host.size_answer = 1.0;
        m_main();
        EXPECT_EQ(host.transcript, (Lines{"file prompt: /work/T.TQX [r .TQX]",
                                          "message: Error - cannot open input file " + input.string()}));
    }
    // An input that fails to open does not become the next offer, which is also why both rounds of
    // the loop expect the same prompt.
    EXPECT_EQ(section_state.settings.last_input_path, "/work/T.TQX");
    EXPECT_TRUE(dir.names().empty());
}

TEST(Command, InputThatCannotBeReadToItsEndIsReported) {
    // Reading a process's own memory from address 0 fails with an I/O
    // error: the input opens, but its first read fails.
    fresh_module();
    ScratchDir dir;
    const std::filesystem::path input = dir / "part.TQX";
    // The link gives the unreadable source a name inside the scratch folder, so that pieces named
    // after it would appear there and be seen by the last check.
    std::filesystem::create_symlink("/proc/self/mem", input);
    const Lines transcript = split_file(input, 1.0);
    EXPECT_EQ(transcript.back(), "message: Error - cannot read input file " + input.string());
    for (const std::string& line : transcript) EXPECT_EQ(line.rfind("write_int", 0), std::string::npos);
    // The link is the sole entry left: the read error must not leave a piece with a trailer that
    // looks like a complete result.
    EXPECT_EQ(dir.names(), (Lines{"part.TQX"}));
}

TEST(Command, InputShapes) {
    struct Case {
        const char* what;
        std::string input;
        Lines piece;
    };
    // Inputs are raw strings because the line ends are under test. Records are pairs of lines, so
    // a code line without its parameters is dropped. One CR directly before a line feed is
    // removed: "7\r\r\n" is read as "7\r". The final "\r" has no line feed after it and so remains
    // text, with a new CRLF written behind it.
    const Case cases[] = {
        {"empty input: one piece with the trailer alone", "", k_end_at_zero},
        {"odd number of lines: the last code line is dropped", crlf(joined({move_at(1), {"1"}})),
         joined({move_at(1), k_end_at_zero})},
        {"a dangling code line without its line end too", crlf(move_at(1)) + "1",
         joined({move_at(1), k_end_at_zero})},
        {"a last line without its line end is kept", crlf(move_at(1)) + "1\r\n0 2 0 0 100 0",
         joined({move_at(1), move_at(2), k_end_at_zero})},
        {"LF line ends are written as CRLF", "1\n0 1 0 0 100 0\n",
         joined({{"1", "0 1 0 0 100 0"}, k_end_at_zero})},
        {"the one CR before the line feed is line end, any other is kept",
         "7\r\r\nA\rB\r\n1\r\n0 1 0 0 100 0\r", joined({{"7\r", "A\rB", "1", "0 1 0 0 100 0\r"},
                                                    k_end_at_zero})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fresh_module();
        ScratchDir dir;
        write_file(dir / "p.TQX", c.input);
        const Lines transcript = split_file(dir / "p.TQX", 10);
        EXPECT_EQ(transcript.back(), k_completed + "1 files written");
        EXPECT_EQ(first_difference(crlf(c.piece), read_file(dir / "p1.TQX")), "");
        EXPECT_EQ(dir.names(), (Lines{"p.TQX", "p1.TQX"}));
    }
}

TEST(Command, LongLinesAreCopiedWholeAndCounted) {
    fresh_module();
    ScratchDir dir;
    // The text record counts 5008 bytes, well over the threshold of 950, but it is no split point,
    // so the move to X 1 still goes into piece 1.
    const std::string text(5000, 't');
    write_file(dir / "p.TQX", crlf(joined({{"1012", text}, move_at(1), move_at(2)})));
    split_file(dir / "p.TQX", 1.0);
    // The long text alone passes the threshold; the cut follows the first move.
    EXPECT_EQ(first_difference(crlf(joined({{"1012", text}, move_at(1), k_end_at_zero})),
                               read_file(dir / "p1.TQX")),
              "");
    // The header repeats the 1012 text in full, so the long line has to survive in the kept state
    // as well as in the direct copy.
    const Lines header = {"1050", "", "1011", "", "1012", text, "1013", "", "1001",
                          "0 0 0 0 0 0 0 0 100. 0 1. 0. 0. 0. 0. 0. 0 0. ", "0", "0 1. 0. 0. -1. 0."};
    EXPECT_EQ(first_difference(crlf(joined({header, move_at(2), k_end_at_zero})),
                               read_file(dir / "p2.TQX")),
              "");
}

// A file that leaves every kind of state behind: texts, a tool change, a
// drill cycle in force and multi-axis mode on.
const Lines k_leaves_state = {"1050", "first", "1016", "t16", "1001",
                              "1 1 0 0 0 764 0 0 10 0 0 0 7 0 0 5 0 0", "11", "4 4 4 0 0 0 20",
                              "81", "2 4 4 -1 0.5 1 2 3 4 5 6 7", "1", "0 9 9 9 30 1"};

// Splits the same input once in a fresh module and once after a run that leaves much state behind,
// and expects identical pieces. A value carried over would show up in a header or trailer.
TEST(Command, EachRunStartsFromACleanToolpathState) {
    // The input sets just the 1012 text and changes tools halfway. The texts it leaves unset would
    // expose values carried over from the other file, such as "first" or "t16".
    const Lines second = joined({{"1012", "second"}, move_at(1, 45), move_at(2, 45),
                                 {"1001", "2 2 0 0 0 500 0 0 40 0 0 0 3 1 1 6 0 0"},
                                 move_at(3, 45), move_at(4, 45)});
    ScratchDir fresh_dir;
    write_file(fresh_dir / "b.TQX", crlf(second));
    fresh_module();
    const Lines fresh_transcript = split_file(fresh_dir / "b.TQX", 0.15);
    const Lines pieces = {"b1.TQX", "b2.TQX", "b3.TQX", "b4.TQX"};
    // This has to hold before the comparison, as the loop below goes through these four names.
    ASSERT_EQ(fresh_dir.names(), joined({{"b.TQX"}, pieces}));

    ScratchDir dir;
    write_file(dir / "a.TQX", crlf(k_leaves_state));
    write_file(dir / "b.TQX", crlf(second));
    fresh_module();
    split_file(dir / "a.TQX", 0.15);
    // Makes sure that the first run really ended with something to clear; otherwise the comparison
    // would pass without testing anything.
    ASSERT_TRUE(section_state.toolpath.header_pending);
    const Lines transcript = split_file(dir / "b.TQX", 0.15);
    // The last input and size do carry over from one run to the next. Just the toolpath state
    // starts anew.
    EXPECT_EQ(transcript.at(0), "file prompt: " + (dir / "a.TQX").string() + " [r .TQX]");
    EXPECT_EQ(transcript.at(1), "size prompt: TQX file size (KB)  = 0.15 [1, 1e+35]");
    EXPECT_EQ(transcript.back(), fresh_transcript.back());
    for (const std::string& piece : pieces) {
        SCOPED_TRACE(piece);
        EXPECT_EQ(first_difference(read_file(fresh_dir / piece), read_file(dir / piece)), "");
    }
    EXPECT_EQ(dir.names(), (Lines{"a.TQX", "a1.TQX", "a2.TQX", "a3.TQX", "b.TQX", "b1.TQX",
                                  "b2.TQX", "b3.TQX", "b4.TQX"}));
}

}  // namespace
