// The piece files through the sink a run chooses: what its observer hears,
// what stands in the folder, and the errors kept between runs.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/common/host_common.h"
#include "host/common/piece_observer.h"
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
