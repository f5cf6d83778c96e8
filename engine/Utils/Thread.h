// One POSIX thread running the object's doTask. The owner calls start and stop from one thread.
#pragma once

#include <pthread.h>

#include <atomic>

class Thread {
public:
    Thread() = default;
    Thread(const Thread &) = delete;
    Thread &operator=(const Thread &) = delete;

    virtual void doTask() = 0;
    virtual ~Thread();
    // 0, or -1 when the thread cannot be created; a thread that is not joinable is detached at once.
    virtual int start();
    // Asks doTask to end (it watches isStopRequested) and, when joinable, waits for it. Returns 0.
    virtual int stop();

    bool isStopRequested() const { return m_bStop.load(); }
    void setJoinable(bool joinable) { m_bJoinable = joinable; }
    pthread_t handle() const { return m_hThread; }

private:
    static void *entry(void *self);

    // Read by doTask on its own thread while the owner sets it.
    std::atomic<bool> m_bStop { false };
    bool m_bJoinable = true;
    pthread_t m_hThread {};
    bool m_bRunning = false;
};
