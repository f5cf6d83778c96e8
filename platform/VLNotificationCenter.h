#pragma once

#include <QMetaObject>
#include <QString>
#include <QVariantMap>

#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class QObject;

// One notification: a free-text name, an optional object (any value: a pointer, a number, a
// request...) and a user-info dictionary. A notification never carries a reply.
struct VLNotification {
    QString name;
    std::any object;
    QVariantMap userInfo;

    // The object as T, or a default T when it holds something else (or nothing).
    template <typename T> T objectAs() const
    {
        if (const T *p = std::any_cast<T>(&object))
            return *p;
        return T();
    }
};

// A notification centre in the manner of the platform's default centre.
//
// post() delivers synchronously on the posting thread, to every observer of that name (or of
// every name) in the order they were added. Observers may be added or removed from any thread,
// also while a delivery runs: an observer removed during a delivery is not called afterwards,
// and one added during a delivery first hears the next post. postOnMainThread() hands the post
// to the main thread's event loop and returns at once, from any thread.
// Deliberately not built on queued Qt connections: some observers (a database update hook, the
// settings observers) must run before the poster goes on.
class VLNotificationCenter {
public:
    using Callback = std::function<void(const VLNotification &)>;
    using Token = std::uint64_t;

    static VLNotificationCenter &defaultCenter();

    VLNotificationCenter() = default;
    // Lets go of the owners it watches: one may outlive the centre.
    ~VLNotificationCenter();
    VLNotificationCenter(const VLNotificationCenter &) = delete;
    VLNotificationCenter &operator=(const VLNotificationCenter &) = delete;

    // Adds an observer of `name` (empty: every notification). `owner` groups observers so that
    // removeObserver(owner) removes them all; it is only compared, never dereferenced. The centre
    // outlives every test case and every screen: an owner of this form must remove its observers
    // before it goes, or a later post calls into what its callback captured.
    Token addObserver(const void *owner, const QString &name, Callback callback);
    // The same for an owner that is a QObject (any QObject pointer picks this form): its
    // observers are also removed when it is destroyed, so a callback that captures the owner or
    // what lives as long as it is never called after it. Removed on the thread that destroys it.
    Token addObserver(const QObject *owner, const QString &name, Callback callback);
    void removeObserver(Token token);
    void removeObserver(const void *owner);
    void removeObserver(const void *owner, const QString &name);
    // The owner as addObserver took it: a QObject that is not the first base of its class has
    // another address as a QObject than as itself.
    void removeObserver(const QObject *owner);
    void removeObserver(const QObject *owner, const QString &name);

    void post(const VLNotification &notification);
    void post(const QString &name, std::any object = {}, const QVariantMap &userInfo = {});
    void postOnMainThread(const VLNotification &notification);
    void postOnMainThread(const QString &name, std::any object = {}, const QVariantMap &userInfo = {});

private:
    struct Entry {
        Token token;
        const void *owner;
        QString name;
        Callback callback;
        bool removed = false; // guarded by m_mutex
        // To the owner's destroyed(), for an owner that is a QObject; let go with the entry.
        QMetaObject::Connection ownerGone;
    };
    Token add(const void *owner, const QString &name, Callback callback, const QObject *watched);
    // Takes the entries out (under the lock), then lets go of their owners' connections (without
    // it: a disconnect takes the owner's own locks).
    template <typename Match> void removeWhere(Match match);
    std::vector<std::shared_ptr<Entry>> snapshotFor(const QString &name);

    std::mutex m_mutex;
    std::vector<std::shared_ptr<Entry>> m_entries;
    Token m_nextToken = 1;
};
