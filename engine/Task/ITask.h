// The base of every transfer and deletion task: one record (TaskNode), a state, the retry rule for
// paused tasks, progress reports, the service's entry facts ("in/meta"), and the single report of
// the outcome to the host. A concrete task does one non-blocking step per RunTask: it starts a
// request or reads a finished one, and ends in one of the states below. Engine thread only; the
// host's callbacks are called from inside a run.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Task/TaskNode.h"

class CHttpClient;

class ITask {
public:
    enum State { Queued = 0, Running = 1, Cancelled = 2, Done = 3, Paused = 4 };
    // A paused task runs again no sooner than this.
    static constexpr uint32_t kRetryWaitMs = 3000;
    // Runs after pauses before the task gives up with -23.
    static constexpr int kMaxRetries = 10;
    static constexpr uint32_t kProgressIntervalMs = 1000;
    // Every request of a task ends within this many seconds.
    static constexpr long kRequestTimeoutSecs = 600;
    // Retries after which the task's requests are traced into the engine log.
    static constexpr int kTraceAfterRetries = 7;

    struct STransferSpeed {
        int64_t ms;
        uint64_t bytes;
    };

    explicit ITask(TaskNode *node);
    virtual ~ITask();
    ITask(const ITask &) = delete;
    ITask &operator=(const ITask &) = delete;

    // One run; the state afterwards.
    int Run();
    // Ends the task with code unless it has ended already: the host hears the code once.
    void Cancel(int code);

    bool IsQueued() const { return m_iState == Queued; }
    bool IsRunning() const { return m_iState == Running; }
    bool IsPaused() const { return m_iState == Paused; }
    bool IsDone() const { return m_iState == Done; }
    bool CanDelete() const { return m_iState == Cancelled || m_iState == Done; }
    // The last run began at least kRetryWaitMs ago.
    bool IsTimedOut() const;
    // Milliseconds until the task wants its next run without waiting for an answer: a paused
    // task's retry, or a running task's next progress report. INT64_MAX when only an answer (or
    // another task's progress) moves it.
    int64_t NextDueMs() const;
    int State() const { return m_iState; }
    int Retries() const { return m_iRetries; }
    // The task has been run at least once; only such a task can be due (NextDueMs) before its turn.
    bool Started() const { return m_bStarted; }
    // Tasks alive that have started: a look for the next due task may stop once it has seen as
    // many (a queue of thousands holds only a few).
    static size_t StartedCount() { return s_uStarted; }

    TaskNode *Node() const { return m_pTaskNode.get(); }
    // The record's key (its app full path), made once: the scheduler looks at it in every pass.
    const std::string &Key() const { return m_strKey; }
    // The scheduler's mark of the last pass that visited the task.
    bool VisitedIn(uint64_t pass) const { return m_uVisitPass == pass; }
    void MarkVisited(uint64_t pass) { m_uVisitPass = pass; }
    // A download enters the revision of its record in its app's set of revisions in transfer when
    // it is queued, and takes out that same revision when it goes (its record's revision may have
    // changed meanwhile). A record without a revision yet enters nothing.
    void EnterTransfer();
    // Partial downloads stay when the task goes (pause, stop).
    void SetKeepPartial(bool keep) { m_bKeepPartial = keep; }

    // The speed over the kept samples after adding one of ms with the bytes moved since the last
    // one; bytes per second over whole seconds.
    uint64_t calcTransferSpeed(int64_t ms);
    // The bytes moved since the last progress report; the transfers add to it.
    void AddSampleBytes(uint64_t bytes) { m_uSampleBytes += bytes; }

    // A count that moves whenever work may have become possible for another task without any
    // answer arriving: a task changed its state or step, a task left, a segment mover gave back
    // its slot. The main loop runs another pass at once while it moves.
    static uint64_t Progress() { return s_uProgress; }
    static void NoteProgress() { ++s_uProgress; }

protected:
    // One step of the concrete task.
    virtual void RunTask() = 0;
    // Called once when the task ends by Cancel, before the host hears the code: a chance to stop
    // requests and keep or drop partial files.
    virtual void OnCancelled() { }
    virtual uint64_t calcDoneSize() { return m_uDoneSize; }
    // Milliseconds until a running task wants a run that no answer will bring (a segment waiting
    // to be restarted); INT64_MAX when none.
    virtual int64_t StepDueMs() const { return INT64_MAX; }

    // The entry facts of the record's path from the service: 0 once the record holds them; -1
    // while the request runs or after a failure (the state tells which: paused, or cancelled with
    // -15 when the service has no such entry).
    virtual int prepareTask();
    int parseMeta(const std::string &text);

    void OnPause(const char *where, int line);
    // Waits like a pause without spending a retry: what the task waits for is no failure of its
    // own (the app's root is away, a file it sends is still being written).
    void OnHold(const char *where, int line);
    // Ends the task with the record's _result.
    void OnCancel();
    // Ends the task with 0.
    void OnDone();
    void Fail(int code, const char *where, int line);
    void OnProgressNotiry(bool final);

    // The answer of the client's finished request, the client handed back: status 0 when the
    // transfer failed, the body only with status 200. False while the request runs.
    bool TakeAnswer(CHttpClient **client, int &status, int &ret, std::string &body);
    CHttpClient *GetClient();
    void PutClient(CHttpClient **client);
    const char *OpName() const;

    std::unique_ptr<TaskNode> m_pTaskNode;
    bool m_bKeepPartial = false;
    int m_iState = Queued;
    int m_iStep = 0;
    uint32_t m_uRunTime;
    std::string m_strRoot;
    std::string m_strCacheDir;
    std::string m_strLocalPath;
    int m_iRetries = 0;
    bool m_bFirstProgress = true;
    uint32_t m_uProgressTime;
    uint64_t m_uDoneSize = 0;
    // The last samples, oldest first (at most kSpeedSamples): kept in place, so a task costs no
    // allocation for them.
    static constexpr size_t kSpeedSamples = 3;
    STransferSpeed m_listSpeed[kSpeedSamples] = {};
    size_t m_uSpeedSamples = 0;
    uint64_t m_uSampleBytes = 0;
    int m_iMetaStep = 0;
    CHttpClient *m_pMetaClient = nullptr;

private:
    std::string m_strKey;
    uint64_t m_uVisitPass = 0;
    static uint64_t s_uProgress; // engine thread only
    static size_t s_uStarted; // engine thread only
    bool m_bStarted = false;
    // Releases the host's pending call in the app's task table.
    void Finish();
    // Hands a blocking caller its code and lets it go; the last thing a task does for its caller.
    void ReleaseBlockingCaller();
    bool m_bReported = false;
    bool m_bHeld = false;
    bool m_bInTransfer = false;
    uint32_t m_uTransferRev = 0;
};

// The name of an operation code for the log.
const char *GetOperationStr(uint32_t op);
