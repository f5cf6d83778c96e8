#pragma once

#include "core/CloudApp/VLCloudEngine.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

#include <condition_variable>
#include <mutex>

// A scripted file-sync engine for the cloud host's tests: installed as VLCloudEngine::current()
// while it lives (one at a time). It records every call, returns the codes a test scripts
// (0 otherwise), and answers through the callbacks a call was given only when the test says so,
// from a thread of its own as the engine does, so that orderings the real engine shows only by
// chance can be played on purpose. The host makes its calls on the engine's worker: what the queries
// below answer is what the host asked up to then (they wait for the worker first), and so does the
// end of the engine.
class VLScriptedEngine {
public:
    struct Call {
        QString function; // the vl_cs_ name without its prefix: "app_put_file_nonblock"
        QString user;
        QString app;
        QString path;
        QString localPath;
        int conflictMode = -1;
        QByteArray data;
        int cancel = -1;
        bool force = false;
        QByteArray authDocument;
        QString workFolder;
        int platform = -1;
        SAppAtrribute attribute = {};
        QString attributeRoot;
        vl_cs_on_return_cb onReturn = nullptr;
        void *context = nullptr;
        vl_cs_progress_cb progress = nullptr;
        void *progressContext = nullptr;
    };

    VLScriptedEngine();
    ~VLScriptedEngine();
    VLScriptedEngine(const VLScriptedEngine &) = delete;
    VLScriptedEngine &operator=(const VLScriptedEngine &) = delete;

    // The next call of function returns code; with answerFirst the call's return callback gets
    // the same code first (from another thread, before the call returns), as the engine answers
    // a refusal made on its own thread.
    void scriptCode(const QString &function, int code, bool answerFirst = false);
    // The next call of function throws (after it is recorded), as code of the host's that fails
    // around an engine call would.
    void scriptThrow(const QString &function);
    // Every call waits (as the engine's calls wait for a busy engine thread) until release(), or
    // for 10 s at most: then heldTooLong() tells.
    void hold();
    void release();
    bool heldTooLong() const;
    // What app_ls lists (as the engine: nothing handed out for an empty list).
    void setListing(const QList<_vl_cs_file_entry> &entries);
    int releasedBuffers() const;

    QList<Call> calls() const;
    QList<Call> callsOf(const QString &function) const;
    QStringList functions() const;
    void clearCalls();

    // Answers call through its return callback from another thread; data is handed as given with
    // length (a non-null pointer with length 0 when data is empty but not null).
    static void answer(const Call &call, int code, const QByteArray &data = QByteArray());
    static void answerProgress(const Call &call, quint64 total, quint64 done);
    // A patch notice for the app opened by call (an app_init call).
    static void notifyPatch(const Call &call);

private:
    struct Scripted {
        int code = 0;
        bool answerFirst = false;
        bool raise = false;
    };
    friend struct VLScriptedEngineAccess;
    int record(Call call);

    mutable std::mutex m_mutex;
    QList<Call> m_calls;
    QMap<QString, QList<Scripted>> m_scripted;
    QList<_vl_cs_file_entry> m_listing;
    int m_released = 0;
    bool m_held = false;
    bool m_heldTooLong = false;
    std::condition_variable m_releasedHold;
};
