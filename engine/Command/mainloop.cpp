#include "Command/mainloop.h"

#include <unistd.h>

#include <algorithm>

#include "App/CAppManager.h"
#include "Command/CVlCsAPICmd.h"
#include "Command/CVlCsAPICmdQueue.h"
#include "HttpClient/CHttpClientManager.h"
#include "Task/CTaskManager.h"
#include "Utils/CTimeThread.h"
#include "Utils/GlobalLogger.h"

std::atomic<pthread_t> g_vlcs_thread { pthread_t {} };
std::atomic<int> g_vlcs_progStatus { kVlcsStopped };
std::atomic<bool> g_vlcs_quit { true };
std::atomic<uint64_t> g_vlcs_rounds { 0 };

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

// Runs one step of a loop round. Nothing may unwind out of the engine thread: a step that throws
// (an answer that could not be read, memory that ran out) is logged, and the requests it was
// handling fail with their usual back-off at their owners' next pass.
template <typename Step> void guarded(const char *what, Step step)
{
    try {
        step();
    } catch (const std::exception &e) {
        GlobalLogger::instance()->error("%s failed: %s\n", what, e.what());
    } catch (...) {
        GlobalLogger::instance()->error("%s failed\n", what);
    }
}

} // namespace

void mainloop()
{
    g_vlcs_thread = pthread_self();
    Queue<CVlCsAPICmd> &queue = CVlCsAPICmdQueue::Instance()->queue();
    CHttpClientManager *http = CHttpClientManager::GetInstance();
    CTaskManager *tasks = CTaskManager::GetInstance();
    CAppManager *manager = nullptr;
    bool tokenDue = false; // the user has no token, and the credentials can ask for one
    CTimeThread::updateTime();
    http->Init();
    tasks->Init();

    while (!g_vlcs_quit) {
        ++g_vlcs_rounds;
        // Without a user only commands matter: the engine sleeps in the queue until one comes
        // (the stop is one too). Busy: network work under way, polled. Otherwise the engine
        // sleeps in the queue until a command or a timer is due.
        CVlCsAPICmd *cmd = nullptr;
        if (!manager) {
            cmd = queue.dequeue();
        } else if (tasks->Empty() && !http->TokenRequestInFlight() && !manager->DoOnTheWay()) {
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
        } else if (manager) {
            usleep(10000);
        }
        if (manager) {
            guarded("timer", [&] { manager->TimerCall(); });
            guarded("tasks", [&] { tasks->RunTask(); });
            guarded("token", [&] { tokenDue = !manager->HasToken() && http->RequestToken(manager) == 0; });
            guarded("network", [&] {
                if (http->PerformIO(0) == CHttpClientManager::kTokenRefused && !g_vlcs_quit)
                    manager->SetHasToken(false);
            });
        }
    }

    // Whatever was queued behind the stop is answered here; the closed queue makes any caller
    // still on its way answer itself, so nobody waits for an engine that is gone.
    for (CVlCsAPICmd *cmd : queue.closeAndDrain())
        cmd->Abandon();

    // Queued and running tasks end with the stop code; their partial downloads stay, so the same
    // call after the next start resumes. Tasks and snapshots return their clients before the HTTP
    // layer goes.
    tasks->Clean(VL_CS_ERROR_CODE_STOPPED, true);
    if (manager)
        manager->ReleaseSnapshot();
    http->Clean();
    delete manager;
}
