#pragma once

#include "core/Utils/VLSingleton.h"
#include "vl_cs.h"

#include <QByteArray>
#include <QMetaObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <unordered_map>

// The file-sync engine's callbacks, moved to the main thread.
//
// The engine calls its host back on the engine thread, and answers a call refused as stopped on
// the calling thread, inside the call. A callback must never wait for a host thread (that thread
// may itself be waiting in a vl_cs_ call), and whoever started a call may be gone by the time its
// answer comes. So the engine is never handed an object pointer: its context is an id of this
// registry (context(id)), and each trampoline copies its arguments (texts, bytes, counts) and
// queues them to the main thread without waiting. There the id is looked up and its handler runs,
// on a later turn of the event loop: never on the engine thread, never inside the vl_cs_ call that
// caused the answer. An answer for an id that was released, or whose owner was destroyed, is
// dropped there, including one queued before the release. Ids are never reused within a process,
// so a late answer cannot reach a newer registration.
//
// The registry is main thread only; the trampolines run on any thread. The engine is stopped
// before the application object goes: an answer that finds no application object is dropped.
class VLEngineCallbacks : public VLSingleton {
    VL_SINGLETON(VLEngineCallbacks)
public:
    using Id = quintptr;

    // A change of an app's files, from the change and update-end notices.
    struct Change {
        _VL_CS_NOTIFY_MODE mode = VL_CS_NOTIFY_NONE;
        QString app;
        QString path; // empty for the end of an update
        bool isDeleted = false;
        bool isDir = false;
        QByteArray data; // an automatic download's bytes; null when the notice carried none
        quint64 mtime = 0; // seconds since 1970
    };

    // One registration's handlers; each may be empty, and its answers are then dropped.
    struct Handlers {
        // A call's final code; data holds what a download into memory brought: null unless the
        // code is 0 and the answer carried at least one byte.
        std::function<void(const QString &path, int code, const QByteArray &data)> onReturn;
        std::function<void(const QString &path, quint64 total, quint64 done, quint64 bytesPerSecond)>
            onProgress;
        std::function<void(bool ok)> onAuth;
        std::function<void(const Change &change)> onChange;
        // A batch of changed entries of an app in patch mode; the entries are not passed on.
        std::function<void()> onPatch;
    };

    // Registers handlers until release(id), or until owner (an object of the main thread) is
    // destroyed when one is given. The id is never 0.
    Id registerHandlers(QObject *owner, Handlers handlers);
    void release(Id id);
    bool isRegistered(Id id) const;
    // release(id) in the live registry, if there is one; never creates it (for owners that may
    // outlive the registry).
    static void releaseIfAlive(Id id);

    // The context to hand the engine with the trampolines below.
    static void *context(Id id) { return reinterpret_cast<void *>(id); }

    static const vl_cs_on_return_cb returnTrampoline;
    static const vl_cs_progress_cb progressTrampoline;
    static const vl_cs_auth_cb authTrampoline;
    static const vl_cs_change_notify_cb changeTrampoline;
    // Returns 0 at once.
    static const vl_cs_patch_notify_cb patchTrampoline;

    // Main thread: runs call with id's handlers, unless id is no longer registered.
    static void deliver(Id id, const std::function<void(const Handlers &)> &call);

private:
    struct Entry {
        // Shared, so that a handler may release its own id while it runs.
        std::shared_ptr<const Handlers> handlers;
        bool owned = false;
        QPointer<QObject> owner;
        QMetaObject::Connection ownerGone;
    };

    VLEngineCallbacks();
    ~VLEngineCallbacks() override;

    std::unordered_map<Id, Entry> m_entries;
};
