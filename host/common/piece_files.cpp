// The host's file services for pieces, the module's entry points: a piece's
// lines are appended to its buffer here, and everything else is the run's
// piece sink's (piece_sink.h), chosen once as the run begins.
#include <atomic>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <utility>

#include "common/host_common.h"
#include "common/piece_observer.h"
#include "common/piece_sink.h"
#include "seam/host_services.h"
#include "seam/record_format.h"

namespace {

// The file services of the process: what they keep of the piece folders,
// and the sink of the run under way.
struct PieceFiles {
    TemporaryPieces temporaries;
    PieceSettings settings;
    // Null until a piece is first opened, or when none could be made.
    PieceSinkPtr sink;
    // The error of a sink given up before its error was taken.
    std::string pending_error;
};

// Made on first use, so that it goes before the writer thread at exit.
PieceFiles& piece_files() {
    static PieceFiles files;
    return files;
}

PieceSinkPtr choose_sink(const PieceSettings& settings, TemporaryPieces& temporaries) {
    if (settings.observer != nullptr && settings.dry_run) return make_dry_run_sink(settings);
    if (settings.threads >= 2) {
        if (PieceSinkPtr queued = make_queued_sink(settings, temporaries)) return queued;
    }
    return make_direct_sink(settings, temporaries);
}

// The run's sink; null when no memory was left for it.
PieceSink* current_sink() {
    PieceFiles& files = piece_files();
    if (files.sink == nullptr) {
        try {
            files.sink = choose_sink(files.settings, files.temporaries);
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
    }
    return files.sink.get();
}

// `error` with why its piece went over the size limit, when it did.
std::string with_limit_reason(PieceError error, HostLimitReason limit_reason) {
    if (error.over_limit == 0 || limit_reason == nullptr) return std::move(error.text);
    const std::string reason = limit_reason(error.over_limit);
    if (!reason.empty()) error.text.append(": ").append(reason);
    return std::move(error.text);
}

// Waits for every piece of the run's sink and gives the sink up; its error
// not taken yet is kept.
void give_up_sink(PieceFiles& files) {
    if (files.sink == nullptr) return;
    std::string error = with_limit_reason(files.sink->take_error(), files.settings.limit_reason);
    if (!error.empty()) files.pending_error = std::move(error);
    files.sink.reset();
}

}  // namespace

void host_begin_pieces(const PieceSettings& settings) {
    PieceFiles& files = piece_files();
    give_up_sink(files);
    files.settings = settings;
    files.sink = choose_sink(files.settings, files.temporaries);
    // The run ends with the input; a writer thread then finishes every piece
    // before the last close returns.
    host_listen_for_input_end(host_pieces_run_ends);
}

void host_end_pieces() {
    PieceFiles& files = piece_files();
    give_up_sink(files);
    files.settings = PieceSettings{};
    host_listen_for_input_end(nullptr);
}

std::string host_take_piece_error() {
    PieceFiles& files = piece_files();
    std::string error;
    if (files.sink != nullptr) error = with_limit_reason(files.sink->take_error(), files.settings.limit_reason);
    if (error.empty()) error.swap(files.pending_error);
    files.pending_error.clear();
    return error;
}

void host_pieces_run_ends() {
    PieceFiles& files = piece_files();
    if (files.sink != nullptr) files.sink->run_ends();
}

extern "C" unsigned char file_exists(const char* path, int /*mode*/) {
    PieceSink* const sink = current_sink();
    return sink != nullptr && sink->file_exists(path) ? 1 : 0;
}

extern "C" HostFile* fopen_hl(const char* directory, const char* path, const char* /*mode*/,
                              unsigned char* ok) {
    *ok = 0;
    PieceSink* const sink = current_sink();
    if (sink == nullptr) return nullptr;
    HostFile* const file = sink->open(directory, path);
    if (file != nullptr) *ok = 1;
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
    file.at_code = !file.at_code;
    if (file.at_code) ++counts.records;
}

// fputln_hl for a line that does not fit the room left in the piece's
// buffer. Kept out of line, so that the common case saves few registers.
#if defined(__GNUC__)
__attribute__((noinline))
#endif
unsigned char put_line_past_buffer(HostFile& file, const char* line, std::size_t size) {
    return file.sink->put_past_buffer(file, line, size) ? 1 : 0;
}

// fputln_hl once the observer was told of the line.
inline unsigned char put_line(HostFile* file, const char* line, std::size_t size) {
    // A piece the writer thread serves is the writer's to fail: its failure
    // shows in the writer's flag (the piece's own is the writer thread's).
    // Every line of a dry run is refused, and succeeds: nothing is written.
    if (file->refused->load(std::memory_order_relaxed)) return file->dry_run ? 1 : 0;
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

// Writes lines that lie one after the other in memory, each ending with a
// carriage return and a line feed, `bytes` of them from `lines[0].data`:
// as much as fits the buffer in one copy, the line that does not fit as a
// line past the buffer (which makes room), and so on.
unsigned char put_contiguous(HostFile* file, const HostBatchLine* lines, std::size_t count,
                             std::size_t bytes) {
    unsigned char ok = 1;
    while (count > 0) {
        if (file->refused->load(std::memory_order_relaxed)) return file->dry_run ? 1 : 0;
        const std::size_t room = file->capacity - file->used;
        if (bytes <= room) {
            std::memcpy(file->buffer + file->used, lines[0].data, bytes);
            file->used += bytes;
            return ok;
        }
        // The lines that fit whole: the first `fit` of them.
        std::size_t fit = 0;
        while (fit + 1 < count && static_cast<std::size_t>(lines[fit + 1].data - lines[0].data) <= room) ++fit;
        const std::size_t fit_bytes = fit > 0 ? static_cast<std::size_t>(lines[fit].data - lines[0].data) : 0;
        if (fit_bytes > 0) {
            std::memcpy(file->buffer + file->used, lines[0].data, fit_bytes);
            file->used += fit_bytes;
        }
        const HostBatchLine& past = lines[fit];
        if (put_line(file, past.data, past.size) == 0) ok = 0;
        bytes -= fit_bytes + past.size + k_line_end_size;
        lines += fit + 1;
        count -= fit + 1;
    }
    return ok;
}

}  // namespace

extern "C" unsigned char fputln_hl(HostFile* file, const char* line, std::size_t size) {
    if (file->observer != nullptr) observe_line(*file, line, size);
    return put_line(file, line, size);
}

unsigned char host_put_lines(HostFile* file, const HostBatchLine* lines, std::size_t count,
                             std::size_t bytes) {
    unsigned char ok = 1;
    if (file->observer != nullptr) {
        // The lines the observer asks for go one by one; the rest of whole
        // records are counted for it at once.
        for (; count > 0 && file->tell_lines; ++lines, --count) {
            bytes -= lines->size + k_line_end_size;
            if (fputln_hl(file, lines->data, lines->size) == 0) ok = 0;
        }
        if (count == 0) return ok;
        HostPieceCounts& counts = *file->counts;
        counts.bytes += bytes;
        counts.records += count / 2;
    }
    if (count == 0) return ok;
    const HostBatchLine& last = lines[count - 1];
    const char* const end = last.data + last.size + k_line_end_size;
    // Lines that follow each other with the line end they are written with
    // take exactly `bytes` from the first; any other line end makes them
    // take fewer.
    if (last.ends_crlf != 0 && static_cast<std::size_t>(end - lines[0].data) == bytes) {
        return put_contiguous(file, lines, count, bytes) != 0 ? ok : 0;
    }
    for (; count > 0; ++lines, --count) {
        if (put_line(file, lines->data, lines->size) == 0) ok = 0;
    }
    return ok;
}

extern "C" void fclose_hl(HostFile* file, unsigned char* ok) {
    *ok = 0;
    if (file == nullptr) return;
    *ok = file->sink->close(file) ? 1 : 0;
}

extern "C" void fdiscard_hl(HostFile* file) {
    if (file == nullptr) return;
    file->sink->discard(file);
}
