// Threads the host services start for themselves.
#pragma once

#include <csignal>
#include <thread>
#include <utility>

#include <pthread.h>

// Starts a thread running `body` with every signal blocked in it, so that
// the host's interrupt handlers run on the thread that polls for them and
// nowhere else. Throws std::system_error when no thread could be started.
template <class Body>
std::thread start_helper_thread(Body&& body) {
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    struct Restore {
        const sigset_t& mask;
        ~Restore() { pthread_sigmask(SIG_SETMASK, &mask, nullptr); }
    } restore{before};
    return std::thread(std::forward<Body>(body));
}
