// Where a run's pieces go: the piece sink, chosen once as the run begins
// (host_begin_pieces) from its PieceSettings. The direct sink writes on the
// calling thread, the queued sink hands the pieces to the writer thread, the
// dry-run sink only tells the observer. The file services' entry points
// append a piece's lines to its buffer themselves and call the sink only for
// what is rare: a full buffer, an open, a close, a discard.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "common/host_common.h"
#include "common/piece_observer.h"
#include "seam/host_services.h"

// Why a piece failed, for the error taken after it.
struct PieceError {
    std::string text;  // "" when nothing failed
    // The bytes of the piece when it was over the size limit, else 0.
    std::uint64_t over_limit = 0;

    // Keeps that `what` failed for `path`, with the system's reason from errno.
    void record(const char* what, const std::string& path);
};

class TemporaryPieces;

// The file of a piece: written to a temporary (or unnamed) file, put in
// place under its name once complete.
struct PieceFile {
    std::FILE* stream = nullptr;  // null until created
    std::string final_path;
    // The named temporary file; empty while the piece is a file without a name.
    std::string temp_path;
    bool replaces = false;  // a file stood at its name when it opened
    // Set once writing failed; read by the calling thread's line writes.
    std::atomic<bool> failed{false};
    // Flushed to the disk before it takes its name, and the folder after.
    bool sync = false;
    std::uint64_t written = 0;  // bytes handed to the stream
};

// Creates the file of `file` (final_path and replaces set); false with the
// reason in `error`. The stream keeps no buffer of its own.
bool create_piece(PieceFile& file, TemporaryPieces& temporaries, PieceError& error);

// Writes `size` bytes at `data`; on the first failure keeps the reason in
// `error` and sets `failed`.
void write_piece(PieceFile& file, const char* data, std::size_t size, PieceError& error);

// Closes the piece and puts it in place (with `sync` flushed to the disk
// first, and its folder after), unless it is over `size_limit` (0: none).
// False when anything failed, with the reason in `error`; the temporary file
// is then removed (an unnamed file vanishes as it is closed).
bool finish_piece(PieceFile& file, TemporaryPieces& temporaries, std::uint64_t size_limit,
                  PieceError& error);

// Closes the piece, if it was created, and removes it.
void drop_piece(PieceFile& file);

class PieceSink;

// One open piece, as the module holds it.
struct HostFile {
    // The buffer the lines are appended to; the sink takes it when full.
    char* buffer = nullptr;
    std::size_t used = 0;
    std::size_t capacity = 0;
    // Set when the piece's lines are refused: its own failure, the writer
    // thread's, or always (a dry run, whose lines succeed unwritten).
    const std::atomic<bool>* refused = nullptr;
    PieceSink* sink = nullptr;
    // Set while a tool watches the pieces; `dry_run`: nothing is written.
    HostPieceObserver* observer = nullptr;
    bool dry_run = false;
    // Once the observer asks no more for the lines, they are counted into
    // `counts`, its own; `at_code`: the next line is a code line.
    bool tell_lines = true;
    bool at_code = true;
    HostPieceCounts* counts = nullptr;
    PieceFile file;
    // A watched piece's result, set by the writer thread once it is in
    // place or given up: 0 not yet, else 1 + PieceResult.
    std::atomic<int> outcome{0};
    bool not_created = false;  // the writer could not create it
};

// What the file services keep over the runs of a process of the folders
// they write pieces into: where the temporary pieces of killed runs were
// swept, whether a folder takes files without a name, and the last look at
// a piece's name.
class TemporaryPieces {
public:
    // Once per piece folder (`directory` ends in a separator, or is empty
    // for the working directory) a process writes into: removes the
    // temporary pieces that runs on this machine left when they were killed,
    // telling `notice` of each.
    void sweep_once(const std::string& directory, HostNotice notice);

    // Creates the file of a piece; null on failure with errno set. A new
    // piece is a file without a name where the folder has them; a piece
    // that replaces a file is a named temporary file beside it. `temp_path`
    // is left empty for an unnamed file.
    std::FILE* create_file(const std::string& final_path, bool replaces, std::string& temp_path);

    // Gives the unnamed file of `stream` a temporary name beside
    // `final_path` that no other file has; false with errno set (and
    // `temp_path` empty) when it cannot.
    bool name_temporary(std::FILE* stream, const std::string& final_path, std::string& temp_path);

    // Keeps the answer of file_exists about `path`, for the open that follows.
    void remember_look(const std::string& path, bool exists);

    // Whether a file stood at a piece's name when it opened: the look kept,
    // when it was about the same name, else a new one.
    bool stood_at(const std::string& path);

private:
    // Whether new pieces in the piece folder are files without a name: found
    // out as its first new piece is created.
    enum class UnnamedFiles { unknown, usable, unusable };

    void next_temporary_name(const std::string& final_path, std::string& temp_path);
    std::FILE* create_temporary(const std::string& final_path, std::string& temp_path);
    bool unnamed_files_work(const std::string& final_path);

    std::string swept_directory_;
    bool swept_ = false;
    std::atomic<UnnamedFiles> unnamed_files_{UnnamedFiles::unknown};
    std::atomic<unsigned> serial_{0};
    std::string asked_path_;
    bool asked_exists_ = false;
};

// What one kind of piece sink does: a table of its operations, one for each
// kind, as a VFS holds the methods of its files (see sink_operations). A
// table rather than virtual functions: no sink is a polymorphic class, so
// no call checks a dynamic type (the undefined-behaviour sanitizer's check
// needs a free file descriptor, which a run out of them lacks).
struct PieceSinkOperations {
    HostFile* (*open)(PieceSink& sink, const char* directory, const char* path);
    bool (*put_past_buffer)(HostFile& file, const char* line, std::size_t size);
    bool (*close)(HostFile* file);
    void (*discard)(HostFile* file);
    bool (*file_exists)(PieceSink& sink, const std::string& path);
    void (*run_ends)(PieceSink& sink);
    PieceError (*take_error)(PieceSink& sink);
    void (*destroy)(PieceSink* sink);
};

// A piece sink; each piece is given the sink that opened it.
class PieceSink {
public:
    explicit PieceSink(const PieceSinkOperations& operations) : operations_(operations) {}
    PieceSink(const PieceSink&) = delete;
    PieceSink& operator=(const PieceSink&) = delete;

    // Opens the piece `path` in `directory`; null when it may not be opened
    // or could not be, with the reason kept where one is known.
    HostFile* open(const char* directory, const char* path) { return operations_.open(*this, directory, path); }
    // Writes `size` bytes of `line` and the line end where they did not fit
    // the piece's buffer; false when writing failed.
    bool put_past_buffer(HostFile& file, const char* line, std::size_t size) {
        return operations_.put_past_buffer(file, line, size);
    }
    // Closes the piece and frees it; false when it failed (or, with a writer
    // thread, a piece before it did).
    bool close(HostFile* file) { return operations_.close(file); }
    // Gives up the piece and frees it.
    void discard(HostFile* file) { operations_.discard(file); }
    // file_exists for a piece's name.
    bool file_exists(const std::string& path) { return operations_.file_exists(*this, path); }
    // The run stops after the current record.
    void run_ends() { operations_.run_ends(*this); }
    // Waits until every piece is in place or given up, its observer told;
    // then takes the run's piece error (the writer thread's first, it came
    // first) and clears it.
    PieceError take_error() { return operations_.take_error(*this); }
    // Frees the sink, every piece of it closed or discarded.
    void destroy() { operations_.destroy(this); }

protected:
    ~PieceSink() = default;

private:
    const PieceSinkOperations& operations_;
};

// The operations of `Sink`, a PieceSink with member functions of the
// operations' names (run_ends among them, which may do nothing).
template <class Sink>
constexpr PieceSinkOperations sink_operations() {
    return {
        [](PieceSink& sink, const char* directory, const char* path) {
            return static_cast<Sink&>(sink).open(directory, path);
        },
        [](HostFile& file, const char* line, std::size_t size) {
            return static_cast<Sink&>(*file.sink).put_past_buffer(file, line, size);
        },
        [](HostFile* file) { return static_cast<Sink&>(*file->sink).close(file); },
        [](HostFile* file) { static_cast<Sink&>(*file->sink).discard(file); },
        [](PieceSink& sink, const std::string& path) { return static_cast<Sink&>(sink).file_exists(path); },
        [](PieceSink& sink) { static_cast<Sink&>(sink).run_ends(); },
        [](PieceSink& sink) { return static_cast<Sink&>(sink).take_error(); },
        [](PieceSink* sink) { delete static_cast<Sink*>(sink); },
    };
}

struct PieceSinkDestroy {
    void operator()(PieceSink* sink) const { sink->destroy(); }
};

// A piece sink owned: destroyed through its operations.
using PieceSinkPtr = std::unique_ptr<PieceSink, PieceSinkDestroy>;

// The sink that writes the pieces on the calling thread.
PieceSinkPtr make_direct_sink(const PieceSettings& settings, TemporaryPieces& temporaries);

// The sink that hands the pieces to the writer thread; null where the host
// has no threads.
PieceSinkPtr make_queued_sink(const PieceSettings& settings, TemporaryPieces& temporaries);

// The sink of a dry run: the observer is told, nothing is written.
PieceSinkPtr make_dry_run_sink(const PieceSettings& settings);
