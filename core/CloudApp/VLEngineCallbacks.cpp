/*
 * Carries the engine's callbacks from whatever thread they arrive on to handlers on the main
 * thread. A trampoline copies its arguments into a closure, and post() queues that closure with
 * the id read from the context. deliver() later looks the id up in the live registry and runs the
 * matching handler, or drops the answer when the id is gone. Registration, release and lookup stay
 * on the main thread, which is why the map has no lock.
 */
#include "core/CloudApp/VLEngineCallbacks.h"

#include "platform/VLDispatch.h"

#include <QObject>

namespace {

// The registry that answers are delivered to; set and read on the main thread only.
VLEngineCallbacks *g_liveRegistry = nullptr;
// The last id given out, process-wide; main thread only.
VLEngineCallbacks::Id g_lastId = 0;

// The reverse of VLEngineCallbacks::context(): the pointer is a number in disguise and must not be
// dereferenced.
VLEngineCallbacks::Id idOf(void *context)
{
    return reinterpret_cast<VLEngineCallbacks::Id>(context);
}

QString copyText(const char *utf8)
{
    return utf8 ? QString::fromUtf8(utf8) : QString();
}

QByteArray copyBytes(const unsigned char *data, unsigned long length)
{
    // This QByteArray constructor makes a deep copy, so the closure does not depend on the
    // engine's buffer after the callback returns. A null pointer gives a null array, whatever the
    // length says.
    return data ? QByteArray(reinterpret_cast<const char *>(data), qsizetype(length)) : QByteArray();
}

// Queues the delivery to the main thread and returns at once.
template <typename Call> void post(void *context, Call call)
{
    // The id is taken out here, but whether it is still registered is decided on the main thread,
    // when the closure runs.
    const VLEngineCallbacks::Id id = idOf(context);
    VLDispatch::mainAsync([id, call = std::move(call)] { VLEngineCallbacks::deliver(id, call); });
}

} // namespace

// Nothing may unwind into the engine: a trampoline whose copy runs out of memory loses that one
// answer.
extern "C" {

static void vlEngineOnReturn(const char *, const char *, const char *path, int code, void *context,
    unsigned char *data, unsigned long length)
{
    try {
        // Only a success carries bytes; an empty answer is no data at all.
        const QByteArray bytes = code == 0 && length != 0 ? copyBytes(data, length) : QByteArray();
        // The texts and bytes are copied while the closure is built, still inside the callback;
        // the body runs later and sees only the copies.
        post(context, [path = copyText(path), code, data = bytes](const VLEngineCallbacks::Handlers &h) {
            if (h.onReturn)
                h.onReturn(path, code, data);
        });
    } catch (...) { }
}

static void vlEngineOnProgress(const char *, const char *, const char *path, unsigned long total,
    unsigned long done, unsigned long bytesPerSecond, void *context)
{
    try {
        post(context,
            [path = copyText(path), total = quint64(total), done = quint64(done),
                rate = quint64(bytesPerSecond)](const VLEngineCallbacks::Handlers &h) {
                if (h.onProgress)
                    h.onProgress(path, total, done, rate);
            });
    } catch (...) { }
}

static void vlEngineOnAuth(const char *, bool ok, void *context)
{
    try {
        post(context, [ok](const VLEngineCallbacks::Handlers &h) {
            if (h.onAuth)
                h.onAuth(ok);
        });
    } catch (...) { }
}

static void vlEngineOnChange(const char *, _VL_CS_NOTIFY_MODE mode, const char *app, const char *path,
    bool isDeleted, bool isDir, unsigned char *data, unsigned long length, uint64_t mtime, void *context)
{
    try {
        VLEngineCallbacks::Change change;
        change.mode = mode;
        change.app = copyText(app);
        change.path = copyText(path);
        change.isDeleted = isDeleted;
        change.isDir = isDir;
        change.data = copyBytes(data, length);
        change.mtime = mtime;
        post(context, [change = std::move(change)](const VLEngineCallbacks::Handlers &h) {
            if (h.onChange)
                h.onChange(change);
        });
    } catch (...) { }
}

static int vlEngineOnPatch(
    const char *, _VL_CS_NOTIFY_MODE, const char *, _vl_cs_file_entry *, int, void *context)
{
    try {
        // The entries are not captured, so nothing of the engine's array is read after this
        // returns.
        post(context, [](const VLEngineCallbacks::Handlers &h) {
            if (h.onPatch)
                h.onPatch();
        });
    } catch (...) { }
    return 0;
}

} // extern "C"

const vl_cs_on_return_cb VLEngineCallbacks::returnTrampoline = &vlEngineOnReturn;
const vl_cs_progress_cb VLEngineCallbacks::progressTrampoline = &vlEngineOnProgress;
const vl_cs_auth_cb VLEngineCallbacks::authTrampoline = &vlEngineOnAuth;
const vl_cs_change_notify_cb VLEngineCallbacks::changeTrampoline = &vlEngineOnChange;
const vl_cs_patch_notify_cb VLEngineCallbacks::patchTrampoline = &vlEngineOnPatch;

VLEngineCallbacks::VLEngineCallbacks()
{
    g_liveRegistry = this;
}

VLEngineCallbacks::~VLEngineCallbacks()
{
    // An owner may outlive the registry, so its destroyed signal must not keep a connection made
    // by a registry that is gone.
    for (auto &[id, entry] : m_entries)
        QObject::disconnect(entry.ownerGone);
    // Another instance may have taken the pointer since; only the one it still names clears it.
    if (g_liveRegistry == this)
        g_liveRegistry = nullptr;
}

VLEngineCallbacks::Id VLEngineCallbacks::registerHandlers(QObject *owner, Handlers handlers)
{
    // Incremented before use, so the first id is 1 and 0 is never handed out. The counter is
    // outside the registry, so a new registry in the same process goes on counting instead of
    // repeating ids.
    const Id id = ++g_lastId;
    Entry entry;
    entry.handlers = std::make_shared<const Handlers>(std::move(handlers));
    if (owner) {
        entry.owned = true;
        entry.owner = owner;
        // The lambda holds the id and not this, and goes through the live registry, so it touches
        // no destroyed registry. Having no receiver object, the connection lasts until it is
        // disconnected or the owner dies.
        entry.ownerGone = QObject::connect(owner, &QObject::destroyed, [id] {
            if (g_liveRegistry)
                g_liveRegistry->release(id);
        });
    }
    m_entries.emplace(id, std::move(entry));
    return id;
}

void VLEngineCallbacks::release(Id id)
{
    const auto it = m_entries.find(id);
    if (it == m_entries.end())
        return;
    // Without this, a long-lived owner would collect one dead connection for each registration
    // released early. For a registration without an owner the connection is empty and this does
    // nothing.
    QObject::disconnect(it->second.ownerGone);
    m_entries.erase(it);
}

void VLEngineCallbacks::releaseIfAlive(Id id)
{
    if (g_liveRegistry)
        g_liveRegistry->release(id);
}

bool VLEngineCallbacks::isRegistered(Id id) const
{
    const auto it = m_entries.find(id);
    // The owned flag tells a registration made without an owner, whose pointer is null from the
    // start, from one whose owner has died. The QPointer is cleared before destroyed is emitted,
    // so an entry can already count as gone while it is still in the map.
    return it != m_entries.end() && (!it->second.owned || it->second.owner);
}

void VLEngineCallbacks::deliver(Id id, const std::function<void(const Handlers &)> &call)
{
    if (!g_liveRegistry || !g_liveRegistry->isRegistered(id))
        return;
    // The copied shared_ptr keeps the handlers alive through the call. A handler that releases its
    // own id erases the entry, which would otherwise destroy the function being run.
    const std::shared_ptr<const Handlers> handlers = g_liveRegistry->m_entries.at(id).handlers;
    call(*handlers);
}
