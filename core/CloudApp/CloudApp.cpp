/*
 * Turns requests on one cloud folder into queued engine calls and brings each answer back to the
 * completion that asked for it. A request builds a task, looks its key up in the pending table,
 * registers handlers whose id becomes the engine's context pointer, and queues a closure that
 * holds copies of its arguments. The engine's callback and a bare refusal code both end in
 * finishTask(), which releases the registration, so whichever comes second finds nothing to run. A
 * paused task keeps its table entry and registration for continueTask(), while a cancelled one
 * loses both. The handlers capture the app by raw pointer, so every registration has to be
 * released before the app is gone.
 */
#include "core/CloudApp/CloudApp.h"

#include "core/CloudApp/CloudAppManager.h"
#include "core/CloudApp/VLCloudEngine.h"
#include "platform/VLDispatch.h"

#include <algorithm>
#include <vector>

namespace {

// An upload of a file overwrites the cloud copy; data goes in the engine's default mode.
const int kPutDataConflictMode = 0;
const int kPutFileConflictMode = 1;

} // namespace

CloudApp::CloudApp(
    CloudAppManager *manager, const QString &appName, const QString &appRootPath, int notifyMode)
    : m_appName(appName)
    , m_appManager(manager)
    , m_notifyMode(notifyMode)
    , m_appRootPath(appRootPath)
{ }

CloudApp::~CloudApp()
{
    // Both kinds of registration hold a raw this, so they are released before the members go.
    // m_patchId is still 0 when start() never ran.
    clearCloudTasks();
    VLEngineCallbacks::releaseIfAlive(m_patchId);
}

_VL_CS_NOTIFY_MODE CloudApp::engineNotifyMode(int notifyMode)
{
    // An unlisted value does not fail: 0, the member's default, or 7 ends in the default branch
    // and asks for change notices.
    switch (notifyMode) {
    case NotifyModePatch:
        return VL_CS_NOTIFY_PATCH;
    case NotifyModeNone:
        return VL_CS_NOTIFY_NONE;
    case NotifyModeAutoPull:
        return VL_CS_NOTIFY_AUTO_PULL;
    default:
        return VL_CS_NOTIFY_CHANGE;
    }
}

// A missing manager counts as not started, so code that has passed this test may use m_appManager
// without a null check of its own.
bool CloudApp::engineStarted() const
{
    return m_appManager && m_appManager->engineStarted();
}

// The requests capture this array by value, so the pointer from constData() still holds when the
// engine's worker runs the closure, even if the user has changed on the main thread meanwhile.
QByteArray CloudApp::userUtf8() const
{
    return m_appManager ? m_appManager->userID().toUtf8() : QByteArray();
}

std::shared_ptr<CloudTask> CloudApp::newTask(int type, const QString &path, CloudAppReturnBlock block) const
{
    auto task = std::make_shared<CloudTask>();
    task->setCloudAppReturnBlock(std::move(block));
    task->setName(path);
    task->setCloudTaskType(type);
    // The task works on this app's own table when it adds or removes itself. The cast is needed
    // because this method is const while those later calls change the table.
    task->setCache(const_cast<CloudTaskTable *>(&m_cloudTasks));
    return task;
}

QString CloudApp::request(
    const std::shared_ptr<CloudTask> &task, bool deduplicate, OnDuplicate onDuplicate, const Send &send)
{
    const QString key = task->cloudTaskIdentifier();
    // A null key never counts as a duplicate. In the duplicate case the pending task's key is
    // returned, so the caller cannot tell from the return value whether its new completion will
    // run.
    if (deduplicate && !key.isNull() && m_cloudTasks.contains(key)) {
        const CloudAppReturnBlock block = task->cloudAppReturnBlock();
        if (onDuplicate == OnDuplicate::AnswerTaskExists && block) {
            // Posted rather than called, since a completion must not run inside the request that
            // passed it. Only the block and a weak token are captured, so an app destroyed before
            // that turn answers nobody.
            VLDispatch::mainAsync([alive = std::weak_ptr<int>(m_alive), block] {
                if (alive.lock())
                    block(VL_CS_ERROR_CODE_TASK_EXISTS, QByteArray());
            });
        }
        return key;
    }
    // The task may enter the table after it is sent because every answer waits for a later turn of
    // the main thread. An answer given inside sendTask() would remove the task before it was added
    // and leave its key pending for good.
    sendTask(task, send);
    task->addCloudTask();
    return key;
}

void CloudApp::sendTask(const std::shared_ptr<CloudTask> &task, const Send &send)
{
    // A continued task comes here with the id of its first send and keeps it. Registering again
    // would overwrite the id that releaseTask() needs to release the first registration.
    if (!task->id()) {
        VLEngineCallbacks::Handlers handlers;
        // The registration shares ownership of the task, which therefore lives until it is
        // released, even when a newer delete has taken its key in the table.
        handlers.onReturn = [this, task](const QString &, int code, const QByteArray &data) {
            finishTask(task, code, data);
        };
        // The handler receives the total before the amount done, and the block wants them the
        // other way round: 25 of 100 bytes arrives as (path, 100, 25) and goes out as (path, 25,
        // 100).
        handlers.onProgress = [task](const QString &path, quint64 total, quint64 done, quint64) {
            const CloudAppProgressBlock block = task->progessNotifyBlock();
            if (block)
                block(path, done, total);
        };
        task->setId(VLEngineCallbacks::sharedInstance()->registerHandlers(nullptr, std::move(handlers)));
        m_taskIds.insert(task->id());
    }
    const VLEngineCallbacks::Id id = task->id();
    // A refusal on the engine thread was answered through the callback before the call returned,
    // so it is delivered first and this one finds the id gone; a refusal before queuing (not
    // started, not signed in, bad arguments) is answered only here.
    const auto answer = [id](int code) {
        // Zero means the engine has queued the request and will answer through its callback.
        // Delivering here as well would end the task while it is still running.
        if (code == 0)
            return;
        VLEngineCallbacks::deliver(id, [code](const VLEngineCallbacks::Handlers &handlers) {
            if (handlers.onReturn)
                handlers.onReturn(QString(), code, QByteArray());
        });
    };
    // The refusal goes through the same registration as an engine answer, on a later turn, so that
    // finishTask() finds the task request() is about to add and removes it.
    if (!engineStarted()) {
        VLDispatch::mainAsync([answer] { answer(VL_CS_ERROR_CODE_NOT_STARTED); });
        return;
    }
    // The context is worked out here on the main thread, and the worker only receives the finished
    // pointer and its own copy of the send closure.
    m_appManager->callEngine([send, context = VLEngineCallbacks::context(id)](
                                 const VLCloudEngine &engine) { return send(engine, context); },
        answer);
}

void CloudApp::finishTask(const std::shared_ptr<CloudTask> &task, int code, const QByteArray &data)
{
    // Leaving before the release keeps the table entry and the registration that continueTask()
    // uses again. For a cancelled task cancelTask() has released both already.
    if (code == VL_CS_ERROR_CODE_REPLACED)
        return;
    // Removed first, so that the completion may send the same request again.
    const CloudAppReturnBlock block = task->cloudAppReturnBlock();
    releaseTask(task);
    if (block)
        block(code, data);
}

void CloudApp::releaseTask(const std::shared_ptr<CloudTask> &task)
{
    // Runs no completion itself, so finishTask() and cancelTask() can share it. Once the
    // registration is gone, a late answer from the engine finds no handlers.
    task->remove();
    const VLEngineCallbacks::Id id = task->id();
    if (!id)
        return;
    m_taskIds.remove(id);
    VLEngineCallbacks::releaseIfAlive(id);
}

QString CloudApp::putDataNonBlockWithPathDataOnReturnBlock(
    const QString &path, const QByteArray &data, CloudAppReturnBlock block, OnDuplicate onDuplicate)
{
    const auto task = newTask(CloudTask::PutData, path, std::move(block));
    task->setConflictMode(kPutDataConflictMode);
    // The closure owns the UTF-8 copies and shares the data's bytes, so the pointers passed below
    // hold for the whole engine call, however long the closure waited in the queue.
    return request(task, true, onDuplicate,
        [user = userUtf8(), app = m_appName.toUtf8(), cloudPath = path.toUtf8(), data](
            const VLCloudEngine &engine, void *context) {
            // The two null arguments stand where the file transfers pass their progress trampoline
            // and its context: a data request reports no progress.
            return engine.putDataNonblock(user.constData(), app.constData(), cloudPath.constData(),
                kPutDataConflictMode, data.constData(), unsigned(data.size()),
                VLEngineCallbacks::returnTrampoline, context, nullptr, nullptr, true);
        });
}

QString CloudApp::getDataNonBlockWithPathOnReturnBlock(
    const QString &path, CloudAppReturnBlock block, OnDuplicate onDuplicate)
{
    const auto task = newTask(CloudTask::GetData, path, std::move(block));
    return request(task, true, onDuplicate,
        [user = userUtf8(), app = m_appName.toUtf8(), cloudPath = path.toUtf8()](
            const VLCloudEngine &engine, void *context) {
            return engine.getDataNonblock(user.constData(), app.constData(), cloudPath.constData(),
                VLEngineCallbacks::returnTrampoline, context, nullptr, nullptr, true);
        });
}

QString CloudApp::putFileNonBlockWithPathAtFilePathOnReturnBlockOnProgressBlock(const QString &path,
    const QString &filePath, CloudAppReturnBlock block, CloudAppProgressBlock progress,
    OnDuplicate onDuplicate)
{
    const auto task = newTask(CloudTask::PutFile, path, std::move(block));
    // Set before request(), which reads the task's key first: file transfers are keyed by their
    // local file, and a path set later would miss the duplicate check.
    task->setFilePath(filePath);
    task->setConflictMode(kPutFileConflictMode);
    // Has to be read before the move on the next line empties progress. Without a block the engine
    // gets no progress callback at all.
    const bool withProgress = bool(progress);
    task->setProgessNotifyBlock(std::move(progress));
    return request(task, true, onDuplicate,
        [user = userUtf8(), app = m_appName.toUtf8(), cloudPath = path.toUtf8(), local = filePath.toUtf8(),
            withProgress](const VLCloudEngine &engine, void *context) {
            return engine.putFileNonblock(user.constData(), app.constData(), cloudPath.constData(),
                kPutFileConflictMode, local.constData(), VLEngineCallbacks::returnTrampoline, context,
                withProgress ? VLEngineCallbacks::progressTrampoline : nullptr,
                withProgress ? context : nullptr, true);
        });
}

QString CloudApp::getFileNonBlockWithPathAtFilePathOnReturnBlockOnProgressBlock(const QString &path,
    const QString &filePath, CloudAppReturnBlock block, CloudAppProgressBlock progress,
    OnDuplicate onDuplicate)
{
    const auto task = newTask(CloudTask::GetFile, path, std::move(block));
    task->setFilePath(filePath);
    const bool withProgress = bool(progress);
    task->setProgessNotifyBlock(std::move(progress));
    return request(task, true, onDuplicate,
        [user = userUtf8(), app = m_appName.toUtf8(), cloudPath = path.toUtf8(), local = filePath.toUtf8(),
            withProgress](const VLCloudEngine &engine, void *context) {
            return engine.getFileNonblock(user.constData(), app.constData(), cloudPath.constData(),
                local.constData(), VLEngineCallbacks::returnTrampoline, context,
                withProgress ? VLEngineCallbacks::progressTrampoline : nullptr,
                withProgress ? context : nullptr, true);
        });
}

QString CloudApp::deleteNonBlockAtPathOnReturnBlock(const QString &path, CloudAppReturnBlock block)
{
    const auto task = newTask(CloudTask::DeleteFile, path, std::move(block));
    // With deduplicate false the table is not consulted, so the OnDuplicate argument has no effect
    // here.
    return request(task, false, OnDuplicate::Silent,
        [user = userUtf8(), app = m_appName.toUtf8(), cloudPath = path.toUtf8()](
            const VLCloudEngine &engine, void *context) {
            return engine.deleteFileNonblock(user.constData(), app.constData(), cloudPath.constData(),
                VLEngineCallbacks::returnTrampoline, context, true);
        });
}

QString CloudApp::deleteDirNonBlockAtPathOnReturnBlock(const QString &path, CloudAppReturnBlock block)
{
    const auto task = newTask(CloudTask::DeleteDirectory, path, std::move(block));
    return request(task, false, OnDuplicate::Silent,
        [user = userUtf8(), app = m_appName.toUtf8(), cloudPath = path.toUtf8()](
            const VLCloudEngine &engine, void *context) {
            return engine.deleteDirectoryNonblock(user.constData(), app.constData(), cloudPath.constData(),
                VLEngineCallbacks::returnTrampoline, context, true, true);
        });
}

void CloudApp::pauseTask(const QString &key)
{
    const std::shared_ptr<CloudTask> task = cloudTaskWithIdentifier(key);
    if (!task)
        return;
    // Cleared even when the engine is not started, because continueTask() ignores a task that is
    // still marked as running.
    task->setIsRunning(false);
    if (engineStarted())
        cancelInEngine(task->name(), 0);
}

void CloudApp::cancelTask(const QString &key)
{
    const std::shared_ptr<CloudTask> task = cloudTaskWithIdentifier(key);
    if (!task)
        return;
    // The engine knows a task by its cloud path, not by its key. The call only queues the cancel;
    // releasing the task right after makes sure that nothing the engine still answers reaches the
    // completion.
    if (engineStarted())
        cancelInEngine(task->name(), 1);
    releaseTask(task);
}

void CloudApp::cancelInEngine(const QString &path, int cancel)
{
    m_appManager->callEngine([user = userUtf8(), app = m_appName.toUtf8(), cloudPath = path.toUtf8(), cancel](
                                 const VLCloudEngine &engine) {
        // The code is logged and goes no further: no answer function is passed to callEngine(), so
        // a refused pause or cancel does not reach the caller.
        const int code = engine.cancelTask(user.constData(), app.constData(), cloudPath.constData(), cancel);
        qCDebug(lcCloudEngine) << (cancel ? "cancel in" : "pause in") << app << ":" << code;
        return code;
    });
}

void CloudApp::continueTask(const QString &key)
{
    const std::shared_ptr<CloudTask> task = cloudTaskWithIdentifier(key);
    // A running task is left alone; sending it again would put two engine requests behind one
    // registration, and the first answer would release it for both.
    if (!task || task->isRunning())
        return;
    task->setIsRunning(true);
    const int type = task->cloudTaskType();
    // Only the two file transfers are sent again. For data requests and deletes the running flag
    // is all that changes.
    if (type != CloudTask::GetFile && type != CloudTask::PutFile)
        return;
    // Progress is always requested here, whatever the first send did, since onProgress tests for
    // an empty block and then does nothing.
    sendTask(task,
        [type, user = userUtf8(), app = m_appName.toUtf8(), cloudPath = task->name().toUtf8(),
            local = task->filePath().toUtf8(),
            conflictMode = task->conflictMode()](const VLCloudEngine &engine, void *context) {
            if (type == CloudTask::GetFile) {
                return engine.getFileNonblock(user.constData(), app.constData(), cloudPath.constData(),
                    local.constData(), VLEngineCallbacks::returnTrampoline, context,
                    VLEngineCallbacks::progressTrampoline, context, true);
            }
            return engine.putFileNonblock(user.constData(), app.constData(), cloudPath.constData(),
                conflictMode, local.constData(), VLEngineCallbacks::returnTrampoline, context,
                VLEngineCallbacks::progressTrampoline, context, true);
        });
}

void CloudApp::update()
{
    if (!engineStarted())
        return;
    m_appManager->callEngine([user = userUtf8(), app = m_appName.toUtf8()](const VLCloudEngine &engine) {
        const int code = engine.appUpdate(user.constData(), app.constData(), nullptr, nullptr);
        qCDebug(lcCloudEngine) << "update of" << app << ":" << code;
        return code;
    });
}

void CloudApp::start()
{
    // Registered once and kept until the app is destroyed, so a second start() hands the engine
    // the same context.
    if (!m_patchId) {
        VLEngineCallbacks::Handlers handlers;
        handlers.onPatch = [this] {
            // Copied before the call, so that a block which sets another one does not destroy the
            // function it is running in.
            const std::function<void()> block = m_patchNotifyBlock;
            if (block)
                block();
        };
        m_patchId = VLEngineCallbacks::sharedInstance()->registerHandlers(nullptr, std::move(handlers));
    }
    if (engineStarted()) {
        m_appManager->callEngine([root = m_appRootPath.toUtf8(), mode = engineNotifyMode(m_notifyMode),
                                     context = VLEngineCallbacks::context(m_patchId), user = userUtf8(),
                                     app = m_appName.toUtf8()](const VLCloudEngine &engine) {
            SAppAtrribute attribute = {};
            // The attribute only borrows these bytes; the array belongs to the closure and lives
            // until appInit() has returned.
            attribute.root = root.constData();
            attribute.ur = true;
            attribute.ir = false;
            attribute.notify_mode = mode;
            attribute.change_notify = nullptr;
            attribute.change_ctx = context;
            attribute.patch_notify = VLEngineCallbacks::patchTrampoline;
            attribute.patch_ctx = context;
            const int code = engine.appInit(user.constData(), app.constData(), &attribute);
            qCDebug(lcCloudEngine) << "open" << app << ":" << code;
            return code;
        });
    }
    if (m_appManager) {
        // Recorded whether or not the engine is started. shared_from_this() throws when no
        // shared_ptr owns the app, so an app on the stack cannot be started.
        QList<CloudAppManager::StartedApp> apps = m_appManager->apps();
        apps.append({ shared_from_this(), m_appName });
        m_appManager->setApps(apps);
    }
}

void CloudApp::startApp()
{
    if (m_appManager)
        m_appManager->startApp(this);
}

void CloudApp::appClean()
{
    if (!engineStarted())
        return;
    m_appManager->callEngine([user = userUtf8(), app = m_appName.toUtf8()](const VLCloudEngine &engine) {
        const int code = engine.appClean(user.constData(), app.constData());
        qCDebug(lcCloudEngine) << "clean" << app << ":" << code;
        return code;
    });
}

void CloudApp::listEntries(bool flag, Listing done)
{
    const auto answer = [alive = aliveToken(), done = std::move(done)](
                            int code, const std::vector<_vl_cs_file_entry> &entries) {
        if (alive.lock() && done)
            done(code, entries);
    };
    if (!engineStarted()) {
        VLDispatch::mainAsync([answer] { answer(VL_CS_ERROR_CODE_NOT_STARTED, {}); });
        return;
    }
    // Filled on the engine's worker, read on the main thread once the call's answer comes.
    const auto listing = std::make_shared<std::vector<_vl_cs_file_entry>>();
    m_appManager->callEngine(
        [user = userUtf8(), app = m_appName.toUtf8(), flag, listing](const VLCloudEngine &engine) {
            // An empty listing leaves both untouched.
            _vl_cs_file_entry *entries = nullptr;
            int count = 0;
            const int listed = engine.appLs(user.constData(), app.constData(), flag, &entries, &count);
            if (entries) {
                // A negative count becomes an empty range instead of an end that lies before its
                // beginning. The entries are copied out before the engine's buffer is released on
                // the next line.
                listing->assign(entries, entries + std::max(count, 0));
                engine.releaseBuffer(user.constData(), app.constData(), entries);
            }
            return listed;
        },
        [answer, listing, name = m_appName](int code) {
            if (code != 0) {
                qCDebug(lcCloudEngine) << "listing of" << name << ":" << code;
                listing->clear();
            }
            answer(code, *listing);
        });
}

QString CloudApp::entryPath(const _vl_cs_file_entry &entry)
{
    // An entry that fills the whole field has no terminating zero, so the length search stops at
    // the size of the field.
    return QString::fromUtf8(entry.path, qsizetype(qstrnlen(entry.path, sizeof entry.path)));
}

std::shared_ptr<CloudTask> CloudApp::cloudTaskWithIdentifier(const QString &key) const
{
    return key.isNull() ? nullptr : m_cloudTasks.value(key);
}

bool CloudApp::cloudTaskIsRunning(const QString &key) const
{
    const std::shared_ptr<CloudTask> task = cloudTaskWithIdentifier(key);
    return task && task->isRunning();
}

void CloudApp::clearCloudTasks()
{
    // Goes by the ids, not the table, to reach an older delete whose key has been taken over. The
    // engine is not told: work it has begun goes on, and only its answers are dropped.
    for (const VLEngineCallbacks::Id id : std::as_const(m_taskIds))
        VLEngineCallbacks::releaseIfAlive(id);
    m_taskIds.clear();
    m_cloudTasks.clear();
}
