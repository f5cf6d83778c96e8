/*
 * Stands in for the cloud storage engine in tests by installing a table of plain functions that
 * note what the host asked and return scripted codes. Each table function packs its arguments into
 * a Call and passes it to record(), which may hold it, logs it, then throws, answers or returns as
 * scripted. Tests read the log back, and use a logged Call's stored callbacks to deliver results,
 * progress or change notices later. The table functions reach the instance through one global
 * pointer, and one mutex guards the script, log, listing and hold state. Queries of the log first
 * drain the host's worker queue.
 */
#include "tests/core/CloudApp/VLScriptedEngine.h"

#include "core/CloudApp/CloudAppManager.h"
#include "platform/VLWorker.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>

namespace {

// The table holds plain function pointers with no object argument, so this is their only way to
// the instance. At most one engine may be alive at a time.
VLScriptedEngine *g_engine = nullptr;
// How long a test's queries and the end of the engine wait for the calls the host queued.
const int kQueueWaitMs = 20000;

// Must not be called with the engine's mutex held: the queued calls need it in record() to finish.
void waitForHostCalls()
{
    CloudAppManager::engineWorker().drain(QDeadlineTimer(kQueueWaitMs));
}

// A null argument stays a null string, so a test can tell it from an empty one.
QString text(const char *utf8)
{
    return utf8 ? QString::fromUtf8(utf8) : QString();
}

// Runs work on a thread of its own and waits for it, as the engine thread calls its host.
template <typename Work> void onOtherThread(Work work)
{
    std::thread thread(std::move(work));
    // Joining before return lets the work capture the caller's locals by reference.
    thread.join();
}

} // namespace

struct VLScriptedEngineAccess {
    static int record(VLScriptedEngine::Call call) { return g_engine->record(std::move(call)); }
    static int list(const char *user, const char *app, bool, _vl_cs_file_entry **entries, int *count)
    {
        VLScriptedEngine::Call call;
        call.function = QStringLiteral("app_ls");
        call.user = text(user);
        call.app = text(app);
        // Comes before the lock below because record() takes the same mutex itself.
        const int code = record(call);
        std::lock_guard lock(g_engine->m_mutex);
        if (code == 0 && !g_engine->m_listing.isEmpty()) {
            // The entries are copied byte for byte, so pointers inside them still refer to the
            // test's own memory, which must outlive the host's use. The array comes from malloc to
            // match the free in release(). With a nonzero code or an empty listing, the host's
            // entries and count are left untouched.
            const size_t size = sizeof(_vl_cs_file_entry) * size_t(g_engine->m_listing.size());
            auto *array = static_cast<_vl_cs_file_entry *>(std::malloc(size));
            std::memcpy(array, g_engine->m_listing.constData(), size);
            *entries = array;
            *count = int(g_engine->m_listing.size());
        }
        return code;
    }
    static int release(const char *, const char *, void *buffer)
    {
        std::free(buffer);
        std::lock_guard lock(g_engine->m_mutex);
        ++g_engine->m_released;
        return 0;
    }
};

namespace {

using Call = VLScriptedEngine::Call;
using Access = VLScriptedEngineAccess;

// The function name given here is the key that scriptCode(), scriptThrow() and callsOf() match
// exactly, such as "app_put_data_nonblock" for putData.
Call named(
    const char *function, const char *user = nullptr, const char *app = nullptr, const char *path = nullptr)
{
    Call call;
    call.function = QString::fromLatin1(function);
    call.user = text(user);
    call.app = text(app);
    call.path = text(path);
    return call;
}

int setLogFile(_VL_CS_LOG_LEVEL, const char *path)
{
    Call call = named("set_log_file");
    call.localPath = text(path);
    return Access::record(call);
}

int start(const char *host)
{
    Call call = named("start");
    call.path = text(host);
    return Access::record(call);
}

int stop()
{
    return Access::record(named("stop"));
}

int userLogin(const char *user, const char *auth, const char *, const char *, int platform, const char *work,
    vl_cs_auth_cb, void *)
{
    Call call = named("user_login", user);
    // A null document is logged as an empty one. The authentication callback is not kept, so this
    // engine never calls it.
    call.authDocument = QByteArray(auth ? auth : "");
    call.platform = platform;
    call.workFolder = text(work);
    return Access::record(call);
}

int userLogout(const char *user)
{
    return Access::record(named("user_logout", user));
}

int appInit(const char *user, const char *app, SAppAtrribute *attribute)
{
    Call call = named("app_init", user, app);
    call.attribute = *attribute;
    // The copied attribute still points at the caller's root string. Its text is saved and the
    // pointer cleared, so the logged call cannot refer to memory the caller has since freed.
    call.attributeRoot = text(attribute->root);
    call.attribute.root = nullptr;
    return Access::record(call);
}

int appClean(const char *user, const char *app)
{
    return Access::record(named("app_clean", user, app));
}

int appUpdate(const char *user, const char *app, vl_cs_change_notify_cb, void *)
{
    return Access::record(named("app_update", user, app));
}

int putData(const char *user, const char *app, const char *path, int conflict, const void *data,
    unsigned length, vl_cs_on_return_cb onReturn, void *context, vl_cs_progress_cb progress,
    void *progressContext, bool)
{
    Call call = named("app_put_data_nonblock", user, app, path);
    call.conflictMode = conflict;
    // Copies the bytes, since the logged call may be read long after the caller's buffer is gone.
    call.data = QByteArray(static_cast<const char *>(data), qsizetype(length));
    call.onReturn = onReturn;
    call.context = context;
    call.progress = progress;
    call.progressContext = progressContext;
    return Access::record(call);
}

int getData(const char *user, const char *app, const char *path, vl_cs_on_return_cb onReturn, void *context,
    vl_cs_progress_cb progress, void *progressContext, bool)
{
    Call call = named("app_get_data_nonblock", user, app, path);
    call.onReturn = onReturn;
    call.context = context;
    call.progress = progress;
    call.progressContext = progressContext;
    return Access::record(call);
}

int putFile(const char *user, const char *app, const char *path, int conflict, const char *local,
    vl_cs_on_return_cb onReturn, void *context, vl_cs_progress_cb progress, void *progressContext, bool)
{
    Call call = named("app_put_file_nonblock", user, app, path);
    call.conflictMode = conflict;
    call.localPath = text(local);
    call.onReturn = onReturn;
    call.context = context;
    call.progress = progress;
    call.progressContext = progressContext;
    return Access::record(call);
}

int getFile(const char *user, const char *app, const char *path, const char *local,
    vl_cs_on_return_cb onReturn, void *context, vl_cs_progress_cb progress, void *progressContext, bool)
{
    Call call = named("app_get_file_nonblock", user, app, path);
    call.localPath = text(local);
    call.onReturn = onReturn;
    call.context = context;
    call.progress = progress;
    call.progressContext = progressContext;
    return Access::record(call);
}

int deleteFile(
    const char *user, const char *app, const char *path, vl_cs_on_return_cb onReturn, void *context, bool)
{
    Call call = named("app_delete_file_nonblock", user, app, path);
    call.onReturn = onReturn;
    call.context = context;
    return Access::record(call);
}

int deleteDirectory(const char *user, const char *app, const char *path, vl_cs_on_return_cb onReturn,
    void *context, bool force, bool)
{
    Call call = named("app_delete_directory_nonblock", user, app, path);
    call.onReturn = onReturn;
    call.context = context;
    call.force = force;
    return Access::record(call);
}

int cancelTask(const char *user, const char *app, const char *path, int cancel)
{
    Call call = named("app_cancel_task", user, app, path);
    call.cancel = cancel;
    return Access::record(call);
}

// The order must follow the members of VLCloudEngine. Some entries share a signature, such as
// start and userLogout, so swapping those would still compile.
const VLCloudEngine kScripted = {
    &setLogFile,
    &start,
    &stop,
    &userLogin,
    &userLogout,
    &appInit,
    &appClean,
    &appUpdate,
    &Access::list,
    &Access::release,
    &putData,
    &getData,
    &putFile,
    &getFile,
    &deleteFile,
    &deleteDirectory,
    &cancelTask,
};

} // namespace

VLScriptedEngine::VLScriptedEngine()
{
    // Set before the table is installed, so a call arriving through it finds an instance.
    g_engine = this;
    VLCloudEngine::setForTesting(&kScripted);
}

VLScriptedEngine::~VLScriptedEngine()
{
    // A call still held would block the queue, so the hold ends first. The queue is then drained
    // while the table and the global pointer are still valid, and only after that are both
    // withdrawn.
    release();
    waitForHostCalls();
    VLCloudEngine::setForTesting(nullptr);
    g_engine = nullptr;
}

int VLScriptedEngine::record(Call call)
{
    Scripted scripted;
    {
        std::unique_lock lock(m_mutex);
        // Waiting gives up the mutex, so release() can get in. After 10 seconds the hold ends by
        // itself and is marked as too long; that is shorter than the 20 seconds a drain waits, so
        // one forgotten hold does not use up the drain's time.
        if (m_held && !m_releasedHold.wait_for(lock, std::chrono::seconds(10), [this] { return !m_held; })) {
            m_heldTooLong = true;
            m_held = false;
        }
        // Logged before any scripted throw or answer, so failing calls appear in the log too, but
        // a call still held does not.
        m_calls.append(call);
        QList<Scripted> &queue = m_scripted[call.function];
        if (!queue.isEmpty())
            scripted = queue.takeFirst();
    }
    if (scripted.raise)
        throw std::runtime_error("scripted failure of " + call.function.toStdString());
    // Runs with the mutex free: answer() waits for the callback's thread, and a callback that
    // entered the engine again would otherwise deadlock. Calls without a return callback just
    // return their code.
    if (scripted.answerFirst && call.onReturn)
        answer(call, scripted.code);
    return scripted.code;
}

// Outcomes queue up per function and each serves one call: after codes 5 and 7 are scripted for
// "start", the first start returns 5 and the second 7. With answerFirst, the callback gets the
// code before the call itself returns.
void VLScriptedEngine::scriptCode(const QString &function, int code, bool answerFirst)
{
    std::lock_guard lock(m_mutex);
    m_scripted[function].append({ code, answerFirst, false });
}

void VLScriptedEngine::scriptThrow(const QString &function)
{
    std::lock_guard lock(m_mutex);
    m_scripted[function].append({ 0, false, true });
}

void VLScriptedEngine::hold()
{
    std::lock_guard lock(m_mutex);
    m_held = true;
}

void VLScriptedEngine::release()
{
    std::lock_guard lock(m_mutex);
    m_held = false;
    m_releasedHold.notify_all();
}

bool VLScriptedEngine::heldTooLong() const
{
    std::lock_guard lock(m_mutex);
    return m_heldTooLong;
}

void VLScriptedEngine::setListing(const QList<_vl_cs_file_entry> &entries)
{
    std::lock_guard lock(m_mutex);
    m_listing = entries;
}

int VLScriptedEngine::releasedBuffers() const
{
    std::lock_guard lock(m_mutex);
    return m_released;
}

QList<VLScriptedEngine::Call> VLScriptedEngine::calls() const
{
    // Drained before locking, as the queued calls need the mutex. During a hold this waits for the
    // held call as well.
    waitForHostCalls();
    std::lock_guard lock(m_mutex);
    return m_calls;
}

QList<VLScriptedEngine::Call> VLScriptedEngine::callsOf(const QString &function) const
{
    QList<Call> found;
    for (const Call &call : calls()) {
        if (call.function == function)
            found.append(call);
    }
    return found;
}

QStringList VLScriptedEngine::functions() const
{
    QStringList names;
    for (const Call &call : calls())
        names.append(call.function);
    return names;
}

void VLScriptedEngine::clearCalls()
{
    // Lets calls queued earlier land first, so they do not show up in the emptied log. Scripted
    // outcomes not yet used stay.
    waitForHostCalls();
    std::lock_guard lock(m_mutex);
    m_calls.clear();
}

// The call must carry a return callback. Null data reaches it as a null pointer with length 0,
// while empty but non-null data gives a valid pointer with length 0. The buffers live only until
// the callback returns.
void VLScriptedEngine::answer(const Call &call, int code, const QByteArray &data)
{
    onOtherThread([&] {
        const QByteArray user = call.user.toUtf8();
        const QByteArray app = call.app.toUtf8();
        const QByteArray path = call.path.toUtf8();
        QByteArray bytes = data;
        auto *pointer = data.isNull() ? nullptr : reinterpret_cast<unsigned char *>(bytes.data());
        call.onReturn(user.constData(), app.constData(), path.constData(), code, call.context, pointer,
            static_cast<unsigned long>(bytes.size()));
    });
}

// Needs a call logged by one of the put or get functions, which store the progress callback. User
// and app are passed empty, leaving the path and context to identify the transfer.
void VLScriptedEngine::answerProgress(const Call &call, quint64 total, quint64 done)
{
    onOtherThread([&] {
        const QByteArray path = call.path.toUtf8();
        call.progress("", "", path.constData(), static_cast<unsigned long>(total),
            static_cast<unsigned long>(done), 0, call.progressContext);
    });
}

// Needs a logged "app_init" call, as only that one stores the attribute holding the notify
// callback and its context.
void VLScriptedEngine::notifyPatch(const Call &call)
{
    onOtherThread([&] {
        const QByteArray app = call.app.toUtf8();
        call.attribute.patch_notify(
            "", VL_CS_NOTIFY_PATCH, app.constData(), nullptr, 0, call.attribute.patch_ctx);
    });
}
