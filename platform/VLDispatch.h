#pragma once

#include <QDeadlineTimer>

#include <functional>

// Running work on the main thread, now or later. (Work off the main thread goes to a VLWorker.)
//
// The main thread is the thread of the application object. mainAsync() queues work there in
// first-in first-out order and never waits, also when called on the main thread (the work then
// runs on a later turn of the event loop). mainSync() runs the work inline on the main thread,
// otherwise blocks until the main thread ran it: never call it while the main thread may be
// waiting for the caller. after() runs work on the main thread once a delay has passed.
class VLDispatch {
public:
    using Work = std::function<void()>;

    static bool isMainThread();
    static void mainAsync(Work work);
    static void mainSync(const Work &work);
    static void after(int milliseconds, Work work);

    // Turns the main event loop in steps of stepMs until done() is true or the deadline passes;
    // returns done()'s last answer. The loop is nested: anything may happen meanwhile (a tab may
    // close, a page may be deleted), so callers re-check what they hold with guarded pointers.
    static bool waitUntil(const std::function<bool()> &done, QDeadlineTimer deadline, int stepMs = 100);
};
