#include "Task/CBackgroundJob.h"

#include <deque>
#include <thread>

#include "HttpClient/CHttpClientManager.h"

namespace {

// The helper thread and its queue of jobs; made on first use and kept for the life of the process
// (it sleeps while there is nothing to do).
class Helper {
public:
    static Helper &instance()
    {
        static Helper *const helper = new Helper();
        return *helper;
    }

    void push(std::shared_ptr<CBackgroundJob> job)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_jobs.push_back(std::move(job));
        m_ready.notify_one();
    }

private:
    Helper()
    {
        std::thread([this] { run(); }).detach();
    }

    void run()
    {
        for (;;) {
            std::shared_ptr<CBackgroundJob> job;
            {
                std::unique_lock<std::mutex> lock(m_lock);
                m_ready.wait(lock, [this] { return !m_jobs.empty(); });
                job = std::move(m_jobs.front());
                m_jobs.pop_front();
            }
            job->RunOnHelper();
            // The task that waits for the job learns of it in the engine's next round.
            CHttpClientManager::GetInstance()->Wakeup();
        }
    }

    std::mutex m_lock;
    std::condition_variable m_ready;
    std::deque<std::shared_ptr<CBackgroundJob>> m_jobs;
};

} // namespace

std::shared_ptr<CBackgroundJob> CBackgroundJob::Start(Work work)
{
    std::shared_ptr<CBackgroundJob> job(new CBackgroundJob(std::move(work)));
    Helper::instance().push(job);
    return job;
}

void CBackgroundJob::RunOnHelper()
{
    int expected = Pending;
    if (!m_state.compare_exchange_strong(expected, Running))
        return; // cancelled before it began
    m_iResult = m_work(m_bCancelled);
    m_work = nullptr; // what the work captured goes with it
    std::lock_guard<std::mutex> lock(m_lock);
    m_state.store(Finished, std::memory_order_release);
    m_finished.notify_all();
}

void CBackgroundJob::Cancel()
{
    m_bCancelled = true;
    int expected = Pending;
    if (m_state.compare_exchange_strong(expected, Skipped))
        return;
    std::unique_lock<std::mutex> lock(m_lock);
    m_finished.wait(lock, [this] { return m_state.load() != Running; });
}
