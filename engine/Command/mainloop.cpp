#include "Command/mainloop.h"

#include <algorithm>

#include "App/CAppManager.h"
#include "Command/CVlCsAPICmd.h"
#include "Command/CVlCsAPICmdQueue.h"
#include "HttpClient/CHttpClientManager.h"
#include "Task/CTaskManager.h"
#include "Task/ITask.h"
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

// The longest single wait; a longer one is made of several.
const int64_t kMaxWaitMs = 3600 * 1000;
// Commands handled in one round at most.
const int kCommandsPerRound = 64;

// Milliseconds the engine may wait for an answer or a command before its next round: until the
// earliest due event (an app's timer, a paused task's retry, a progress report, the token's
// back-off, the look for stalled requests). An idle engine saves its snapshots first.
int64_t waitMs(CAppManager *manager, CHttpClientManager *http, CTaskManager *tasks, bool tokenDue)
{
    int64_t ms;
    if (tasks->Empty() && !http->TokenRequestInFlight() && !manager->DoOnTheWay())
        ms = manager->GetNextCallMs();
    else
        ms = std::min(manager->NextDueMs(), tasks->NextDueMs());
    if (tokenDue)
        ms = std::min<int64_t>(ms, http->TokenRetryDueIn());
    ms = std::min(ms, http->NextSweepDueMs());
    return std::max<int64_t>(0, std::min(ms, kMaxWaitMs));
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

    // A command arriving while the engine waits in the network poll ends the wait.
    queue.setWaker([http] { http->Wakeup(); });
    while (!g_vlcs_quit) {
        ++g_vlcs_rounds;
        // Without a user only commands matter: the engine sleeps in the queue until one comes
        // (the stop is one too). With a user it sleeps in the network poll, which a command, an
        // answer or the earliest due event ends.
        CVlCsAPICmd *cmd = manager ? queue.tryDequeue() : queue.dequeue();
        CTimeThread::updateTime();
        const uint64_t progress = ITask::Progress();
        // The commands waiting are taken together (up to a bound, so the transfers under way are
        // not starved): a host that issues thousands of calls at once then costs one pass over
        // the tasks and one look at the network per batch rather than per call.
        const bool commanded = cmd != nullptr;
        for (int handled = 0; cmd;) {
            if (cmd->m_iType == CVlCsAPICmd::Stop)
                g_vlcs_quit = true;
            cmd->Handle(&manager);
            if (g_vlcs_quit || !manager || ++handled == kCommandsPerRound)
                break;
            cmd = queue.tryDequeue();
        }
        if (manager && !g_vlcs_quit) {
            guarded("timer", [&] { manager->TimerCall(); });
            guarded("tasks", [&] { tasks->RunTask(); });
            guarded("token", [&] { tokenDue = !manager->HasToken() && http->RequestToken(manager) == 0; });
            // Another round at once while commands wait or a pass made work possible.
            int64_t ms = 0;
            if (!commanded && ITask::Progress() == progress && queue.size() == 0)
                guarded("wait", [&] { ms = waitMs(manager, http, tasks, tokenDue); });
            guarded("network", [&] {
                if (http->PerformIO(int(ms)) == CHttpClientManager::kTokenRefused && !g_vlcs_quit)
                    manager->SetHasToken(false);
            });
        }
    }
    queue.setWaker(nullptr);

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
