/*
 * Parks a host thread until the engine thread signals its command.
 */
#include "Command/CVlCsTaskNotify.h"

#include "Command/CVlCsAPICmdQueue.h"

bool CVlCsTaskNotify::Wait(CVlCsAPICmd *cmd)
{
    std::unique_lock<std::mutex> lock(m_lock);
    if (!CVlCsAPICmdQueue::Instance()->queue().enqueue(cmd))
        return false;
    m_cond.wait(lock, [this] { return m_bSignalled; });
    return true;
}

void CVlCsTaskNotify::Signal()
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_bSignalled = true;
    // Notified under the lock, as the woken caller may then destroy this object.
    m_cond.notify_one();
}
