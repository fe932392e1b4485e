// The piece files through the sink a run chooses: what its observer hears,
// what stands in the folder, and the errors kept between runs.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/common/host_common.h"
#include "host/common/piece_observer.h"
#include "seam/host_batches.h"
#include "seam/record_format.h"
#include "tests/test_support.h"

namespace fs = std::filesystem;

namespace {

// Records every call of the file services, as one line each.
class RecordingObserver final : public HostPieceObserver {
public:
    void piece_opened(const std::string& path, bool existed) override {
        events.push_back("opened " + fs::path(path).filename().string() + (existed ? " (existed)" : ""));
    }
    bool piece_line(const char* /*line*/, std::size_t /*size*/) override { return true; }
    HostPieceCounts* piece_counts() override { return &counts; }
    void piece_closed() override { events.push_back("closed"); }
    void piece_result(PieceResult result) override {
        events.push_back(result == PieceResult::in_place ? "in place"
                         : result == PieceResult::failed ? "failed"
                                                         : "not created");
    }
    void piece_discarded() override { events.push_back("discarded"); }

    std::vector<std::string> events;
    HostPieceCounts counts;
};

// A program that a size of 0.3 KB cuts into several pieces.
fs::path program_in(const ScratchDir& dir) {
    const fs::path input = dir.path() / "part.TQX";
    fs::copy_file(fs::path(TQX_SOURCE_DIR) / "tests" / "golden" / "at_long_cut" / "part.TQX", input);
    return input;
}

// The events of kind `kind` ("opened", "closed" or a result) in `events`,
// in order.
std::vector<std::string> events_of(const std::vector<std::string>& events, const std::string& kind) {
    std::vector<std::string> found;
    for (const std::string& event : events) {
        if (event.rfind(kind, 0) == 0) found.push_back(event);
    }
    return found;
}

}  // namespace

// Every piece's result is heard before the run returns, with the writer
// thread too: the line reader tells the run's pieces that the input ended,
// so the last close waits for the writer. A dry run writes nothing.
TEST(PieceFiles, TheObserverHearsEveryResultBeforeTheRunReturns) {
    struct Case {
        unsigned threads;
        bool dry_run;
    };
    const Case cases[] = {{1, false}, {4, false}, {1, true}, {4, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE("threads " + std::to_string(c.threads) + (c.dry_run ? ", dry run" : ""));
        ScratchDir dir;
        const fs::path input = program_in(dir);
        fresh_module();
        host_set_threads(c.threads);
        RecordingObserver observer;
        PieceSettings settings;
        settings.threads = c.threads;
        settings.observer = &observer;
        settings.dry_run = c.dry_run;
        host_begin_pieces(settings);
        split_file(input, 0.3);
        const std::vector<std::string> heard = observer.events;
        host_end_pieces();
        host_set_threads(1);
        // A writer thread's results may come while later pieces are
        // written, in the order the pieces were closed.
        const std::vector<std::string> opened = events_of(heard, "opened");
        ASSERT_GE(opened.size(), 3u);
        for (std::size_t k = 0; k < opened.size(); ++k) {
            EXPECT_EQ(opened[k], "opened part" + std::to_string(k + 1) + ".TQX");
        }
        EXPECT_EQ(events_of(heard, "closed").size(), opened.size());
        EXPECT_EQ(events_of(heard, "in place").size(), opened.size());
        EXPECT_EQ(heard.size(), 3 * opened.size());
        EXPECT_EQ(heard.back(), "in place");
        EXPECT_EQ(observer.events, heard);
        EXPECT_EQ(host_take_piece_error(), "");
        if (c.dry_run) {
            EXPECT_EQ(dir.names(), (std::vector<std::string>{"part.TQX"}));
        } else {
            EXPECT_EQ(dir.names().size(), 1 + opened.size());
        }
    }
}

// A piece over the size limit fails the run; the error is kept when the
// next run's pieces begin before it was taken, and taken once.
TEST(PieceFiles, AnErrorNotTakenOutlastsTheRunsSink) {
    for (const unsigned threads : {1u, 4u}) {
        SCOPED_TRACE("threads " + std::to_string(threads));
        ScratchDir dir;
        const fs::path input = program_in(dir);
        fresh_module();
        host_set_threads(threads);
        PieceSettings settings;
        settings.threads = threads;
        settings.size_limit = 100;
        host_begin_pieces(settings);
        split_file(input, 0.3);
        host_begin_pieces(PieceSettings{});
        host_set_threads(1);
        const std::string error = host_take_piece_error();
        EXPECT_EQ(error.rfind("cannot put in place " + (dir.path() / "part1.TQX").string() + ": it is ", 0), 0u)
            << error;
        EXPECT_NE(error.find(" bytes, over the size limit of 100 bytes"), std::string::npos) << error;
        EXPECT_EQ(host_take_piece_error(), "");
        host_end_pieces();
        EXPECT_EQ(dir.names(), (std::vector<std::string>{"part.TQX"}));
    }
}

namespace {

// Tells the observer of a piece's first `told` lines, then counts.
class CountingObserver final : public HostPieceObserver {
public:
    explicit CountingObserver(std::size_t told) : told_(told) {}
    void piece_opened(const std::string&, bool) override {}
    bool piece_line(const char*, std::size_t size) override {
        lines_told += 1;
        bytes_told += size + k_line_end_size;
        return lines_told < told_;
    }
    HostPieceCounts* piece_counts() override { return &counts; }
    void piece_closed() override {}
    void piece_result(PieceResult) override {}
    void piece_discarded() override {}

    std::size_t lines_told = 0;
    std::uint64_t bytes_told = 0;
    HostPieceCounts counts;

private:
    std::size_t told_;
};

}  // namespace

// Copied lines handed over in runs (put_lines) are the bytes their fputln_hl
// calls write, whatever their line ends, across the piece's buffer and with
// the writer thread; an observer hears the lines it asks for and the rest
// is counted for it.
TEST(PieceFiles, RunsOfCopiedLinesAreWrittenAsLineByLine) {
    // About 3 MB of records, some with LF line ends, a few long lines.
    std::string bytes;
    std::string expected;
    std::size_t lines = 0;
    for (int n = 0; bytes.size() < 3'000'000; ++n) {
        const std::string code = n % 11 == 0 ? "1001" : "1";
        const std::string parameters = n % 997 == 0 ? std::string(70'000, '5') : "0 1.5 2 -3 " + std::to_string(n);
        const char* const end = n % 13 == 0 ? "\n" : "\r\n";
        bytes += code + "\r\n" + parameters + end;
        expected += code + "\r\n" + parameters + "\r\n";
        lines += 2;
    }
    struct Case {
        unsigned threads;
        std::size_t batch;
        std::size_t told;  // lines told the observer, whole records; 0: no observer
    };
    const Case cases[] = {{1, 512, 0}, {3, 512, 0}, {3, 64, 0}, {4, 100000, 0}, {1, 512, 6}, {3, 512, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE("threads " + std::to_string(c.threads) + ", batch " + std::to_string(c.batch) +
                     ", told " + std::to_string(c.told));
        ScratchDir dir;
        write_file(dir / "in.TQX", bytes);
        host_set_threads(c.threads);
        CountingObserver observer(c.told);
        PieceSettings settings;
        settings.threads = c.threads;
        if (c.told > 0) settings.observer = &observer;
        host_begin_pieces(settings);
        const HostBatchServices& services = *host_batch_services();
        HostInput* const input = fopen_input((dir / "in.TQX").c_str());
        ASSERT_NE(input, nullptr);
        unsigned char ok = 0;
        HostFile* const piece = fopen_hl("", (dir / "out.TQX").c_str(), "w", &ok);
        ASSERT_EQ(ok, 1);
        // Whole records of each batch in runs of varied length; a record
        // whose lines lie in two batches line by line.
        HostText left{};
        bool have_left = false;
        std::size_t run = 1;
        for (HostBatch batch{}; services.read_batch(input, c.batch, &batch) != 0;) {
            std::size_t at = 0;
            if (have_left) {
                EXPECT_EQ(fputln_hl(piece, left.data, left.size), 1);
                EXPECT_EQ(fputln_hl(piece, batch.lines[0].data, batch.lines[0].size), 1);
                at = 1;
                have_left = false;
            }
            while (batch.count - at >= 2) {
                const std::size_t records = std::min((batch.count - at) / 2, run);
                std::size_t size = 0;
                for (std::size_t i = at; i < at + 2 * records; ++i) size += batch.lines[i].size + k_line_end_size;
                EXPECT_EQ(services.put_lines(piece, batch.lines + at, 2 * records, size), 1);
                at += 2 * records;
                run = run % 97 + 1;
            }
            if (at < batch.count) {
                left = {batch.lines[at].data, batch.lines[at].size};
                have_left = true;
            }
        }
        EXPECT_FALSE(have_left);
        fclose_input(input);
        fclose_hl(piece, &ok);
        EXPECT_EQ(ok, 1);
        host_end_pieces();
        host_set_threads(1);
        EXPECT_TRUE(read_file(dir / "out.TQX") == expected);
        if (c.told > 0) {
            EXPECT_EQ(observer.lines_told, c.told);
            EXPECT_EQ(observer.bytes_told + observer.counts.bytes, expected.size());
            EXPECT_EQ(observer.lines_told / 2 + observer.counts.records, lines / 2);
        }
    }
}
