#include "Command/mainloop.h"

#include <unistd.h>

#include <algorithm>

#include "App/CAppManager.h"
#include "Command/CVlCsAPICmd.h"
#include "Command/CVlCsAPICmdQueue.h"
#include "HttpClient/CHttpClientManager.h"
#include "Utils/CTimeThread.h"

std::atomic<pthread_t> g_vlcs_thread { pthread_t {} };
std::atomic<int> g_vlcs_progStatus { kVlcsStopped };
std::atomic<bool> g_vlcs_quit { true };

bool vlcs_on_engine_thread()
{
    const pthread_t engine = g_vlcs_thread.load();
    return engine != pthread_t {} && pthread_equal(engine, pthread_self());
}

namespace {

// Seconds the idle engine may wait for a command: until the next app timer, and, while the user
// has no token but credentials that can ask for one, no longer than until the next token request.
int idleWaitSecs(CAppManager *manager, CHttpClientManager *http, bool tokenDue)
{
    int secs = manager->GetNextCallSecs();
    if (tokenDue)
        secs = std::min<int64_t>(secs, (int64_t(http->TokenRetryDueIn()) + 999) / 1000);
    return secs;
}

} // namespace

void mainloop()
{
    g_vlcs_thread = pthread_self();
    Queue<CVlCsAPICmd> &queue = CVlCsAPICmdQueue::Instance()->queue();
    CHttpClientManager *http = CHttpClientManager::GetInstance();
    CAppManager *manager = nullptr;
    bool tokenDue = false; // the user has no token, and the credentials can ask for one
    CTimeThread::updateTime();
    http->Init();

    while (!g_vlcs_quit) {
        // Busy: network work under way, or no user (then only commands matter, and they are
        // polled). Otherwise the engine sleeps in the queue until a command or a timer is due.
        const bool busy = manager == nullptr || http->TokenRequestInFlight() || manager->DoOnTheWay();
        CVlCsAPICmd *cmd = nullptr;
        if (!busy) {
            CTimeThread::updateTime();
            const int secs = idleWaitSecs(manager, http, tokenDue);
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
        if (manager) {
            manager->TimerCall();
            tokenDue = !manager->HasToken() && http->RequestToken(manager) == 0;
            if (http->PerformIO(0) == CHttpClientManager::kTokenRefused && !g_vlcs_quit)
                manager->SetHasToken(false);
        }
    }

    // Whatever was queued behind the stop is answered here; the closed queue makes any caller
    // still on its way answer itself, so nobody waits for an engine that is gone.
    for (CVlCsAPICmd *cmd : queue.closeAndDrain())
        cmd->Abandon();

    // Snapshots return their clients before the HTTP layer goes.
    if (manager)
        manager->ReleaseSnapshot();
    http->Clean();
    delete manager;
}
