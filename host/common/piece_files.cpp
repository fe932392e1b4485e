// The host's file services for pieces: a piece takes its name only once it
// is complete, so no half-written file ever stands under a piece name. A new
// piece is written to a file without a name in its folder, linked under its
// name at the end; a piece that replaces a file (and every piece where the
// folder has no unnamed files) to a temporary file beside its final name,
// renamed into place.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstring>
#include <deque>
#include <new>
#include <string>
#include <string_view>

#include "host/common/host_common.h"
#include "host/common/host_paths.h"
#include "host/common/piece_observer.h"
#include "host/common/platform.h"
#include "shell/host_services.h"
#include "toolpath/record_format.h"
#if defined(TQX_THREADED_HOST)
#include "host/common/piece_writer.h"
#endif

struct HostFile {
    std::FILE* stream = nullptr;
    std::string final_path;
    // The named temporary file; empty while the piece is a file without a name.
    std::string temp_path;
    bool replaces = false;  // a file stood at its name when it opened
    char* buffer = nullptr;
    std::size_t used = 0;
    bool failed = false;
    // Set while a tool watches the pieces; `dry_run`: nothing is written.
    HostPieceObserver* observer = nullptr;
    bool dry_run = false;
    // Once the observer asks no more for the lines, they are counted into
    // `counts`, its own; `code_copied`: the last code line was an input line.
    bool tell_lines = true;
    bool at_code = true;
    bool code_copied = false;
    HostPieceCounts* counts = nullptr;
    // Flushed to the disk before it takes its name, and the folder after.
    bool sync = false;
    std::uint64_t written = 0;  // bytes handed to the stream
    // The writer thread creates, writes and closes the piece; `buffer` is
    // one of its buffers, handed over whenever it is full.
    bool queued = false;
    std::size_t capacity = 0;  // of `buffer`
    // A watched piece's result, set by the writer thread once it is in
    // place or given up: 0 not yet, else 1 + PieceResult.
    std::atomic<int> outcome{0};
    bool not_created = false;  // the writer could not create it
};

namespace {

constexpr std::size_t k_buffer_size = std::size_t{1} << 20;
// The writer thread's buffers: enough to keep it busy while the next piece
// fills, few enough to bound the memory in flight.
constexpr std::size_t k_queued_buffer_size = std::size_t{256} << 10;
constexpr std::size_t k_queued_buffers = 8;

constexpr std::string_view k_temporary_marker = ".tqxtmp-";

HostPieceObserver* piece_observer = nullptr;
bool pieces_dry_run = false;
bool sync_pieces = false;
std::uint64_t piece_size_limit = 0;  // 0: none
HostNotice notice = nullptr;
std::string last_piece_error;
// Why the writer thread's first failed piece failed; written on that thread
// only, read once it is idle.
std::string writer_error;
// The bytes of the piece of each error when it was over the size limit
// (else 0), for the reason told as the error is taken.
std::uint64_t last_over_limit = 0;
std::uint64_t writer_over_limit = 0;
HostLimitReason limit_reason = nullptr;
// The last answer of file_exists, kept for the open that follows it: the
// observer hears whether a file stood there without a second look.
std::string asked_path;
bool asked_exists = false;
// The piece folder searched last for temporary pieces of killed runs.
std::string swept_directory;
bool swept = false;

// Whether new pieces in the piece folder are files without a name: found
// out as its first new piece is created.
enum class UnnamedFiles { unknown, usable, unusable };
std::atomic<UnnamedFiles> unnamed_files{UnnamedFiles::unknown};

// Keeps why `path` failed, with the system's reason from errno: the writer
// thread's failures (the pieces it was given) apart from the calling thread's.
void record_error(const char* what, const std::string& path, bool on_writer = false) {
    const int error = errno;
    std::string& text = on_writer ? writer_error : last_piece_error;
    (on_writer ? writer_over_limit : last_over_limit) = 0;
    text.assign(what).append(" ").append(path);
    if (error != 0) text.append(": ").append(std::strerror(error));
}

// The machine's name as it stands in temporary names: a process id means
// something only on the machine that ran it, and a folder may be shared.
const std::string& machine_name() {
    static const std::string name = [] {
        const std::string text = computer_name();
        std::string kept;
        for (const char* c = text.c_str(); *c != '\0' && kept.size() < 64; ++c) {
            const bool plain = (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') ||
                               (*c >= '0' && *c <= '9') || *c == '.' || *c == '-';
            kept.push_back(plain ? *c : '_');
        }
        return kept.empty() ? std::string("host") : kept;
    }();
    return name;
}

// This process's id as it stands in temporary names.
const std::string& process_text() {
    static const std::string text = std::to_string(current_process_id());
    return text;
}

// Sets `temp_path` to a new temporary name beside `final_path`, named after
// it: ".NAME.tqxtmp-MACHINE-PID-SERIAL".
void next_temporary_name(const std::string& final_path, std::string& temp_path) {
    static std::atomic<unsigned> serial{0};
    const std::size_t directory = directory_length(final_path.data(), final_path.size());
    temp_path.assign(final_path, 0, directory);
    temp_path.append(".").append(final_path, directory, std::string::npos);
    temp_path.append(k_temporary_marker)
        .append(machine_name())
        .append("-")
        .append(process_text())
        .append("-")
        .append(std::to_string(serial.fetch_add(1)));
}

// Creates a new temporary file beside `final_path` under a name that no
// other file has.
std::FILE* create_temporary(const std::string& final_path, std::string& temp_path) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        next_temporary_name(final_path, temp_path);
        // Created only if no file has the name, so no other file is ever reused.
        std::FILE* const stream = create_new_file(temp_path);
        if (stream != nullptr) return stream;
        if (errno != EEXIST) return nullptr;
    }
    return nullptr;
}

// Gives the unnamed file of `stream` a temporary name beside `final_path`
// that no other file has; false with errno set (and `temp_path` empty) when
// it cannot.
bool name_temporary(std::FILE* stream, const std::string& final_path, std::string& temp_path) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        next_temporary_name(final_path, temp_path);
        if (name_unnamed_file(stream, temp_path)) return true;
        if (errno != EEXIST) break;
    }
    temp_path.clear();
    return false;
}

// Whether files without a name can be made, and named, in the folder of
// `final_path`: one is made there, named under a temporary name and removed
// (a finished piece could otherwise not be named).
bool unnamed_files_work(const std::string& final_path) {
    const std::size_t directory = directory_length(final_path.data(), final_path.size());
    std::FILE* const probe = create_unnamed_file(final_path.substr(0, directory));
    if (probe == nullptr) return false;
    std::string temp_path;
    const bool named = name_temporary(probe, final_path, temp_path);
    std::fclose(probe);
    if (named) std::remove(temp_path.c_str());
    return named;
}

// Creates the file of a piece; null on failure with errno set. A new piece
// is a file without a name where the folder has them: linking it under its
// name is one change of the folder where a temporary name and its rename
// are two, and a killed run leaves nothing of it. A piece that replaces a
// file is a named temporary file (a link cannot replace), renamed over it.
// `temp_path` is left empty for an unnamed file.
std::FILE* create_piece_file(const std::string& final_path, bool replaces, std::string& temp_path) {
    temp_path.clear();
    if (!replaces) {
        UnnamedFiles state = unnamed_files.load();
        if (state == UnnamedFiles::unknown) {
            state = unnamed_files_work(final_path) ? UnnamedFiles::usable : UnnamedFiles::unusable;
            unnamed_files.store(state);
        }
        if (state == UnnamedFiles::usable) {
            const std::size_t directory = directory_length(final_path.data(), final_path.size());
            if (std::FILE* const stream = create_unnamed_file(final_path.substr(0, directory))) return stream;
            // The named way then gives the reason, as it always did.
        }
    }
    return create_temporary(final_path, temp_path);
}

void tell(const std::string& text) {
    if (notice != nullptr) notice(text);
}

// The process id in `name` when it names a temporary piece made on this
// machine (".NAME.tqxtmp-MACHINE-PID-SERIAL"); 0 for every other name.
long temporary_piece_process(std::string_view name) {
    const std::size_t marker = name.rfind(k_temporary_marker);
    if (name.empty() || name.front() != '.' || marker == std::string_view::npos || marker < 2) return 0;
    std::string_view rest = name.substr(marker + k_temporary_marker.size());
    const std::string& machine = machine_name();
    if (rest.size() <= machine.size() || rest.substr(0, machine.size()) != machine ||
        rest[machine.size()] != '-') {
        return 0;
    }
    rest.remove_prefix(machine.size() + 1);
    const std::size_t dash = rest.find('-');
    if (dash == std::string_view::npos) return 0;
    const auto is_count = [](std::string_view text) {
        return !text.empty() && text.size() <= 10 && text.find_first_not_of("0123456789") == std::string_view::npos;
    };
    const std::string_view pid = rest.substr(0, dash);
    if (!is_count(pid) || !is_count(rest.substr(dash + 1))) return 0;
    long value = 0;
    std::from_chars(pid.data(), pid.data() + pid.size(), value);
    return value > 0 && value <= INT_MAX ? value : 0;
}

// Once per piece folder (`directory` ends in a separator, or is empty for the
// working directory) a process writes into.
void sweep_once(const std::string& directory) {
    if (swept && directory == swept_directory) return;
    swept = true;
    swept_directory = directory;
    unnamed_files.store(UnnamedFiles::unknown);
    // The temporary pieces that runs on this machine left when they were
    // killed: files of that name whose process is gone. Anything else, also
    // a temporary piece of a process that still runs, stays.
    remove_files_of_gone_processes(directory, temporary_piece_process, tell);
}

void write_failed(HostFile& file) {
    if (!file.failed) record_error("cannot write", file.final_path, file.queued);
    file.failed = true;
}

bool flush_buffer(HostFile& file) {
    if (file.used > 0 && !file.failed) {
        if (std::fwrite(file.buffer, 1, file.used, file.stream) != file.used) write_failed(file);
        file.written += file.used;
    }
    file.used = 0;
    return !file.failed;
}

void append(HostFile& file, const char* data, std::size_t size) {
    if (size > k_buffer_size - file.used) {
        if (!flush_buffer(file)) return;
        if (size > k_buffer_size) {
            if (std::fwrite(data, 1, size, file.stream) != size) write_failed(file);
            file.written += size;
            return;
        }
    }
    std::memcpy(file.buffer + file.used, data, size);
    file.used += size;
}

// The buffer of the piece closed last, kept for the next piece: a run of
// many small pieces neither allocates nor touches fresh memory for each.
std::atomic<char*> spare_buffer{nullptr};

char* take_buffer() {
    char* const spare = spare_buffer.exchange(nullptr);
    return spare != nullptr ? spare : new (std::nothrow) char[k_buffer_size];
}

void release(HostFile* file) {
    if (file->buffer != nullptr) delete[] spare_buffer.exchange(file->buffer);
    delete file;
}

// Whether a file stood at a piece's name when it opened: file_exists, asked
// right before about the same name, already looked.
bool stood_at(const std::string& path) {
    const bool asked = asked_path == path;
    asked_path.clear();
    return asked ? asked_exists : path_exists(path);
}

// With `sync`, flushes the folder of a piece just put in place to the disk;
// false with the reason recorded when it cannot.
bool flush_folder_of(const HostFile& file) {
    if (!file.sync ||
        flush_folder_to_disk(file.final_path.substr(0, directory_length(file.final_path.data(), file.final_path.size())))) {
        return true;
    }
    // The piece is whole under its name, but may not survive a power loss.
    record_error("cannot flush to the disk the folder of", file.final_path, file.queued);
    return false;
}

// Writes what is left, closes the piece and puts it in place (with `sync`
// flushed to the disk first, and its folder after). False when anything
// failed, with the reason recorded; the temporary file is then removed (an
// unnamed file vanishes as it is closed).
bool finish_piece(HostFile& file) {
    bool good = flush_buffer(file);
    if (std::fflush(file.stream) != 0) good = false;
    if (good && file.sync && !flush_file_to_disk(file.stream)) good = false;
    const bool too_large = piece_size_limit != 0 && file.written > piece_size_limit;
    // An unnamed file is named while it is open, complete (and with `sync`
    // on the disk). A file that took the name since the open is replaced
    // as a named temporary file would replace it: the piece takes a
    // temporary name and is renamed below.
    bool linked = false;
    if (good && !too_large && file.temp_path.empty()) {
        errno = 0;
        linked = name_unnamed_file(file.stream, file.final_path);
        if (!linked && (errno != EEXIST || !name_temporary(file.stream, file.final_path, file.temp_path))) {
            record_error("cannot put in place", file.final_path, file.queued);
            std::fclose(file.stream);
            file.stream = nullptr;
            return false;
        }
    }
    if (std::fclose(file.stream) != 0) good = false;
    file.stream = nullptr;
    if (!good && !file.failed) record_error("cannot write", file.final_path, file.queued);
    if (linked) {
        if (good) return flush_folder_of(file);
        // Its name was free at the link: what stands there is this piece.
        std::remove(file.final_path.c_str());
        return false;
    }
    if (good && too_large) {
        // Too large for the machine: it never takes its name.
        (file.queued ? writer_error : last_piece_error) =
            "cannot put in place " + file.final_path + ": it is " + std::to_string(file.written) +
            " bytes, over the size limit of " + std::to_string(piece_size_limit) + " bytes";
        (file.queued ? writer_over_limit : last_over_limit) = file.written;
        good = false;
    }
    if (good) {
        errno = 0;
        good = replace_file(file.temp_path, file.final_path, file.sync);
        if (!good) {
            record_error("cannot put in place", file.final_path, file.queued);
            std::remove(file.temp_path.c_str());
        } else {
            good = flush_folder_of(file);
        }
    } else if (!file.temp_path.empty()) {
        std::remove(file.temp_path.c_str());
    }
    return good;
}

// Closes the piece, if it was created, and removes it.
void drop_piece(HostFile& file) {
    if (file.stream == nullptr) return;
    std::fclose(file.stream);
    file.stream = nullptr;
    if (!file.temp_path.empty()) std::remove(file.temp_path.c_str());
}

#if defined(TQX_THREADED_HOST)
// Set on the writer thread once a piece failed; later pieces are then given
// up, and the calling thread's next open, write or close fails.
std::atomic<bool> writer_failed{false};
// The run stops after the current record (the calling thread's).
bool run_ending = false;
// The watched pieces closed and given to the writer whose results the
// observer has not heard yet, in the order they were closed.
std::deque<HostFile*> awaiting;

// Creates the file of a piece; false with the reason recorded.
bool create_piece(HostFile& file, bool on_writer) {
    errno = 0;
    file.stream = create_piece_file(file.final_path, file.replaces, file.temp_path);
    if (file.stream == nullptr) {
        record_error("cannot create a file beside", file.final_path, on_writer);
        return false;
    }
    // Whole buffers are written: the stream keeps none of its own.
    std::setvbuf(file.stream, nullptr, _IONBF, 0);
    return true;
}

// On the writer thread: creates the piece if it is not yet, and writes.
void write_queued(HostFile& file, const char* data, std::size_t size) {
    if (file.failed) return;
    if (writer_failed.load()) {
        file.failed = true;
        return;
    }
    if (file.stream == nullptr && !create_piece(file, true)) {
        file.failed = true;
        file.not_created = true;
        writer_failed.store(true);
        return;
    }
    if (size > 0 && std::fwrite(data, 1, size, file.stream) != size) {
        write_failed(file);
        writer_failed.store(true);
    }
    file.written += size;
}

// On the writer thread, in the order the jobs were given.
void run_piece_job(const PieceJob& job) {
    HostFile& file = *job.file;
    switch (job.kind) {
        case PieceJob::Kind::write: write_queued(file, job.data, job.size); return;
        case PieceJob::Kind::close: {
            // The last bytes come with the close; a piece with nothing in it is created too.
            write_queued(file, job.data, job.size);
            bool good = false;
            if (file.failed) {
                drop_piece(file);
            } else if (finish_piece(file)) {
                good = true;
            } else {
                writer_failed.store(true);
            }
            // A watched piece is freed once its observer heard the result.
            if (file.observer != nullptr) {
                const PieceResult result = good               ? PieceResult::in_place
                                           : file.not_created ? PieceResult::not_created
                                                              : PieceResult::failed;
                file.outcome.store(1 + static_cast<int>(result), std::memory_order_release);
            } else {
                delete &file;
            }
            return;
        }
        case PieceJob::Kind::discard:
            drop_piece(file);
            if (file.observer != nullptr) {
                const PieceResult result = file.not_created ? PieceResult::not_created : PieceResult::failed;
                file.outcome.store(1 + static_cast<int>(result), std::memory_order_release);
            } else {
                delete &file;
            }
            return;
    }
}

// Tells the observers the results the writer has, in order; with `all`,
// waits for the writer first, so that every result is told.
void tell_results(bool all) {
    if (awaiting.empty()) return;
    if (all) piece_writer_wait();
    while (!awaiting.empty()) {
        HostFile* const file = awaiting.front();
        const int outcome = file->outcome.load(std::memory_order_acquire);
        if (outcome == 0) return;
        awaiting.pop_front();
        HostPieceObserver* const observer = file->observer;
        delete file;
        observer->piece_result(static_cast<PieceResult>(outcome - 1));
    }
}

// True when the piece closed now is the run's last: the input is read to
// its end, or the run stops after this record.
bool run_ends_here() {
    const HostInput* const input = host_open_input();
    return run_ending || input == nullptr || host_input_ended(input);
}

// Hands the full buffer to the writer and takes a free one.
void hand_over(HostFile& file) {
    piece_writer_give({&file, PieceJob::Kind::write, file.buffer, file.used});
    file.buffer = piece_writer_buffer();
    file.used = 0;
}

void append_queued(HostFile& file, const char* data, std::size_t size) {
    while (size > 0) {
        if (file.used == file.capacity) hand_over(file);
        const std::size_t part = std::min(size, file.capacity - file.used);
        std::memcpy(file.buffer + file.used, data, part);
        file.used += part;
        data += part;
        size -= part;
    }
}

// A piece the writer thread writes, when the host runs more than one thread;
// null when it does not (`refused`: the piece may not be opened at all).
HostFile* open_queued(const char* directory, const char* path, unsigned char* ok, bool& refused) {
    if (host_thread_count() < 2 ||
        !piece_writer_start(run_piece_job, k_queued_buffers, k_queued_buffer_size)) {
        return nullptr;
    }
    tell_results(false);
    // A piece before this one failed: the run stops there, as it would
    // have on one thread before opening this one.
    if (writer_failed.load()) {
        refused = true;
        return nullptr;
    }
    auto* const file = new (std::nothrow) HostFile;
    if (file == nullptr) return nullptr;
    file->final_path.assign(directory).append(path);
    file->sync = sync_pieces;
    file->queued = true;
    sweep_once(file->final_path.substr(0, directory_length(file->final_path.data(), file->final_path.size())));
    file->replaces = stood_at(file->final_path);
    if (piece_observer != nullptr) {
        // The writer creates the piece, unless nothing is in flight (the
        // run's first piece: a piece that cannot be created then stops the
        // run before it begins, as on one thread) or the observer follows
        // the records. It is asked to now, so that the piece's file is made
        // while the piece is written, as on one thread.
        if (awaiting.empty() || piece_observer->follows_records()) {
            if (!create_piece(*file, false)) {
                delete file;
                refused = true;
                return nullptr;
            }
        } else {
            piece_writer_give({file, PieceJob::Kind::write, nullptr, 0});
        }
        file->observer = piece_observer;
        piece_observer->piece_opened(file->final_path, file->replaces);
    }
    file->buffer = piece_writer_buffer();
    file->capacity = k_queued_buffer_size;
    *ok = 1;
    return file;
}

void close_queued(HostFile* file, unsigned char* ok) {
    HostPieceObserver* const observer = file->observer;
    char* const last = file->used > 0 ? file->buffer : nullptr;
    if (last == nullptr) piece_writer_return(file->buffer);
    const std::size_t size = file->used;
    file->buffer = nullptr;
    file->used = 0;
    if (observer != nullptr) {
        observer->piece_closed();
        awaiting.push_back(file);
    }
    piece_writer_give({file, PieceJob::Kind::close, last, size});
    // The run's result must be known before its completion is reported.
    if (run_ends_here()) {
        piece_writer_wait();
        tell_results(true);
    } else {
        tell_results(false);
    }
    *ok = writer_failed.load() ? 0 : 1;
}

void discard_queued(HostFile* file) {
    piece_writer_return(file->buffer);
    file->buffer = nullptr;
    file->used = 0;
    // A watched piece given up is told in order too: it may be one the
    // writer could not create, which is no piece of the run.
    HostPieceObserver* const observer = file->observer;
    if (observer != nullptr) {
        observer->piece_closed();
        awaiting.push_back(file);
    }
    piece_writer_give({file, PieceJob::Kind::discard, nullptr, 0});
}
#endif

// A piece of a dry run: observed, never created.
HostFile* open_dry(const char* directory, const char* path, unsigned char* ok) {
    auto* const file = new (std::nothrow) HostFile;
    if (file == nullptr) return nullptr;
    file->final_path.assign(directory).append(path);
    file->observer = piece_observer;
    file->dry_run = true;
    piece_observer->piece_opened(file->final_path, path_exists(file->final_path));
    *ok = 1;
    return file;
}

}  // namespace

namespace {

// `error` with why its piece went over the size limit, when it did.
std::string with_limit_reason(std::string error, std::uint64_t over_limit) {
    if (over_limit == 0 || limit_reason == nullptr) return error;
    const std::string reason = limit_reason(over_limit);
    if (!reason.empty()) error.append(": ").append(reason);
    return error;
}

}  // namespace

std::string host_take_piece_error() {
    std::string error;
#if defined(TQX_THREADED_HOST)
    // Every piece given to the writer is in place or given up first. Its
    // failure came first: the calling thread went on only with later pieces.
    piece_writer_wait();
    tell_results(true);
    writer_failed.store(false);
    run_ending = false;
    if (!writer_error.empty()) {
        error.swap(writer_error);
        last_piece_error.clear();
        const std::uint64_t over_limit = writer_over_limit;
        writer_over_limit = last_over_limit = 0;
        return with_limit_reason(std::move(error), over_limit);
    }
#endif
    error.swap(last_piece_error);
    const std::uint64_t over_limit = last_over_limit;
    last_over_limit = 0;
    return with_limit_reason(std::move(error), over_limit);
}

void host_sync_pieces(bool sync) { sync_pieces = sync; }

void host_pieces_run_ends() {
#if defined(TQX_THREADED_HOST)
    run_ending = true;
#endif
}

void host_limit_piece_size(std::uint64_t bytes) { piece_size_limit = bytes; }

void host_set_limit_reason(HostLimitReason reason) { limit_reason = reason; }

void host_set_notice(HostNotice report) { notice = report; }

void host_observe_pieces(HostPieceObserver* observer, bool dry_run) {
#if defined(TQX_THREADED_HOST)
    // The observer so far hears every result before it goes.
    tell_results(true);
#endif
    piece_observer = observer;
    pieces_dry_run = observer != nullptr && dry_run;
}

extern "C" unsigned char file_exists(const char* path, int /*mode*/) {
    if (pieces_dry_run) return 0;
    asked_path.assign(path);
    asked_exists = path_exists(asked_path);
#if defined(TQX_THREADED_HOST)
    if (asked_exists) {
        // A question about replacing the file follows: it is asked only
        // once every piece before is in place, and not at all when one
        // failed (the open that follows then fails, the run stops there).
        piece_writer_wait();
        tell_results(true);
        if (writer_failed.load()) return 0;
    }
#endif
    return asked_exists ? 1 : 0;
}

extern "C" HostFile* fopen_hl(const char* directory, const char* path, const char* /*mode*/,
                              unsigned char* ok) {
    *ok = 0;
    if (pieces_dry_run) return open_dry(directory, path, ok);
#if defined(TQX_THREADED_HOST)
    bool refused = false;
    if (HostFile* const queued = open_queued(directory, path, ok, refused)) return queued;
    if (refused) return nullptr;
#endif
    auto* const file = new (std::nothrow) HostFile;
    if (file == nullptr) return nullptr;
    file->buffer = take_buffer();
    if (file->buffer == nullptr) {
        release(file);
        return nullptr;
    }
    file->capacity = k_buffer_size;
    file->final_path.assign(directory).append(path);
    file->sync = sync_pieces;
    sweep_once(file->final_path.substr(0, directory_length(file->final_path.data(), file->final_path.size())));
    file->replaces = stood_at(file->final_path);
    const bool existed = file->replaces && piece_observer != nullptr;
    errno = 0;
    file->stream = create_piece_file(file->final_path, file->replaces, file->temp_path);
    if (file->stream == nullptr) {
        record_error("cannot create a file beside", file->final_path);
        release(file);
        return nullptr;
    }
    // Our own buffer gathers the lines; the stream writes whole blocks.
    std::setvbuf(file->stream, nullptr, _IONBF, 0);
    if (piece_observer != nullptr) {
        file->observer = piece_observer;
        piece_observer->piece_opened(file->final_path, existed);
    }
    *ok = 1;
    return file;
}

namespace {

// Tells the observer of a written line; once it asks no more, the piece's
// later lines are counted. Kept out of line: it runs for a piece's first
// records only.
#if defined(__GNUC__)
__attribute__((noinline))
#endif
void tell_line(HostFile& file, const char* line, std::size_t size) {
    file.tell_lines = file.observer->piece_line(line, size);
    if (!file.tell_lines) {
        file.counts = file.observer->piece_counts();
        file.at_code = true;
    }
}

// Tells the observer of a written line while it asks; then counts the line
// for it, so that a run watched only for its counts makes no call a line.
void observe_line(HostFile& file, const char* line, std::size_t size) {
    if (file.tell_lines) {
        tell_line(file, line, size);
        return;
    }
    HostPieceCounts& counts = *file.counts;
    counts.bytes += size + k_line_end_size;
    if (file.at_code) {
        // The input may have been opened again (a restart program reads up
        // to where it begins twice).
        const HostInput* const input = host_open_input();
        file.code_copied = input != nullptr && host_input_holds(input, line);
        file.at_code = false;
        return;
    }
    file.at_code = true;
    ++counts.records;
    if (file.code_copied) {
        ++counts.records_copied;
        counts.bytes_to_last_copy = counts.bytes;
    }
}

// fputln_hl for a line that does not fit the room left in the piece's
// buffer. Kept out of line, so that the common case saves few registers.
#if defined(__GNUC__)
__attribute__((noinline))
#endif
unsigned char put_line_past_buffer(HostFile& file, const char* line, std::size_t size) {
#if defined(TQX_THREADED_HOST)
    if (file.queued) {
        append_queued(file, line, size);
        append_queued(file, k_line_end.data(), k_line_end_size);
        return 1;
    }
#endif
    append(file, line, size);
    append(file, k_line_end.data(), k_line_end_size);
    return file.failed ? 0 : 1;
}

}  // namespace

extern "C" unsigned char fputln_hl(HostFile* file, const char* line, std::size_t size) {
    if (file->observer != nullptr) {
        observe_line(*file, line, size);
        if (file->dry_run) return 1;
    }
#if defined(TQX_THREADED_HOST)
    // A piece the writer serves is the writer's to fail: its failure shows
    // in writer_failed (the piece's own flag is the writer thread's).
    const bool failed = file->queued ? writer_failed.load(std::memory_order_relaxed) : file->failed;
#else
    const bool failed = file->failed;
#endif
    if (failed) return 0;
    const std::size_t room = file->capacity - file->used;
    if (size < room && room - size >= k_line_end_size) {
        // The common case, the line and its end fit: one copy, no checks.
        char* const at = file->buffer + file->used;
        std::memcpy(at, line, size);
        std::memcpy(at + size, k_line_end.data(), k_line_end_size);
        file->used += size + k_line_end_size;
        return 1;
    }
    return put_line_past_buffer(*file, line, size);
}

extern "C" void fclose_hl(HostFile* file, unsigned char* ok) {
    *ok = 0;
    if (file == nullptr) return;
    HostPieceObserver* const observer = file->observer;
    if (file->dry_run) {
        release(file);
        *ok = 1;
        observer->piece_closed();
        observer->piece_result(PieceResult::in_place);
        return;
    }
#if defined(TQX_THREADED_HOST)
    if (file->queued) return close_queued(file, ok);
#endif
    const bool good = finish_piece(*file);
    release(file);
    *ok = good ? 1 : 0;
    if (observer != nullptr) {
        observer->piece_closed();
        observer->piece_result(good ? PieceResult::in_place : PieceResult::failed);
    }
}

extern "C" void fdiscard_hl(HostFile* file) {
    if (file == nullptr) return;
#if defined(TQX_THREADED_HOST)
    if (file->queued) return discard_queued(file);
#endif
    HostPieceObserver* const observer = file->observer;
    if (!file->dry_run) drop_piece(*file);
    release(file);
    if (observer != nullptr) observer->piece_discarded();
}
