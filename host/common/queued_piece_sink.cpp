// The queued sink, where the host has threads: the writer thread creates,
// writes, closes and names the pieces in the order they were given, while
// the calling thread goes on with the next records. A piece's failure then
// shows at a later open, write or close; the close of the run's last piece
// waits until every piece is in place, so that the run's result is known
// before its completion is reported.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <new>
#include <utility>

#include "common/host_paths.h"
#include "common/piece_sink.h"
#include "common/piece_writer.h"
#include "common/platform.h"
#include "seam/record_format.h"

namespace {

// The writer thread's buffers: enough to keep it busy while the next piece
// fills, few enough to bound the memory in flight.
constexpr std::size_t k_queued_buffer_size = std::size_t{256} << 10;
constexpr std::size_t k_queued_buffers = 8;

class QueuedSink final : public PieceSink {
public:
    QueuedSink(const PieceSettings& settings, TemporaryPieces& temporaries, PieceSinkPtr fallback)
        : PieceSink(operations()), settings_(settings), temporaries_(temporaries), fallback_(std::move(fallback)) {}
    ~QueuedSink();
    QueuedSink(const QueuedSink&) = delete;
    QueuedSink& operator=(const QueuedSink&) = delete;

    HostFile* open(const char* directory, const char* path);
    bool put_past_buffer(HostFile& file, const char* line, std::size_t size);
    bool close(HostFile* file);
    void discard(HostFile* file);
    bool file_exists(const std::string& path);
    void run_ends() { run_ending_ = true; }
    PieceError take_error();

    // On the writer thread, in the order the jobs were given.
    static void run_job(const PieceJob& job) { static_cast<QueuedSink*>(job.file->sink)->run(job); }

private:
    static const PieceSinkOperations& operations();
    void run(const PieceJob& job);
    void write_queued(HostFile& file, const char* data, std::size_t size);
    void set_outcome(HostFile& file, PieceResult result);
    void tell_results(bool all);
    void hand_over(HostFile& file);
    void append_queued(HostFile& file, const char* data, std::size_t size);

    const PieceSettings settings_;
    TemporaryPieces& temporaries_;
    // The pieces opened when the writer thread could not be started.
    const PieceSinkPtr fallback_;
    // Set on the writer thread once a piece failed; later pieces are then
    // given up, and the calling thread's next open, write or close fails.
    std::atomic<bool> writer_failed_{false};
    // The run stops after the current record (the calling thread's).
    bool run_ending_ = false;
    // The watched pieces closed and given to the writer whose results the
    // observer has not heard yet, in the order they were closed.
    std::deque<HostFile*> awaiting_;
    // Why a piece failed on the calling thread, and on the writer thread
    // (written there only, read once it is idle).
    PieceError error_;
    PieceError writer_error_;
    // Last: its thread stops before anything it works on goes.
    PieceWriter writer_;
};

const PieceSinkOperations& QueuedSink::operations() {
    static constexpr PieceSinkOperations table = sink_operations<QueuedSink>();
    return table;
}

QueuedSink::~QueuedSink() {
    // No job of this sink's is left to the writer.
    writer_.wait();
    for (HostFile* const file : awaiting_) delete file;
}

// On the writer thread: creates the piece if it is not yet, and writes.
void QueuedSink::write_queued(HostFile& file, const char* data, std::size_t size) {
    PieceFile& piece = file.file;
    if (piece.failed.load(std::memory_order_relaxed)) return;
    if (writer_failed_.load()) {
        piece.failed.store(true, std::memory_order_relaxed);
        return;
    }
    if (piece.stream == nullptr && !create_piece(piece, temporaries_, writer_error_)) {
        piece.failed.store(true, std::memory_order_relaxed);
        file.not_created = true;
        writer_failed_.store(true);
        return;
    }
    if (size > 0) {
        write_piece(piece, data, size, writer_error_);
        if (piece.failed.load(std::memory_order_relaxed)) writer_failed_.store(true);
    }
}

// A watched piece is freed once its observer heard the result; any other
// is freed now.
void QueuedSink::set_outcome(HostFile& file, PieceResult result) {
    if (file.observer != nullptr) {
        file.outcome.store(1 + static_cast<int>(result), std::memory_order_release);
    } else {
        delete &file;
    }
}

void QueuedSink::run(const PieceJob& job) {
    HostFile& file = *job.file;
    switch (job.kind) {
        case PieceJob::Kind::write: write_queued(file, job.data, job.size); return;
        case PieceJob::Kind::close: {
            // The last bytes come with the close; a piece with nothing in it is created too.
            write_queued(file, job.data, job.size);
            bool good = false;
            if (file.file.failed.load(std::memory_order_relaxed)) {
                drop_piece(file.file);
            } else if (finish_piece(file.file, temporaries_, settings_.size_limit, writer_error_)) {
                good = true;
            } else {
                writer_failed_.store(true);
            }
            set_outcome(file, good               ? PieceResult::in_place
                              : file.not_created ? PieceResult::not_created
                                                 : PieceResult::failed);
            return;
        }
        case PieceJob::Kind::discard:
            drop_piece(file.file);
            set_outcome(file, file.not_created ? PieceResult::not_created : PieceResult::failed);
            return;
    }
}

// Tells the observers the results the writer has, in order; with `all`,
// waits for the writer first, so that every result is told.
void QueuedSink::tell_results(bool all) {
    if (awaiting_.empty()) return;
    if (all) writer_.wait();
    while (!awaiting_.empty()) {
        HostFile* const file = awaiting_.front();
        const int outcome = file->outcome.load(std::memory_order_acquire);
        if (outcome == 0) return;
        awaiting_.pop_front();
        HostPieceObserver* const observer = file->observer;
        delete file;
        observer->piece_result(static_cast<PieceResult>(outcome - 1));
    }
}

// Hands the full buffer to the writer and takes a free one.
void QueuedSink::hand_over(HostFile& file) {
    writer_.give({&file, PieceJob::Kind::write, file.buffer, file.used});
    file.buffer = writer_.buffer();
    file.used = 0;
}

void QueuedSink::append_queued(HostFile& file, const char* data, std::size_t size) {
    while (size > 0) {
        if (file.used == file.capacity) hand_over(file);
        const std::size_t part = std::min(size, file.capacity - file.used);
        std::memcpy(file.buffer + file.used, data, part);
        file.used += part;
        data += part;
        size -= part;
    }
}

HostFile* QueuedSink::open(const char* directory, const char* path) {
    if (!writer_.start(run_job, k_queued_buffers, k_queued_buffer_size)) return fallback_->open(directory, path);
    tell_results(false);
    // A piece before this one failed: the run stops there, as it would
    // have on one thread before opening this one.
    if (writer_failed_.load()) return nullptr;
    auto* const file = new (std::nothrow) HostFile;
    if (file == nullptr) return fallback_->open(directory, path);
    file->refused = &writer_failed_;
    file->sink = this;
    PieceFile& piece = file->file;
    piece.final_path.assign(directory).append(path);
    piece.sync = settings_.sync;
    temporaries_.sweep_once(piece.final_path.substr(0, directory_length(piece.final_path.data(), piece.final_path.size())),
                            settings_.notice);
    piece.replaces = temporaries_.stood_at(piece.final_path);
    if (HostPieceObserver* const observer = settings_.observer) {
        // The writer creates the piece, unless nothing is in flight (the
        // run's first piece: a piece that cannot be created then stops the
        // run before it begins, as on one thread) or the observer follows
        // the records. It is asked to now, so that the piece's file is made
        // while the piece is written, as on one thread.
        if (awaiting_.empty() || observer->follows_records()) {
            if (!create_piece(piece, temporaries_, error_)) {
                delete file;
                return nullptr;
            }
        } else {
            writer_.give({file, PieceJob::Kind::write, nullptr, 0});
        }
        file->observer = observer;
        observer->piece_opened(piece.final_path, piece.replaces);
    }
    file->buffer = writer_.buffer();
    file->capacity = k_queued_buffer_size;
    return file;
}

bool QueuedSink::put_past_buffer(HostFile& file, const char* line, std::size_t size) {
    append_queued(file, line, size);
    append_queued(file, k_line_end.data(), k_line_end_size);
    return true;
}

bool QueuedSink::close(HostFile* file) {
    HostPieceObserver* const observer = file->observer;
    char* const last = file->used > 0 ? file->buffer : nullptr;
    if (last == nullptr) writer_.give_back(file->buffer);
    const std::size_t size = file->used;
    file->buffer = nullptr;
    file->used = 0;
    if (observer != nullptr) {
        observer->piece_closed();
        awaiting_.push_back(file);
    }
    writer_.give({file, PieceJob::Kind::close, last, size});
    // The run's result must be known before its completion is reported.
    if (run_ending_) {
        writer_.wait();
        tell_results(true);
    } else {
        tell_results(false);
    }
    return !writer_failed_.load();
}

void QueuedSink::discard(HostFile* file) {
    writer_.give_back(file->buffer);
    file->buffer = nullptr;
    file->used = 0;
    // A watched piece given up is told in order too: it may be one the
    // writer could not create, which is no piece of the run.
    HostPieceObserver* const observer = file->observer;
    if (observer != nullptr) {
        observer->piece_closed();
        awaiting_.push_back(file);
    }
    writer_.give({file, PieceJob::Kind::discard, nullptr, 0});
}

bool QueuedSink::file_exists(const std::string& path) {
    const bool exists = path_exists(path);
    temporaries_.remember_look(path, exists);
    if (exists) {
        // A question about replacing the file follows: it is asked only
        // once every piece before is in place, and not at all when one
        // failed (the open that follows then fails, the run stops there).
        writer_.wait();
        tell_results(true);
        if (writer_failed_.load()) return false;
    }
    return exists;
}

PieceError QueuedSink::take_error() {
    // Every piece given to the writer is in place or given up first. Its
    // failure came first: the calling thread went on only with later pieces.
    writer_.wait();
    tell_results(true);
    writer_failed_.store(false);
    run_ending_ = false;
    PieceError fallback_error = fallback_->take_error();
    PieceError error;
    if (!writer_error_.text.empty()) {
        std::swap(error, writer_error_);
        error_ = {};
        return error;
    }
    std::swap(error, error_.text.empty() ? fallback_error : error_);
    error_ = {};
    return error;
}

}  // namespace

PieceSinkPtr make_queued_sink(const PieceSettings& settings, TemporaryPieces& temporaries) {
    PieceSinkPtr fallback = make_direct_sink(settings, temporaries);
    if (fallback == nullptr) return nullptr;
    return PieceSinkPtr(new (std::nothrow) QueuedSink(settings, temporaries, std::move(fallback)));
}
