#pragma once

#include "platform/VLDispatch.h"

#include <QDeadlineTimer>

#include <functional>

// Waiting in a test for what the event loop brings about: queued calls, timers, sockets, pages.
// For code that runs on threads of its own without an event loop, VLWaitForStd.h.
namespace VLWait {

// Asks done() every 10 ms and processes the calling thread's events in between; whether it became
// true within the timeout.
inline bool waitFor(const std::function<bool()> &done, int timeoutMs = 10000)
{
    return VLDispatch::waitUntil(done, QDeadlineTimer(timeoutMs), 10);
}

} // namespace VLWait
