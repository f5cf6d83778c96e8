#pragma once

#include "core/CloudApp/CloudTask.h"

#include <QByteArray>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class CloudAppManager;
struct VLCloudEngine;

// One named engine app: a folder of the user's cloud storage bound to a local root folder, with a
// table of its pending non-blocking requests. Each request returns its task key at once and its
// completion runs later on the main thread, never inside the call.
//
// A request whose key is pending is not sent again: the key comes back and, by default, the new
// completion never runs (OnDuplicate::Silent, as the file lists want); a caller that waits for an
// answer asks for OnDuplicate::AnswerTaskExists and gets VL_CS_ERROR_CODE_TASK_EXISTS (-39) on a
// later turn. Deletes are always sent. The engine's VL_CS_ERROR_CODE_REPLACED (-12: paused,
// cancelled, or dropped for a newer task of the same path) runs no completion and leaves the task
// pending. A code the engine returns without answering through its callback (a refusal before
// queuing) reaches the completion once, on a later turn.
//
// Every engine call goes through the engine's worker (CloudAppManager::callEngine): a request, a
// pause, a cancel or a listing returns before the engine has taken it, and the engine sees them in
// the order they were made.
//
// Owned by a std::shared_ptr (start() hands the manager a share). The manager is not owned and
// must outlive the app. Destroying the app drops its pending tasks unanswered. Main thread only.
class CloudApp : public std::enable_shared_from_this<CloudApp> {
public:
    enum class OnDuplicate { Silent, AnswerTaskExists };
    // Host notification modes (engineNotifyMode()).
    static constexpr int NotifyModePatch = 3;
    static constexpr int NotifyModeNone = 2;
    static constexpr int NotifyModeAutoPull = 1;

    CloudApp(CloudAppManager *manager, const QString &appName, const QString &appRootPath, int notifyMode);
    virtual ~CloudApp();
    CloudApp(const CloudApp &) = delete;
    CloudApp &operator=(const CloudApp &) = delete;

    // The engine notification mode for a host mode: 3 patch, 2 none, 1 automatic pull, any
    // other value change notices.
    static _VL_CS_NOTIFY_MODE engineNotifyMode(int notifyMode);

    QString putDataNonBlockWithPathDataOnReturnBlock(const QString &path, const QByteArray &data,
        CloudAppReturnBlock block, OnDuplicate onDuplicate = OnDuplicate::Silent);
    // The completion gets the file's bytes.
    QString getDataNonBlockWithPathOnReturnBlock(
        const QString &path, CloudAppReturnBlock block, OnDuplicate onDuplicate = OnDuplicate::Silent);
    // Keyed by the local file. progress may be empty.
    QString putFileNonBlockWithPathAtFilePathOnReturnBlockOnProgressBlock(const QString &path,
        const QString &filePath, CloudAppReturnBlock block, CloudAppProgressBlock progress,
        OnDuplicate onDuplicate = OnDuplicate::Silent);
    QString getFileNonBlockWithPathAtFilePathOnReturnBlockOnProgressBlock(const QString &path,
        const QString &filePath, CloudAppReturnBlock block, CloudAppProgressBlock progress,
        OnDuplicate onDuplicate = OnDuplicate::Silent);
    // Always sent; a newer delete of the same path takes the key over.
    QString deleteNonBlockAtPathOnReturnBlock(const QString &path, CloudAppReturnBlock block);
    // Forced: everything below the folder goes too.
    QString deleteDirNonBlockAtPathOnReturnBlock(const QString &path, CloudAppReturnBlock block);

    // Unknown keys are ignored. Pause keeps the task (the engine keeps a download's partial file);
    // cancel drops it unanswered; continue sends a paused transfer again, an upload with its
    // first conflict mode.
    void pauseTask(const QString &key);
    void cancelTask(const QString &key);
    void continueTask(const QString &key);

    // Asks the engine for the app's latest changes (queued); they come as patch notices.
    void update();
    // Opens the app in the engine and records it in the manager's apps.
    void start();
    // How every app is started: the manager's start-up pass, then start().
    void startApp();
    void appClean();

    // The pending task under key, or null.
    std::shared_ptr<CloudTask> cloudTaskWithIdentifier(const QString &key) const;
    // Whether a task is pending under key and not paused.
    bool cloudTaskIsRunning(const QString &key) const;
    // Drops every pending task without answering it (sign-out, teardown).
    void clearCloudTasks();

    QString appName() const { return m_appName; }
    QString appRootPath() const { return m_appRootPath; }
    CloudAppManager *appManager() const { return m_appManager; }
    int notifyMode() const { return m_notifyMode; }
    // Runs on the main thread after each patch notice of the engine.
    void setPatchNotifyBlock(std::function<void()> block) { m_patchNotifyBlock = std::move(block); }
    const std::function<void()> &patchNotifyBlock() const { return m_patchNotifyBlock; }

protected:
    // The app's entries from the engine, in the engine's order, with the listing's code (a
    // listing that fails has no entry: not started -16, a call that failed -1, ...), handed to
    // done on the main thread on a later turn while the app lives. The listing comes after every call queued
    // before it; the engine's array is always given back.
    using Listing = std::function<void(int code, const std::vector<_vl_cs_file_entry> &entries)>;
    void listEntries(bool flag, Listing done);
    static QString entryPath(const _vl_cs_file_entry &entry);

    // Expires with the app: work queued for a later turn checks it before it answers anyone.
    std::weak_ptr<int> aliveToken() const { return m_alive; }

private:
    // An engine call made on the engine's worker with the context of the task's registration: its
    // captures are values.
    using Send = std::function<int(const VLCloudEngine &engine, void *context)>;

    std::shared_ptr<CloudTask> newTask(int type, const QString &path, CloudAppReturnBlock block) const;
    QString request(
        const std::shared_ptr<CloudTask> &task, bool deduplicate, OnDuplicate onDuplicate, const Send &send);
    // Sends with the task's registration; a code returned without a callback answers later.
    void sendTask(const std::shared_ptr<CloudTask> &task, const Send &send);
    void finishTask(const std::shared_ptr<CloudTask> &task, int code, const QByteArray &data);
    void releaseTask(const std::shared_ptr<CloudTask> &task);
    // Pauses (0) or cancels (1) the engine's task of path.
    void cancelInEngine(const QString &path, int cancel);
    bool engineStarted() const;
    QByteArray userUtf8() const;

    QString m_appName;
    CloudAppManager *m_appManager = nullptr;
    int m_notifyMode = 0;
    QString m_appRootPath;
    CloudTaskTable m_cloudTasks;
    std::function<void()> m_patchNotifyBlock;
    // Registrations of sent tasks, those no longer in the table (an older delete) included.
    QSet<VLEngineCallbacks::Id> m_taskIds;
    VLEngineCallbacks::Id m_patchId = 0;
    // Expires with the app, so that an answer queued for later does not outlive it.
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};
