/*
 * Runs work on the application object's thread by posting calls to its event loop. Without an
 * application object such work is dropped without notice.
 */
#include "platform/VLDispatch.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

bool VLDispatch::isMainThread()
{
    QCoreApplication *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

void VLDispatch::mainAsync(Work work)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return;
    QMetaObject::invokeMethod(app, std::move(work), Qt::QueuedConnection);
}

void VLDispatch::mainSync(const Work &work)
{
    // A blocking queued call to the caller's own thread would deadlock, so the work runs directly.
    if (isMainThread()) {
        work();
        return;
    }
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return;
    QMetaObject::invokeMethod(app, work, Qt::BlockingQueuedConnection);
}

void VLDispatch::after(int milliseconds, Work work)
{
    // The timer is started on the main thread, so the delay counts from when that thread gets to
    // it.
    mainAsync([milliseconds, work = std::move(work)]() mutable {
        QTimer::singleShot(milliseconds, QCoreApplication::instance(), std::move(work));
    });
}

bool VLDispatch::waitUntil(const std::function<bool()> &done, QDeadlineTimer deadline, int stepMs)
{
    while (!done()) {
        // Asks once more, since the condition may have just come true.
        if (deadline.hasExpired())
            return done();
        QEventLoop loop;
        QTimer::singleShot(stepMs, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}
