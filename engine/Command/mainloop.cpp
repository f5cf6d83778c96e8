#include "Command/mainloop.h"

#include <unistd.h>

#include "App/CAppManager.h"
#include "Command/CVlCsAPICmd.h"
#include "Command/CVlCsAPICmdQueue.h"
#include "Utils/CTimeThread.h"

std::atomic<pthread_t> g_vlcs_thread { pthread_t {} };
std::atomic<int> g_vlcs_progStatus { kVlcsStopped };
std::atomic<bool> g_vlcs_quit { true };

bool vlcs_on_engine_thread()
{
    const pthread_t engine = g_vlcs_thread.load();
    return engine != pthread_t {} && pthread_equal(engine, pthread_self());
}

void mainloop()
{
    g_vlcs_thread = pthread_self();
    Queue<CVlCsAPICmd> &queue = CVlCsAPICmdQueue::Instance()->queue();
    CAppManager *manager = nullptr;

    while (!g_vlcs_quit) {
        // Without a user there is nothing to wait for but commands; the engine polls.
        const bool busy = manager == nullptr;
        CVlCsAPICmd *cmd = nullptr;
        if (!busy) {
            CTimeThread::updateTime();
            const int secs = manager->GetNextCallSecs();
            cmd = secs >= 1 ? queue.dequeue(secs) : queue.tryDequeue();
        } else {
            cmd = queue.tryDequeue();
        }
        CTimeThread::updateTime();
        if (cmd) {
            if (cmd->m_iType == CVlCsAPICmd::Stop)
                g_vlcs_quit = true;
            cmd->Handle(&manager);
        } else {
            usleep(10000);
        }
    }

    // Whatever was queued behind the stop is answered here; the closed queue makes any caller
    // still on its way answer itself, so nobody waits for an engine that is gone.
    for (CVlCsAPICmd *cmd : queue.closeAndDrain())
        cmd->Abandon();

    delete manager;
}
