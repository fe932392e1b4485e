// The piece files' writer thread: creating, writing, closing and naming
// the pieces, in the order the calling thread gives the work, while the
// calling thread goes on with the next records. Built where the host has
// threads: the queued sink (queued_piece_sink.cpp) is its one user.
#pragma once

#include <cstddef>

#include "shell/host_services.h"

// One piece of work for a piece, run on the writer thread.
struct PieceJob {
    enum class Kind {
        write,    // write `size` bytes of `data` (a buffer of the writer's), creating the piece first
        close,    // write `data` as above, if any, close the piece and put it in place, then
                  // free it (a watched piece: its result is set, the calling thread frees it)
        discard,  // close the piece if it was created, remove it, then free it (or set
                  // a watched piece's result, as for close)
    };
    HostFile* file;
    Kind kind;
    char* data;
    std::size_t size;
};

// What the piece files do for a job, on the writer thread.
using PieceJobRunner = void (*)(const PieceJob& job);

// Starts the writer with `buffers` buffers of `buffer_size` bytes; false
// when the thread or the buffers could not be had.
bool piece_writer_start(PieceJobRunner run, std::size_t buffers, std::size_t buffer_size);

// True while the writer runs.
bool piece_writer_running();

// A free buffer of the writer's, waiting for one when all are in use.
char* piece_writer_buffer();

// Gives a buffer back unused.
void piece_writer_return(char* buffer);

// Queues `job`; its buffer, if any, goes back to the writer once written.
void piece_writer_give(const PieceJob& job);

// Waits until every job given so far has run.
void piece_writer_wait();
