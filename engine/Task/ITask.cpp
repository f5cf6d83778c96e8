/*
 * Carries a task from Queued through Running and Paused to Done or Cancelled. Run calls the
 * subclass's RunTask for one step, and the scheduler repeats this until the step ends or pauses
 * the task; a paused task is retried after a wait, up to a limit. OnDone and OnCancel share
 * m_bReported, so a result is told once: Finish comes first, then the host's callback, then the
 * wake-up of a blocked caller. prepareTask and TakeAnswer read requests without waiting, so they
 * are called again on later runs until the answer is there.
 */
#include "Task/ITask.h"

#include <algorithm>
#include <cstring>

#include "App/CAppNode.h"
#include "Command/CVlCsTaskNotify.h"
#include "HttpClient/CHttpClientManager.h"
#include "Protocol/CSyncProtocol.h"
#include "Utils/CTimeThread.h"
#include "Utils/GlobalLogger.h"
#include "Utils/utils.h"

const char *GetOperationStr(uint32_t op)
{
    switch (op) {
    case TaskNode::PushAdd:
        return "pushadd";
    case TaskNode::PushDelete:
        return "pushdel";
    case TaskNode::PushModify:
        return "pushmod";
    case TaskNode::PullAdd:
        return "pulladd";
    case TaskNode::PullDelete:
        return "pulldel";
    case TaskNode::PullModify:
        return "pullmod";
    default:
        return "unknow";
    }
}

uint64_t ITask::s_uProgress = 0;
// Tasks that ran at least once and are not yet deleted. CTaskManager::NextDueMs ends its walk by
// this number, so the increment in Run and the decrement in the destructor must stay paired.
size_t ITask::s_uStarted = 0;

// The record must not be null. The key is built once here, so the scheduler can look it up without
// building text; it does not follow later changes to the record.
ITask::ITask(TaskNode *node)
    : m_pTaskNode(node)
    , m_uRunTime(CTimeThread::currentTime())
    , m_uProgressTime(CTimeThread::currentTime())
    , m_strKey(node->GetAppFullPath())
{
    if (node->_app)
        m_strRoot = node->_app->Root();
}

ITask::~ITask()
{
    if (m_bStarted)
        --s_uStarted;
    // A caller still waiting hears the code the task has, whatever ended it.
    if (m_pTaskNode->_blocking && !m_pTaskNode->_result)
        m_pTaskNode->_result = m_bReported ? 0 : VL_CS_ERROR_CODE_FAILED;
    // Does nothing if OnDone or OnCancel already released the caller. A task deleted unreported
    // and without a code gives VL_CS_ERROR_CODE_FAILED.
    ReleaseBlockingCaller();
    PutClient(&m_pMetaClient);
    // Tasks go before their app: the snapshot is still there.
    if (m_bInTransfer && m_pTaskNode->_app && m_pTaskNode->_app->Snapshot())
        m_pTaskNode->_app->Snapshot()->LeaveTransfer(m_uTransferRev);
}

void ITask::EnterTransfer()
{
    TaskNode &node = *m_pTaskNode;
    CSnapshot *snapshot = node._app ? node._app->Snapshot() : nullptr;
    if (m_bInTransfer || !snapshot || !node.IsPull() || node._info.revision == 0)
        return;
    // Kept apart from the record, because parseMeta may overwrite _info.revision and the
    // destructor must leave the same revision that was entered.
    m_uTransferRev = node._info.revision;
    m_bInTransfer = true;
    snapshot->EnterTransfer(m_uTransferRev);
}

const char *ITask::OpName() const
{
    return GetOperationStr(m_pTaskNode->_op);
}

bool ITask::IsTimedOut() const
{
    // The wait counts from the start of the last run, not from the moment of the pause.
    return !before(CTimeThread::currentTime(), m_uRunTime + kRetryWaitMs);
}

int ITask::Run()
{
    GlobalLogger *log = GlobalLogger::instance();
    // A hold is waited out like a pause but uses up no retry.
    if (m_iState == Paused && m_bHeld) {
        m_bHeld = false;
    } else if (m_iState == Paused) {
        // The count before the increment is compared: with a limit of N, N retries run and the
        // next one cancels the task instead.
        if (m_iRetries++ >= kMaxRetries) {
            Cancel(VL_CS_ERROR_CODE_RETRY_EXHAUSTED);
            return m_iState;
        }
        log->debug("task %s##%s retry\n", m_pTaskNode->_path.c_str(), OpName());
    } else if (m_iState == Queued) {
        log->debug("task %s##%s start\n", m_pTaskNode->_path.c_str(), OpName());
    } else if (m_iState != Running) {
        return m_iState;
    }
    // Taken before the state becomes Running. A first run therefore counts as progress, while a
    // retry that pauses again at the same step does not.
    const int state = m_iState;
    const int step = m_iStep;
    if (!m_bStarted) {
        m_bStarted = true;
        ++s_uStarted;
    }
    m_iState = Running;
    m_uRunTime = CTimeThread::currentTime();
    RunTask();
    if (m_iState != state || m_iStep != step)
        NoteProgress();
    return m_iState;
}

int64_t ITask::NextDueMs() const
{
    const uint32_t now = CTimeThread::currentTime();
    int64_t due = INT64_MAX;
    // The unsigned difference read as signed stays right when the 32-bit clock wraps: a due time
    // of 5 seen at 4294967290 gives 11 ms. A time already past comes out negative and is returned
    // as 0.
    if (m_iState == Paused)
        due = int32_t(m_uRunTime + kRetryWaitMs - now);
    else if (m_iState == Running && m_pTaskNode->_on_progress)
        due = int32_t(m_uProgressTime + kProgressIntervalMs - now);
    if (m_iState == Running)
        due = std::min(due, StepDueMs());
    return due < 0 ? 0 : due;
}

void ITask::Cancel(int code)
{
    // A task that has reported keeps its result and state, so a late cancel changes nothing.
    if (m_bReported)
        return;
    m_pTaskNode->_result = code;
    GlobalLogger::instance()->error("OnCancel %s %d\n", "CancelTask", code);
    OnCancelled();
    OnCancel();
}

void ITask::OnPause(const char *where, int line)
{
    GlobalLogger::instance()->error("OnPause %s %d\n", where, line);
    m_iState = Paused;
}

void ITask::OnHold(const char *where, int line)
{
    GlobalLogger::instance()->debug("OnHold %s %d\n", where, line);
    m_iState = Paused;
    m_bHeld = true;
}

// Ends the task from within its own step. Unlike Cancel it does not call OnCancelled.
void ITask::Fail(int code, const char *where, int line)
{
    m_pTaskNode->_result = code;
    GlobalLogger::instance()->error("OnCancel %s %d\n", where, line);
    OnCancel();
}

void ITask::OnCancel()
{
    m_iState = Cancelled;
    if (m_bReported)
        return;
    m_bReported = true;
    // The call is released before the host hears its code, so a call the host makes in answer
    // is not taken for a duplicate.
    Finish();
    TaskNode &node = *m_pTaskNode;
    if (node._on_return && node._app) {
        GlobalLogger::instance()->debug("!!!!!!!!!!OnReturn userid(%s),appname(%s),path(%s),code(%d)\n",
            node._app->UserId().c_str(), node._app->AppName().c_str(), node._path.c_str(), node._result);
        node._on_return(node._app->UserId().c_str(), node._app->AppName().c_str(), node._path.c_str(),
            node._result, node._return_ctx, nullptr, 0);
    } else if (node._app && node._on_change && !node._manual && node._result != VL_CS_ERROR_CODE_REPLACED) {
        // An automatic download that could not bring the bytes still tells of the change, without
        // them (a newer download of the path, which replaced this one, tells of its own).
        GlobalLogger::instance()->debug("!!!!!!!!!!ChangeNotify: userid(%s),appname(%s),path(%s),op(%d)\n",
            node._app->UserId().c_str(), node._app->AppName().c_str(), node._path.c_str(), int(node._op));
        node._on_change(node._app->UserId().c_str(), VL_CS_NOTIFY_CHANGE, node._app->AppName().c_str(),
            node._path.c_str(), false, false, nullptr, 0, node._info.meta.mtime, node._change_ctx);
    }
    // Comes last, so a blocked caller goes on only after the host's callback has returned.
    ReleaseBlockingCaller();
}

void ITask::OnDone()
{
    // Sent while the task is not yet Done, so the host sees the full size before it hears the
    // result.
    OnProgressNotiry(true);
    TaskNode &node = *m_pTaskNode;
    GlobalLogger *log = GlobalLogger::instance();
    log->debug("task %s##%s done\n", node._path.c_str(), OpName());
    m_iState = Done;
    if (m_bReported)
        return;
    // Set before the callbacks, so a Cancel arriving from inside one returns at once.
    m_bReported = true;
    node._result = 0;
    Finish();
    if (node._app && node._on_return) {
        log->debug("!!!!!!!!!!OnReturn userid(%s),appname(%s),path(%s),code(%d)\n",
            node._app->UserId().c_str(), node._app->AppName().c_str(), node._path.c_str(), 0);
        node._on_return(node._app->UserId().c_str(), node._app->AppName().c_str(), node._path.c_str(), 0,
            node._return_ctx, node.ReceivedData(), (unsigned long)node.ReceivedLength());
    } else if (node._app && node._on_change && node._app->NotifyMode() == VL_CS_NOTIFY_AUTO_PULL) {
        log->debug("!!!!!!!!!!ChangeNotify: userid(%s),appname(%s),path(%s),op(%d)\n",
            node._app->UserId().c_str(), node._app->AppName().c_str(), node._path.c_str(), int(node._op));
        node._on_change(node._app->UserId().c_str(), VL_CS_NOTIFY_AUTO_PULL, node._app->AppName().c_str(),
            node._path.c_str(), false, false, node.ReceivedData(), (unsigned long)node.ReceivedLength(),
            node._info.meta.mtime, node._change_ctx);
    }
    ReleaseBlockingCaller();
}

void ITask::ReleaseBlockingCaller()
{
    TaskNode &node = *m_pTaskNode;
    if (!node._blocking)
        return;
    // The result is written and _blocking cleared before Signal, because the waiting thread may go
    // on at once. A second call then finds nothing to release.
    if (node._blocking_result)
        *node._blocking_result = node._result;
    CVlCsTaskNotify *notify = node._blocking;
    node._blocking = nullptr;
    notify->Signal();
}

void ITask::Finish()
{
    TaskNode &node = *m_pTaskNode;
    if (node._manual && node._app)
        node._app->DeleteTask(node._path);
}

uint64_t ITask::calcTransferSpeed(int64_t ms)
{
    if (m_uSpeedSamples == kSpeedSamples) {
        // The window is full: the oldest sample drops out at the front and the newest goes to the
        // end.
        std::move(m_listSpeed + 1, m_listSpeed + kSpeedSamples, m_listSpeed);
        --m_uSpeedSamples;
    }
    m_listSpeed[m_uSpeedSamples++] = { ms, m_uSampleBytes };
    const uint64_t current = m_uSampleBytes;
    m_uSampleBytes = 0;
    uint64_t bytes = 0;
    int64_t millis = 0;
    for (size_t i = 0; i < m_uSpeedSamples; ++i) {
        const STransferSpeed &sample = m_listSpeed[i];
        bytes += sample.bytes;
        millis += sample.ms;
    }
    GlobalLogger::instance()->debug(
        "LastTransferSpeed size(%llu),Millsec(%lld),cur size(%llu),MillSec(%lld)\n",
        (unsigned long long)bytes, (long long)millis, (unsigned long long)current, (long long)ms);
    if (millis <= 0)
        return 0;
    // Bytes per second, with the time rounded up to whole seconds. 3000000 bytes in 1500 ms count
    // as 2 seconds and give 1500000; a window under one second counts as 1, so the divisor is not
    // 0.
    return bytes / uint64_t((millis + 999) / 1000);
}

void ITask::OnProgressNotiry(bool final)
{
    TaskNode &node = *m_pTaskNode;
    if (!node._on_progress || !node._app)
        return;
    const uint32_t now = CTimeThread::currentTime();
    // The first report and the final one pass at once; the others keep kProgressIntervalMs between
    // them.
    if (!final && !m_bFirstProgress && before(now, m_uProgressTime + kProgressIntervalMs))
        return;
    const uint64_t size = node._info.meta.size;
    uint64_t done = final ? size : calcDoneSize();
    if (done > size)
        done = size;
    // This call also closes the current sample and resets its byte count, so it belongs only after
    // the check that may skip the report.
    const uint64_t speed = calcTransferSpeed(int64_t(uint32_t(now - m_uProgressTime)));
    node._on_progress(node._app->UserId().c_str(), node._app->AppName().c_str(), node._path.c_str(),
        (unsigned long)size, (unsigned long)done, (unsigned long)speed, node._progress_ctx);
    GlobalLogger::instance()->debug(
        "!!!!!!!!!!OnProgress userid(%s),appname(%s),path(%s),%llu/%llu(%d%%)(%lluKB/s)\n",
        node._app->UserId().c_str(), node._app->AppName().c_str(), node._path.c_str(),
        (unsigned long long)done, (unsigned long long)size, size ? int(done * 100 / size) : 100,
        (unsigned long long)(speed / 1024));
    m_uProgressTime = now;
    m_bFirstProgress = false;
}

bool ITask::TakeAnswer(CHttpClient **client, int &status, int &ret, std::string &body)
{
    if (!(*client)->IsDone())
        return false;
    // A transfer that did not finish gives status 0, which callers can tell from an HTTP status.
    // The body is filled only for 200.
    const bool finished = (*client)->GetLastError() == CHttpClient::Finished;
    status = finished ? (*client)->GetResponseCode() : 0;
    ret = (*client)->GetServRet();
    body = status == 200 ? (*client)->RecvBody() : std::string();
    // Handed back only after status, result and body have been read from it.
    PutClient(client);
    return true;
}

CHttpClient *ITask::GetClient()
{
    // Passes true once the task has been retried more than kTraceAfterRetries times.
    return CHttpClientManager::GetInstance()->GetClient(m_iRetries > kTraceAfterRetries);
}

void ITask::PutClient(CHttpClient **client)
{
    if (*client)
        CHttpClientManager::GetInstance()->PutClient(client);
}

// Returns 0 once the record holds the service's metadata, and -1 while the request runs or after
// the task paused or ended. m_iMetaStep goes from 0 (ask) to 1 (wait) to 2 (known), and later
// calls then return 0 without a new request.
int ITask::prepareTask()
{
    TaskNode &node = *m_pTaskNode;
    GlobalLogger *log = GlobalLogger::instance();
    if (m_iMetaStep == 2)
        return 0;
    if (m_iMetaStep == 0) {
        m_pMetaClient = GetClient();
        const std::string url
            = CSyncProtocol::PathURL(*m_pMetaClient, "in/meta", node._path, node._app->AppName());
        m_iMetaStep = 1;
        if (m_pMetaClient->GetA(url, kRequestTimeoutSecs) != 0) {
            // libcurl refused the request: the client is done and failed; read below next run.
        }
        return -1;
    }
    if (!m_pMetaClient->IsDone())
        return -1;
    // Reset before the answer is judged, so after a failure the next run sends a new request. Only
    // a parsed answer moves on to 2.
    m_iMetaStep = 0;
    if (m_pMetaClient->GetLastError() != CHttpClient::Finished) {
        log->error("Curl GetLastError,path(%s),Err(%d)\n", node._path.c_str(), m_pMetaClient->GetLastError());
        PutClient(&m_pMetaClient);
        OnPause("prepareTask", __LINE__);
        return -1;
    }
    const int status = m_pMetaClient->GetResponseCode();
    if (status == 200) {
        const std::string body = m_pMetaClient->RecvBody();
        PutClient(&m_pMetaClient);
        if (parseMeta(body) != 0) {
            log->error("ITask(path:%s),parse meta error(%s)\n", node._path.c_str(), body.c_str());
            // The code stays on the record while the task is paused: if the task is deleted
            // unreported, a blocked caller hears it. Cancel overwrites it.
            node._result = VL_CS_ERROR_CODE_PROTOCOL;
            OnPause("prepareTask", __LINE__);
            return -1;
        }
        m_iMetaStep = 2;
        return 0;
    }
    PutClient(&m_pMetaClient);
    // A missing entry ends the task at once, while other statuses pause it for a retry.
    if (status == 404) {
        Fail(VL_CS_ERROR_CODE_FILE_NOT_EXIST, "prepareTask", __LINE__);
        return -1;
    }
    log->error("GetMeta Error Path(%s),Rescode(%d)\n", node._path.c_str(), status);
    node._result = VL_CS_ERROR_CODE_PROTOCOL;
    OnPause("prepareTask", __LINE__);
    return -1;
}

int ITask::parseMeta(const std::string &text)
{
    // Read into a local first, so an answer that cannot be read leaves the record unchanged.
    CSyncProtocol::SEntryMeta meta;
    if (!CSyncProtocol::ReadEntryMeta(text, m_pTaskNode->_path, meta))
        return -1;
    SnapshotNode &info = m_pTaskNode->_info;
    info.meta.mtime = meta.mtime;
    info.meta.size = meta.size;
    info.meta.flags = meta.is_dir ? FileBasicMeta::Directory : FileBasicMeta::RegularFile;
    info.rev_time = meta.rev_time;
    info.revision = meta.rn;
    memcpy(info.hash, meta.fh, kHashSize);
    return 0;
}
