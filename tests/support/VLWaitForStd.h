#pragma once

#include <chrono>
#include <functional>
#include <thread>

// Waiting in a test for what other threads bring about, without Qt: sleeps between checks and
// processes no events. For waiting on the event loop, VLWaitFor.h.
namespace VLWaitStd {

// Asks done() every 5 ms; whether it became true within the timeout (generous by default, as in
// VLWaitFor.h: a wait that succeeds ends as soon as its condition holds).
inline bool waitFor(
    const std::function<bool()> &done, std::chrono::milliseconds timeout = std::chrono::seconds(30))
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return done();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

} // namespace VLWaitStd
