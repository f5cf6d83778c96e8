#include "platform/VLDispatch.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <deque>
#include <mutex>

namespace {

QThreadPool &globalPool()
{
    static QThreadPool pool;
    return pool;
}

} // namespace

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
    mainAsync([milliseconds, work = std::move(work)]() mutable {
        QTimer::singleShot(milliseconds, QCoreApplication::instance(), std::move(work));
    });
}

void VLDispatch::globalAsync(Work work)
{
    globalPool().start(std::move(work));
}

void VLDispatch::drainGlobal()
{
    globalPool().waitForDone();
}

struct VLDispatch::SerialQueue::State {
    std::mutex lock;
    std::deque<Work> pending;
    bool running = false; // a task of the pool is working through pending
};

VLDispatch::SerialQueue::SerialQueue()
    : m_state(std::make_shared<State>())
{ }

void VLDispatch::SerialQueue::async(Work work)
{
    {
        const std::lock_guard<std::mutex> guard(m_state->lock);
        m_state->pending.push_back(std::move(work));
        if (m_state->running)
            return;
        m_state->running = true;
    }
    globalAsync([state = m_state] {
        for (;;) {
            Work next;
            {
                const std::lock_guard<std::mutex> guard(state->lock);
                if (state->pending.empty()) {
                    state->running = false;
                    return;
                }
                next = std::move(state->pending.front());
                state->pending.pop_front();
            }
            next();
        }
    });
}

bool VLDispatch::waitUntil(const std::function<bool()> &done, QDeadlineTimer deadline, int stepMs)
{
    while (!done()) {
        if (deadline.hasExpired())
            return done();
        QEventLoop loop;
        QTimer::singleShot(stepMs, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}
