#include "core/CloudApp/VLCloudEngineQueue.h"

#include <QtGlobal>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

namespace {

// The queue and its thread live as long as the process: the engine's own thread does too, and a
// call still running at exit must not find its queue gone.
struct Queue {
    struct Item {
        VLCloudEngineQueue::Call call;
        // A test's table; null for the library's, which is loaded here on first use.
        const VLCloudEngine *engine = nullptr;
    };

    std::mutex lock;
    std::condition_variable changed;
    std::deque<Item> pending; // guarded by lock
    quint64 queued = 0; // guarded by lock: calls queued since the start
    quint64 ran = 0; // guarded by lock: calls that ran to their end
    bool started = false; // guarded by lock: the thread runs

    // The thread is made on the first call, so a session that never signs in has none.
    quint64 push(VLCloudEngineQueue::Call call, const VLCloudEngine *engine)
    {
        std::lock_guard<std::mutex> guard(lock);
        pending.push_back({ std::move(call), engine });
        if (!started) {
            started = true;
            std::thread([this] { work(); }).detach();
        }
        changed.notify_all();
        return ++queued;
    }

    void work()
    {
        std::unique_lock<std::mutex> guard(lock);
        for (;;) {
            changed.wait(guard, [this] { return !pending.empty(); });
            Item item = std::move(pending.front());
            pending.pop_front();
            guard.unlock();
            // Nothing may end the thread: a call that throws loses only itself.
            try {
                item.call(item.engine ? *item.engine : VLCloudEngine::real());
            } catch (...) { }
            item = {};
            guard.lock();
            ++ran;
            changed.notify_all();
        }
    }

    bool waitFor(quint64 number, QDeadlineTimer deadline)
    {
        std::unique_lock<std::mutex> guard(lock);
        while (ran < number) {
            if (deadline.isForever()) {
                changed.wait(guard);
                continue;
            }
            const qint64 left = deadline.remainingTime();
            if (left <= 0)
                return false;
            changed.wait_for(guard, std::chrono::milliseconds(left));
        }
        return true;
    }
};

Queue &queue()
{
    static Queue *const instance = new Queue;
    return *instance;
}

} // namespace

void VLCloudEngineQueue::async(Call call)
{
    queue().push(std::move(call), VLCloudEngine::testing());
}

void VLCloudEngineQueue::run(const Call &call)
{
    Queue &q = queue();
    q.waitFor(q.push(call, VLCloudEngine::testing()), QDeadlineTimer(QDeadlineTimer::Forever));
}

bool VLCloudEngineQueue::drain(QDeadlineTimer deadline)
{
    Queue &q = queue();
    quint64 last = 0;
    {
        std::lock_guard<std::mutex> guard(q.lock);
        last = q.queued;
    }
    return q.waitFor(last, deadline);
}
