// What host/common offers the hosts themselves, beside the module's services.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "host/common/code_lines.h"
#include "shell/host_services.h"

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

// Why the last piece file could not be created, written or put in place,
// with the system's reason ("" when nothing failed); clears it. Waits until
// the writer thread has put in place or given up every piece it was given,
// and clears its failure: call it between runs.
std::string host_take_piece_error();

// With `sync`, every piece closed from now on is flushed to the disk before
// it takes its name, and its folder after, so that a piece
// reported written survives a power loss. Off by default.
void host_sync_pieces(bool sync);

// A piece closed from now on that is larger than `bytes` is not put in
// place: the close fails and the piece error says why. 0: no limit (the
// default). A dry run is not limited.
void host_limit_piece_size(std::uint64_t bytes);

// Says why a piece of `bytes` went over the size limit, to follow the piece
// error that names it ("cannot put in place P: it is N bytes, over the size
// limit of L bytes: REASON"); "" adds nothing. Called on the thread that
// takes the error, once the observer has heard the piece's result.
using HostLimitReason = std::string (*)(std::uint64_t bytes);

// Sets who tells that reason; null (the default): none is told.
void host_set_limit_reason(HostLimitReason reason);

// Pieces are named in `directory` from now on instead of in the input's
// folder (reduce_filename answers it as the folder); "": the input's folder.
void host_set_piece_directory(const std::string& directory);

// Receives what the file services did on their own that the user should
// hear of, one line of text each (a temporary piece of a killed run removed).
using HostNotice = void (*)(const std::string& text);

// Sets where the file services' notices go; null: nowhere.
void host_set_notice(HostNotice report);

// Writes `text` to stdout and flushes it. The first failure is kept, with
// the system's reason, for host_stdout_error.
void host_write_stdout(const std::string& text);

// From now on host_write_stdout writes to stderr instead, so that stdout
// holds only what is written to its descriptor directly (a report written
// to "-"). A failure on stderr is not kept.
void host_divert_stdout_to_stderr();

// Why writing to stdout failed first; "" when it never did.
const std::string& host_stdout_error();

// Sets how many threads the line reader and the piece files may use for the
// inputs and pieces opened from now on. 1, the default, does everything on
// the calling thread; more, on hosts built with threads, starts a pipeline
// of a reader and parse workers behind the line reader, and a writer thread
// that creates, writes and names the pieces (a watched piece is created
// when it opens, so that one that cannot be created is never opened). Then
// a piece's failure shows at a later open, write or close, and the close of
// a run's last piece (the input read to its end, or host_pieces_run_ends
// called) waits until every piece is in place.
void host_set_threads(unsigned threads);

// How many threads host_set_threads allows.
unsigned host_thread_count();

// True once the line reader found no further line in `input`.
bool host_input_ended(const HostInput* input);

// Tells the piece files that the run stops after the current record (the
// host answered the Escape key): the next piece closed is its last.
void host_pieces_run_ends();

// The working directory with a trailing separator.
std::string host_working_directory();
