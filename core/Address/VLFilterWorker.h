#pragma once

#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

class QThread;
class VLWorker;

// The background side of a suggestion field: a worker with a thread of its own (a VLWorker: the
// filter may block in a request) that runs one filter job at a time. The main thread hands every
// job what the job may know (the text and whether the field had the focus) with a new generation
// number; a job waiting to run is replaced by a newer one (it never starts), and a running job
// learns through isStale() that a newer text exists, so it can give up a request and must not
// hand its results over. A job waiting in an event loop of the worker's thread is woken when it
// becomes stale. The filter never reads the field itself.
//
// At the quit (and when the worker is destroyed) the jobs not started are dropped, and the job
// under way is stale at once: it gives up its request and hands nothing over, and the quit waits
// for it to return. A suggestion is worth nothing once its field is going.
//
// submit() and the destructor on the owner's (main) thread; the filter on the worker's thread.
// The destructor makes the running job stale and waits for it to end, so a filter may capture
// its field as long as the field destroys the worker first.
class VLFilterWorker {
public:
    struct Job {
        QString text;
        bool focused = false;
        quint64 generation = 0;
    };
    using IsStale = std::function<bool()>;
    using Filter = std::function<void(const Job &job, const IsStale &isStale)>;

    explicit VLFilterWorker(Filter filter);
    ~VLFilterWorker();
    VLFilterWorker(const VLFilterWorker &) = delete;
    VLFilterWorker &operator=(const VLFilterWorker &) = delete;

    // Queues a job for the text, replacing a job not yet started; returns its generation.
    quint64 submit(const QString &text, bool focused);
    // Makes every job stale without queueing another (the field's text changed from code).
    void invalidate();
    quint64 currentGeneration() const { return m_generation.load(); }
    bool isStale(quint64 generation) const { return generation != m_generation.load(); }

    // For tests: the number of jobs that ran at the same time at most, and jobs that ran at all.
    int maximumConcurrentJobs() const { return m_maxRunning.load(); }
    int jobsRun() const { return m_jobsRun.load(); }

private:
    // On the worker: the job, unless a newer one replaced it before it started.
    void run(const Job &job);
    void wakeRunningJob();

    Filter m_filter;
    std::atomic<quint64> m_generation { 0 };
    std::mutex m_mutex; // guards m_runningOn
    QThread *m_runningOn = nullptr; // the worker's thread while a job runs there
    std::atomic<int> m_running { 0 };
    std::atomic<int> m_maxRunning { 0 };
    std::atomic<int> m_jobsRun { 0 };
    std::unique_ptr<VLWorker> m_worker;
};
