// The direct sink: each piece is written on the calling thread, through a
// buffer of its own that is written out whenever it is full.
#include <cerrno>
#include <cstring>
#include <new>
#include <utility>

#include "common/host_paths.h"
#include "common/piece_sink.h"
#include "common/platform.h"
#include "seam/record_format.h"

namespace {

constexpr std::size_t k_buffer_size = std::size_t{1} << 20;

// Each open piece holds a buffer of its own, which passes to the next piece through spare_. A file
// that open() returned must go to either close() or discard(), once: both delete it.
class DirectSink final : public PieceSink {
public:
    DirectSink(const PieceSettings& settings, TemporaryPieces& temporaries)
        : PieceSink(operations()), settings_(settings), temporaries_(temporaries) {}
    ~DirectSink() { delete[] spare_; }
    DirectSink(const DirectSink&) = delete;
    DirectSink& operator=(const DirectSink&) = delete;

    HostFile* open(const char* directory, const char* path);
    bool put_past_buffer(HostFile& file, const char* line, std::size_t size);
    bool close(HostFile* file);
    void discard(HostFile* file);
    bool file_exists(const std::string& path);
    void run_ends() {}
    PieceError take_error();

private:
    static const PieceSinkOperations& operations();
    bool flush_buffer(HostFile& file);
    // Puts `size` bytes in the piece's buffer, flushing it first when they do not
    // fit; bytes larger than the buffer are written straight.
    void put_bytes(HostFile& file, const char* data, std::size_t size);
    char* take_buffer();
    void release(HostFile* file);

    const PieceSettings settings_;
    TemporaryPieces& temporaries_;
    PieceError error_;
    // The buffer of the piece closed last, kept for the next piece: a run of
    // many small pieces neither allocates nor touches fresh memory for each.
    char* spare_ = nullptr;
};

const PieceSinkOperations& DirectSink::operations() {
    static constexpr PieceSinkOperations table = sink_operations<DirectSink>();
    return table;
}

// Clears spare_ as it hands the buffer over, so two pieces open at once never share one. Null when
// no memory was left.
char* DirectSink::take_buffer() {
    char* const spare = spare_;
    spare_ = nullptr;
    return spare != nullptr ? spare : new (std::nothrow) char[k_buffer_size];
}

// Frees the buffer kept before, so at most one lies idle. open() also comes here with a file that
// got no buffer, and then spare_ is left alone.
void DirectSink::release(HostFile* file) {
    if (file->buffer != nullptr) {
        delete[] spare_;
        spare_ = file->buffer;
    }
    delete file;
}

// The buffer counts as empty afterwards even when the piece has failed: its bytes are dropped, and
// nothing more is written to a failed piece.
bool DirectSink::flush_buffer(HostFile& file) {
    if (file.used > 0 && !file.file.failed.load(std::memory_order_relaxed)) {
        write_piece(file.file, file.buffer, file.used, error_);
    }
    file.used = 0;
    return !file.file.failed.load(std::memory_order_relaxed);
}

void DirectSink::put_bytes(HostFile& file, const char* data, std::size_t size) {
    // Comparing with the room left relies on used staying within k_buffer_size. With 1048570 of
    // the 1048576 bytes used, 6 more still fit, while 7 cause a flush first.
    if (size > k_buffer_size - file.used) {
        if (!flush_buffer(file)) return;
        // The buffer was just emptied, so writing straight to the file keeps the bytes in order.
        // Exactly k_buffer_size bytes still go through the buffer.
        if (size > k_buffer_size) {
            write_piece(file.file, data, size, error_);
            return;
        }
    }
    std::memcpy(file.buffer + file.used, data, size);
    file.used += size;
}

HostFile* DirectSink::open(const char* directory, const char* path) {
    auto* const file = new (std::nothrow) HostFile;
    if (file == nullptr) return nullptr;
    file->buffer = take_buffer();
    if (file->buffer == nullptr) {
        release(file);
        return nullptr;
    }
    file->capacity = k_buffer_size;
    // Points at the piece's own failed flag, so a failed write shows through it without a second
    // flag to keep in step.
    file->refused = &file->file.failed;
    file->sink = this;
    PieceFile& piece = file->file;
    piece.final_path.assign(directory).append(path);
    piece.sync = settings_.sync;
    temporaries_.sweep_once(piece.final_path.substr(0, directory_length(piece.final_path.data(), piece.final_path.size())),
                            settings_.notice);
    piece.replaces = temporaries_.stood_at(piece.final_path);
    const bool existed = piece.replaces && settings_.observer != nullptr;
    if (!create_piece(piece, temporaries_, error_)) {
        release(file);
        return nullptr;
    }
    // The observer hears of a piece only once create_piece succeeded, so a failed open leaves it
    // no opening without an end.
    if (settings_.observer != nullptr) {
        file->observer = settings_.observer;
        settings_.observer->piece_opened(piece.final_path, existed);
    }
    return file;
}

// True means that the piece has not failed, not that the line is in the file: it may still lie in
// the buffer, and a later flush can fail.
bool DirectSink::put_past_buffer(HostFile& file, const char* line, std::size_t size) {
    put_bytes(file, line, size);
    put_bytes(file, k_line_end.data(), k_line_end_size);
    return !file.file.failed.load(std::memory_order_relaxed);
}

bool DirectSink::close(HostFile* file) {
    // Fetched now because release() deletes the file before the observer is told.
    HostPieceObserver* const observer = file->observer;
    // A failed flush leaves the piece failed: finishing it then only closes
    // and removes it.
    flush_buffer(*file);
    const bool good = finish_piece(file->file, temporaries_, settings_.size_limit, error_);
    release(file);
    // A failed piece is told as closed too, and its result follows.
    if (observer != nullptr) {
        observer->piece_closed();
        observer->piece_result(good ? PieceResult::in_place : PieceResult::failed);
    }
    return good;
}

// Bytes still in the buffer are not flushed, as the piece is dropped anyway. The observer gets
// piece_discarded alone, with neither a close nor a result.
void DirectSink::discard(HostFile* file) {
    HostPieceObserver* const observer = file->observer;
    drop_piece(file->file);
    release(file);
    if (observer != nullptr) observer->piece_discarded();
}

// The answer is also noted in temporaries_, the object that open() asks whether a file stood at
// the path.
bool DirectSink::file_exists(const std::string& path) {
    const bool exists = path_exists(path);
    temporaries_.remember_look(path, exists);
    return exists;
}

// Swapping with a fresh error clears the kept one, so a failure is handed out once.
PieceError DirectSink::take_error() {
    PieceError error;
    std::swap(error, error_);
    return error;
}

}  // namespace

// The settings are copied, but temporaries is held by reference and must outlive the sink. The
// pointer is null when no memory was left.
PieceSinkPtr make_direct_sink(const PieceSettings& settings, TemporaryPieces& temporaries) {
    return PieceSinkPtr(new (std::nothrow) DirectSink(settings, temporaries));
}
