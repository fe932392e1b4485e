// The piece files' writer thread: creating, writing, closing and naming
// the pieces, in the order the calling thread gives the work, while the
// calling thread goes on with the next records. Built where the host has
// threads: the queued sink (queued_piece_sink.cpp) is its one user.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "seam/host_services.h"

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

// The writer thread and its buffers, from start until the object goes.
class PieceWriter {
public:
    PieceWriter() = default;
    // Waits for every job given, then stops the thread.
    ~PieceWriter() { stop(); }
    PieceWriter(const PieceWriter&) = delete;
    PieceWriter& operator=(const PieceWriter&) = delete;

    // Starts the thread with `buffers` buffers of `buffer_size` bytes,
    // running each job with `run`; false when the thread or the buffers
    // could not be had. True at once while it runs.
    bool start(PieceJobRunner run, std::size_t buffers, std::size_t buffer_size);
    bool running() const { return thread_.joinable(); }
    // A free buffer, waiting for one when all are in use.
    char* buffer();
    // Gives a buffer back unused.
    void give_back(char* buffer);
    // Queues `job`; its buffer, if any, goes back once written.
    void give(const PieceJob& job);
    // Waits until every job given so far has run; at once without a thread.
    void wait();

private:
    void loop();
    void stop();

    PieceJobRunner run_ = nullptr;
    std::vector<std::unique_ptr<char[]>> buffers_;
    std::thread thread_;

    std::mutex mutex_;
    std::condition_variable work_;  // the writer waits for jobs
    std::condition_variable done_;  // the calling thread waits for buffers, room or the end
    // Guarded by mutex_.
    std::vector<char*> free_;
    std::deque<PieceJob> queue_;
    bool busy_ = false;      // the writer runs a job taken from the queue
    bool sleeping_ = false;  // the writer waits for jobs
    bool stopping_ = false;
};
