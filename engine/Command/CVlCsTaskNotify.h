// The wait object of one command: the calling host thread blocks on it until the engine thread has
// handled the command. Its mutex guards the flag.
#pragma once

#include <condition_variable>
#include <mutex>

class CVlCsAPICmd;

class CVlCsTaskNotify {
public:
    // Queues cmd on the command queue and waits until Signal. False, without waiting, when the
    // queue is closed because the engine is stopping: nobody would ever signal.
    bool Wait(CVlCsAPICmd *cmd);
    void Signal();

private:
    bool m_bSignalled = false;
    std::mutex m_lock;
    std::condition_variable m_cond;
};
