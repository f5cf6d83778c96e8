#pragma once

#include "core/CloudApp/VLCloudEngine.h"

#include <QDeadlineTimer>

#include <functional>

// The one serial queue on which the cloud host calls the file-sync engine. Each engine call waits
// until the engine thread takes it, which behind a busy disk can be seconds; made here, the calls
// never hold the window. They run one at a time in the order they were queued, on a thread of
// their own, each with the engine table that was current when it was queued (the library's is
// loaded on that thread on first use, never on the caller's); what a caller needs
// of an answer it hands back to the main thread itself (VLDispatch::mainAsync), so that it arrives
// after whatever the engine's callbacks posted during the call.
//
// async() and run() on the main thread, where a test's table is read (VLCloudEngine::testing()).
// run() and drain() wait for the queue: run() without a bound, as the engine's own blocking calls
// do (only for answers a caller needs at once, the listings), drain() until a deadline (the quit,
// a facade going away). drain() from any thread but the queue's own.
class VLCloudEngineQueue {
public:
    using Call = std::function<void(const VLCloudEngine &engine)>;

    // Queues call with the current engine table and returns at once.
    static void async(Call call);
    // Queues call and waits until it ran.
    static void run(const Call &call);
    // Waits until every call queued so far has run or the deadline passed; whether they all ran.
    static bool drain(QDeadlineTimer deadline);
};
