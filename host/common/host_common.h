// What host/common offers the hosts themselves, beside the module's services.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "common/code_lines.h"
#include "seam/host_batches.h"
#include "seam/host_services.h"

// How far the line reader has come through an input.
struct HostInputProgress {
    std::uint64_t total_bytes;  // size of the file when it was opened (0 if unknown)
    std::uint64_t bytes_read;
    std::uint64_t lines_read;
};

const HostInputProgress& host_input_progress(const HostInput* input);

// What the line reader has seen of the code lines of `input` so far.
HostInputFacts host_input_facts(const HostInput* input);

// What the line reader saw of the code lines of the input it closed last,
// over the lines it handed out; clears it (`known` false when no input was
// closed since).
HostInputFacts host_take_input_facts();

// The line reader over `stream`, open for reading and not read from yet, as
// fopen_input gives it for a file (fclose_input closes the stream). The
// stream keeps the buffering its opener chose (fopen_input makes a file's
// unbuffered: the reader reads in blocks of its own). `total_bytes` is the
// size told as progress (0 if unknown). Null when no memory was left; the
// stream is then still open.
HostInput* host_read_stream(std::FILE* stream, std::uint64_t total_bytes);

// The input the line reader opened last, while it is still open; null
// otherwise. Lets a host show the progress of the run it is serving.
const HostInput* host_open_input();

// True when reading the input failed before its end (the reader then
// reports the end of the file).
bool host_input_failed(const HostInput* input);

// Why the last input could not be opened, with the system's reason ("" when
// it was opened); clears it.
std::string host_take_input_error();

// Says why a piece of `bytes` went over the size limit, to follow the piece
// error that names it ("cannot put in place P: it is N bytes, over the size
// limit of L bytes: REASON"); "" adds nothing. Called on the thread that
// takes the error, once the observer has heard the piece's result.
using HostLimitReason = std::string (*)(std::uint64_t bytes);

// Receives what the file services did on their own that the user should
// hear of, one line of text each (a temporary piece of a killed run removed).
using HostNotice = void (*)(const std::string& text);

class HostPieceObserver;

// How the pieces of a run are written, given as the run begins.
struct PieceSettings {
    // 2 or more, on hosts built with threads: a writer thread creates,
    // writes and names the pieces (a watched piece is created when it
    // opens, so that one that cannot be created is never opened). A piece's
    // failure then shows at a later open, write or close, and the close of
    // a run's last piece (host_pieces_run_ends told) waits until every
    // piece is in place. 1: everything on the calling thread.
    unsigned threads = 1;
    // Every piece is flushed to the disk before it takes its name, and its
    // folder after, so that a piece reported written survives a power loss.
    bool sync = false;
    // A piece larger than this is not put in place: the close fails and the
    // piece error says why. 0: no limit. A dry run is not limited.
    std::uint64_t size_limit = 0;
    // Tells why a piece went over the size limit; null: nothing is told.
    HostLimitReason limit_reason = nullptr;
    // Where the file services' notices go; null: nowhere.
    HostNotice notice = nullptr;
    // Told of every piece opened, written and closed (see piece_observer.h);
    // null: none. Without one the file services pay one pointer test a line.
    HostPieceObserver* observer = nullptr;
    // With an observer: the pieces are only observed. No file is created,
    // written or replaced, every write and close succeeds, and file_exists
    // answers no, so every piece counts as new and no overwrite question is
    // asked (the observer still learns whether a file stood there).
    bool dry_run = false;
};

// Begins a run's pieces: those opened from now on are written as `settings`
// say. The pieces of the run before are all in place or given up first,
// their observer told of every result; an error of theirs not taken yet is
// kept for host_take_piece_error.
void host_begin_pieces(const PieceSettings& settings);

// Ends a run's pieces: waits until every piece is in place or given up and
// its observer told; the pieces opened after, until the next
// host_begin_pieces, are written as the default PieceSettings say.
void host_end_pieces();

// Why the last piece file could not be created, written or put in place,
// with the system's reason ("" when nothing failed); clears it. Waits until
// the writer thread has put in place or given up every piece it was given,
// and clears its failure: call it between runs.
std::string host_take_piece_error();

// Pieces are named in `directory` from now on instead of in the input's
// folder (reduce_filename answers it as the folder); "": the input's folder.
void host_set_piece_directory(const std::string& directory);

// Writes `text` to stdout and flushes it. The first failure is kept, with
// the system's reason, for host_stdout_error.
void host_write_stdout(const std::string& text);

// From now on host_write_stdout writes to stderr instead, so that stdout
// holds only what is written to its descriptor directly (a report written
// to "-"). A failure on stderr is not kept.
void host_divert_stdout_to_stderr();

// Why writing to stdout failed first; "" when it never did.
const std::string& host_stdout_error();

// Sets how many threads the line reader may use for the inputs opened from
// now on (the pieces' are in PieceSettings). 1, the default, does everything
// on the calling thread; more, on hosts built with threads, starts a
// pipeline of a reader and parse workers behind the line reader.
void host_set_threads(unsigned threads);

// How many threads host_set_threads allows.
unsigned host_thread_count();

// True once the line reader found no further line in `input`.
bool host_input_ended(const HostInput* input);

// From now on the line reader calls `listener` whenever it finds the end of
// an input (the run reading it ends with the record in hand); null: nobody.
void host_listen_for_input_end(void (*listener)());

// Tells the piece files that the run stops after the current record (the
// host answered the Escape key, or the line reader found the end of the
// input, which a run's pieces listen for): the next piece closed is its last.
void host_pieces_run_ends();

// The batch services of the line reader and the file services, for a host
// to offer the module (m_services). A run reads its input with these or
// with freadln, not both.
const HostBatchServices* host_batch_services();

// The batch services themselves (HostBatchServices::read_batch,
// lines_taken and put_lines).
unsigned char host_read_batch(HostInput* input, std::size_t max, HostBatch* batch);
void host_lines_taken(HostInput* input, std::uint64_t lines);
unsigned char host_put_lines(HostFile* file, const HostBatchLine* lines, std::size_t count,
                             std::size_t bytes);

// The working directory with a trailing separator.
std::string host_working_directory();
