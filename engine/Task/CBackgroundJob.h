// Work that reads or hashes much content (hashing an upload's source, checking a destination,
// assembling a download, checking a memory download), done on one helper thread so that the
// engine thread stays free for commands and answers. The engine thread starts a job and looks at
// it in its task's later runs; the helper wakes the engine's network poll when a job has run.
//
// Jobs run one at a time in the order they were started, so two jobs never write the same file
// together. A job's work captures copies of what it needs; what it only points at (a memory
// download's buffer, an upload's bytes) its owner keeps until Cancel has returned.
//
// Thread use: Start, Done, Result and Cancel on the engine thread; the work on the helper thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

class CBackgroundJob {
public:
    // The work; it gives up early, with any result, once cancelled is set.
    typedef std::function<int(const std::atomic<bool> &cancelled)> Work;

    static std::shared_ptr<CBackgroundJob> Start(Work work);

    // The work has run (or was cancelled before it began).
    bool Done() const { return m_state.load(std::memory_order_acquire) >= Finished; }
    // The work's result, once Done.
    int Result() const { return m_iResult; }
    // Asks the work to stop and returns once it no longer runs (at once when it has not begun).
    void Cancel();

    // Runs the next job; the helper thread's body.
    void RunOnHelper();

private:
    enum State { Pending, Running, Finished, Skipped };
    explicit CBackgroundJob(Work work)
        : m_work(std::move(work))
    { }

    Work m_work;
    std::atomic<bool> m_bCancelled { false };
    std::atomic<int> m_state { Pending };
    int m_iResult = 0; // written by the helper before Finished is published
    std::mutex m_lock;
    std::condition_variable m_finished;
};
