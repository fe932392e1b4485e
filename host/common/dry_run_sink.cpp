// The sink of a dry run: its observer is told of every piece, and nothing
// is created, written or replaced.
#include <atomic>
#include <new>

#include "common/piece_sink.h"
#include "common/platform.h"

namespace {

// The lines of a dry run are refused before they reach a buffer.
const std::atomic<bool> k_every_line_refused{true};

class DryRunSink final : public PieceSink {
public:
    explicit DryRunSink(HostPieceObserver* observer) : PieceSink(operations()), observer_(observer) {}

    HostFile* open(const char* directory, const char* path) {
        auto* const file = new (std::nothrow) HostFile;
        if (file == nullptr) return nullptr;
        file->sink = this;
        file->refused = &k_every_line_refused;
        file->file.final_path.assign(directory).append(path);
        file->observer = observer_;
        file->dry_run = true;
        observer_->piece_opened(file->file.final_path, path_exists(file->file.final_path));
        return file;
    }

    // Never called: the lines of a dry run go to the observer only.
    bool put_past_buffer(HostFile& /*file*/, const char* /*line*/, std::size_t /*size*/) { return true; }

    bool close(HostFile* file) {
        delete file;
        observer_->piece_closed();
        observer_->piece_result(PieceResult::in_place);
        return true;
    }

    void discard(HostFile* file) {
        delete file;
        observer_->piece_discarded();
    }

    // Every piece counts as new: no overwrite question is asked.
    bool file_exists(const std::string& /*path*/) { return false; }

    void run_ends() {}

    PieceError take_error() { return {}; }

private:
    static const PieceSinkOperations& operations() {
        static constexpr PieceSinkOperations table = sink_operations<DryRunSink>();
        return table;
    }

    HostPieceObserver* const observer_;
};

}  // namespace

PieceSinkPtr make_dry_run_sink(const PieceSettings& settings) {
    return PieceSinkPtr(new (std::nothrow) DryRunSink(settings.observer));
}
