#include "core/Address/VLFilterWorker.h"

#include <QAbstractEventDispatcher>
#include <QThread>

VLFilterWorker::VLFilterWorker(Filter filter)
    : m_filter(std::move(filter))
{
    m_thread.reset(QThread::create([this] { run(); }));
    m_thread->setObjectName(QStringLiteral("VLFilterWorker"));
    m_thread->start();
}

VLFilterWorker::~VLFilterWorker()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
        m_pending.reset();
        ++m_generation;
    }
    m_wake.notify_all();
    m_thread->wait();
}

quint64 VLFilterWorker::submit(const QString &text, bool focused)
{
    quint64 generation;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        generation = ++m_generation;
        m_pending = Job { text, focused, generation };
    }
    m_wake.notify_one();
    wakeRunningJob();
    return generation;
}

void VLFilterWorker::invalidate()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_generation;
        m_pending.reset();
    }
    wakeRunningJob();
}

void VLFilterWorker::wakeRunningJob()
{
    // A job waiting in an event loop (a blocking request) asks isStale() when its thread wakes,
    // and so gives up at once instead of at its next poll.
    if (QAbstractEventDispatcher *dispatcher = m_thread->eventDispatcher())
        dispatcher->wakeUp();
}

void VLFilterWorker::run()
{
    for (;;) {
        Job job;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || m_pending; });
            if (m_stopping)
                return;
            job = std::move(*m_pending);
            m_pending.reset();
        }
        const int running = ++m_running;
        int seen = m_maxRunning.load();
        while (running > seen && !m_maxRunning.compare_exchange_weak(seen, running)) { }
        ++m_jobsRun;
        const quint64 generation = job.generation;
        m_filter(job, [this, generation] { return isStale(generation); });
        --m_running;
    }
}
