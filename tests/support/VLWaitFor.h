#pragma once

#include "platform/VLDispatch.h"
#include "platform/VLWorker.h"

#include <QAbstractAnimation>
#include <QApplication>
#include <QDeadlineTimer>
#include <QPointer>
#include <QWidget>

#include <functional>

// Waiting in a test for what the event loop brings about: queued calls, timers, sockets, pages.
// For code that runs on threads of its own without an event loop, VLWaitForStd.h.
namespace VLWait {

// The default deadline of the waits below: generous, since a wait that succeeds ends as soon as
// its condition holds, and a machine whose disk other programs keep busy can take many seconds
// for what takes milliseconds on a quiet one. A test that expects nothing to happen passes a
// short timeout of its own.
constexpr int kDefaultDeadlineMs = 30000;

// The deadline of a wait for what goes through the file-sync engine or through many synced
// commits: the engine opens its apps one after another, each making its files and databases, and
// beside other programs' fsync-heavy writes one sync can take seconds, so a sign-in, a first
// listing or a first transfer can take a minute there. Still well inside a test's own time limit.
constexpr int kEngineDeadlineMs = 120000;

// Asks done() every 10 ms and processes the calling thread's events in between; whether it became
// true within the timeout.
inline bool waitFor(const std::function<bool()> &done, int timeoutMs = kDefaultDeadlineMs)
{
    return VLDispatch::waitUntil(done, QDeadlineTimer(timeoutMs), 10);
}

// Waits until every background worker has run what it was given (an item may hand work to another
// worker); whether they all ran dry within the timeout.
inline bool drainWorkers(int timeoutMs = 2 * kDefaultDeadlineMs)
{
    return VLWorker::drainAll(QDeadlineTimer(timeoutMs));
}

// Waits until no animation runs in the windows (or below root, when given), then lets what the
// animations left behind happen (queued completions, deferred deletions); a completion may start
// the next animation, so the windows must stay still for a second look. Whether they came to rest
// within the timeout.
inline bool waitForAnimations(QObject *root = nullptr, int timeoutMs = kDefaultDeadlineMs)
{
    const QPointer<QObject> guard(root);
    auto running = [&] {
        QList<QObject *> roots;
        if (root) {
            if (!guard)
                return false;
            roots << root;
        } else {
            for (QWidget *window : QApplication::topLevelWidgets())
                roots << window;
        }
        for (QObject *top : std::as_const(roots)) {
            for (auto *animation : top->findChildren<QAbstractAnimation *>()) {
                if (animation->state() == QAbstractAnimation::Running)
                    return true;
            }
        }
        return false;
    };
    const QDeadlineTimer deadline(timeoutMs);
    int stillLooks = 0;
    while (stillLooks < 2) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (running()) {
            stillLooks = 0;
            if (!VLDispatch::waitUntil([&] { return !running(); }, deadline, 10))
                return false;
        } else {
            ++stillLooks;
        }
    }
    return true;
}

} // namespace VLWait
