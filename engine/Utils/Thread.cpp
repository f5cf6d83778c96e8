/*
 * Runs doTask through a static entry function and tracks in m_bRunning whether stop still owes a
 * join.
 */
#include "Utils/Thread.h"

Thread::~Thread() = default;

void *Thread::entry(void *self)
{
    static_cast<Thread *>(self)->doTask();
    return nullptr;
}

int Thread::start()
{
    // Cleared before the thread exists, or doTask could see an earlier run's stop request.
    m_bStop = false;
    if (pthread_create(&m_hThread, nullptr, &Thread::entry, this) != 0)
        return -1;
    m_bRunning = true;
    if (!m_bJoinable) {
        pthread_detach(m_hThread);
        // Makes stop skip the join, which is not allowed on a detached thread.
        m_bRunning = false;
    }
    return 0;
}

int Thread::stop()
{
    m_bStop = true;
    if (m_bJoinable && m_bRunning) {
        pthread_join(m_hThread, nullptr);
        m_bRunning = false;
        m_hThread = pthread_t {};
    }
    return 0;
}
