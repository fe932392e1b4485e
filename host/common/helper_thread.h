// Threads the host services start for themselves.
#pragma once

#include <thread>
#include <utility>

#include "common/platform.h"

// Starts a thread running `body` that never takes the interrupt signals, so
// that the host's interrupt handlers run on the thread that polls for them
// and nowhere else. Throws std::system_error when no thread could be started.
template <class Body>
std::thread start_helper_thread(Body&& body) {
    std::thread started;
    with_interrupts_blocked([&] { started = std::thread(std::forward<Body>(body)); });
    return started;
}
