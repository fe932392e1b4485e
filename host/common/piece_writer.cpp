// The piece files' writer thread: one queue of jobs, run in order, and a
// fixed set of buffers that bounds how much is in flight.
#include "common/piece_writer.h"

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "common/helper_thread.h"

namespace {

// Jobs queued at most; the calling thread waits beyond (only pieces with
// next to nothing in them come near it, the buffers bound the others).
constexpr std::size_t k_most_jobs = 256;
// Jobs gathered before a sleeping writer is woken: waking it costs the
// calling thread a system call, once for several small pieces. Whoever
// waits for the writer wakes it first, so nothing given is left lying.
constexpr std::size_t k_jobs_per_wake = 4;

}  // namespace

bool PieceWriter::start(PieceJobRunner run, std::size_t buffers, std::size_t buffer_size) {
    if (running()) return true;
    try {
        for (std::size_t i = 0; i < buffers; ++i) {
            buffers_.emplace_back(new char[buffer_size]);
            free_.push_back(buffers_.back().get());
        }
        run_ = run;
        thread_ = start_helper_thread([this] { loop(); });
    } catch (const std::bad_alloc&) {
    } catch (const std::system_error&) {
    }
    if (running()) return true;
    free_.clear();
    buffers_.clear();
    return false;
}

void PieceWriter::stop() {
    if (!running()) return;
    wait();
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    work_.notify_one();
    thread_.join();
}

void PieceWriter::loop() {
    std::unique_lock lock(mutex_);
    for (;;) {
        if (!stopping_ && queue_.empty()) {
            sleeping_ = true;
            work_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            sleeping_ = false;
        }
        if (queue_.empty()) return;
        const PieceJob job = queue_.front();
        queue_.pop_front();
        busy_ = true;
        lock.unlock();
        run_(job);
        lock.lock();
        busy_ = false;
        if (job.data != nullptr) free_.push_back(job.data);
        done_.notify_all();
    }
}

char* PieceWriter::buffer() {
    std::unique_lock lock(mutex_);
    if (free_.empty()) work_.notify_one();
    done_.wait(lock, [this] { return !free_.empty(); });
    char* const taken = free_.back();
    free_.pop_back();
    return taken;
}

void PieceWriter::give_back(char* buffer) {
    {
        const std::lock_guard lock(mutex_);
        free_.push_back(buffer);
    }
    done_.notify_all();
}

void PieceWriter::give(const PieceJob& job) {
    bool wake = false;
    {
        std::unique_lock lock(mutex_);
        if (queue_.size() >= k_most_jobs) work_.notify_one();
        done_.wait(lock, [this] { return queue_.size() < k_most_jobs; });
        queue_.push_back(job);
        // A full buffer is worth a wake on its own: that piece goes on.
        wake = sleeping_ && (queue_.size() >= k_jobs_per_wake || (job.kind == PieceJob::Kind::write && job.size > 0));
    }
    if (wake) work_.notify_one();
}

void PieceWriter::wait() {
    if (!running()) return;
    std::unique_lock lock(mutex_);
    if (!queue_.empty()) work_.notify_one();
    done_.wait(lock, [this] { return queue_.empty() && !busy_; });
}
