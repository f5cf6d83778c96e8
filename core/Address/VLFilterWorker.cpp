#include "core/Address/VLFilterWorker.h"

#include "platform/VLWorker.h"

#include <QAbstractEventDispatcher>
#include <QThread>

VLFilterWorker::VLFilterWorker(Filter filter)
    : m_filter(std::move(filter))
    , m_worker(std::make_unique<VLWorker>(VLWorker::Declaration {
          QStringLiteral("address filter"), VLWorker::Runner::OwnThread, VLWorker::AtQuit::Drop }))
{ }

VLFilterWorker::~VLFilterWorker()
{
    ++m_generation;
    wakeRunningJob();
    // Drops the jobs not started and waits for the one under way, stale now.
    m_worker->quit();
}

quint64 VLFilterWorker::submit(const QString &text, bool focused)
{
    const quint64 generation = ++m_generation;
    m_worker->post([this, job = Job { text, focused, generation }] { run(job); });
    wakeRunningJob();
    return generation;
}

void VLFilterWorker::invalidate()
{
    ++m_generation;
    wakeRunningJob();
}

void VLFilterWorker::wakeRunningJob()
{
    // A job waiting in an event loop (a blocking request) asks isStale() when its thread wakes,
    // and so gives up at once instead of at its next poll.
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_runningOn)
        return;
    if (QAbstractEventDispatcher *dispatcher = m_runningOn->eventDispatcher())
        dispatcher->wakeUp();
}

void VLFilterWorker::run(const Job &job)
{
    const quint64 generation = job.generation;
    if (isStale(generation))
        return;
    // Marks the job under way, until it returns or throws.
    struct Running {
        VLFilterWorker &worker;
        explicit Running(VLFilterWorker &w)
            : worker(w)
        {
            std::lock_guard<std::mutex> lock(worker.m_mutex);
            worker.m_runningOn = QThread::currentThread();
            const int running = ++worker.m_running;
            int seen = worker.m_maxRunning.load();
            while (running > seen && !worker.m_maxRunning.compare_exchange_weak(seen, running)) { }
            ++worker.m_jobsRun;
        }
        ~Running()
        {
            std::lock_guard<std::mutex> lock(worker.m_mutex);
            --worker.m_running;
            worker.m_runningOn = nullptr;
        }
    } running(*this);
    m_filter(job, [this, generation] { return isStale(generation) || m_worker->isQuitting(); });
}
