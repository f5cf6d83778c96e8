/*
 * Delivers named notifications to registered callbacks, synchronously or through the main thread's
 * event loop. Entries are shared objects in one list under m_mutex; post() copies the matching
 * ones and calls them without the lock, checking before each call that the entry was not removed
 * meanwhile. All removals go through removeWhere(), including the one triggered by the destruction
 * of a QObject owner.
 */
#include "platform/VLNotificationCenter.h"

#include "platform/VLDispatch.h"

#include <QObject>

#include <algorithm>

VLNotificationCenter &VLNotificationCenter::defaultCenter()
{
    static VLNotificationCenter center;
    return center;
}

// The match runs under the lock, so it must only compare and never call back into the centre.
// Marking the entry matters as well as erasing it: a running post() may still hold it in its copy
// of the list, and the flag is what stops that call.
template <typename Match> void VLNotificationCenter::removeWhere(Match match)
{
    std::vector<QMetaObject::Connection> connections;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_entries.erase(std::remove_if(m_entries.begin(), m_entries.end(),
                            [&](const std::shared_ptr<Entry> &e) {
                                if (!match(*e))
                                    return false;
                                e->removed = true;
                                if (e->ownerGone)
                                    connections.push_back(std::move(e->ownerGone));
                                return true;
                            }),
            m_entries.end());
    }
    for (const QMetaObject::Connection &connection : connections)
        QObject::disconnect(connection);
}

VLNotificationCenter::~VLNotificationCenter()
{
    removeWhere([](const Entry &) { return true; });
}

VLNotificationCenter::Token VLNotificationCenter::addObserver(
    const void *owner, const QString &name, Callback callback)
{
    return add(owner, name, std::move(callback), nullptr);
}

VLNotificationCenter::Token VLNotificationCenter::addObserver(
    const QObject *owner, const QString &name, Callback callback)
{
    return add(owner, name, std::move(callback), owner);
}

VLNotificationCenter::Token VLNotificationCenter::add(
    const void *owner, const QString &name, Callback callback, const QObject *watched)
{
    auto entry = std::make_shared<Entry>();
    entry->owner = owner;
    entry->name = name;
    entry->callback = std::move(callback);
    // Held from the choice of the token until the entry is in the list. If the owner is destroyed
    // on another thread meanwhile, its removal waits for the lock and then finds the entry.
    std::lock_guard<std::mutex> lock(m_mutex);
    entry->token = m_nextToken++;
    if (watched) {
        // Direct: the entry goes on the thread that destroys the owner, before its QObject part
        // is gone. Kept with the entry, so a removal before then lets go of it.
        entry->ownerGone = QObject::connect(
            watched, &QObject::destroyed, [this, token = entry->token](QObject *) { removeObserver(token); });
    }
    m_entries.push_back(entry);
    return entry->token;
}

void VLNotificationCenter::removeObserver(Token token)
{
    // Tokens count upwards and are not reused, so removing one a second time matches nothing.
    removeWhere([token](const Entry &e) { return e.token == token; });
}

void VLNotificationCenter::removeObserver(const void *owner)
{
    removeWhere([owner](const Entry &e) { return e.owner == owner; });
}

void VLNotificationCenter::removeObserver(const void *owner, const QString &name)
{
    removeWhere([owner, &name](const Entry &e) { return e.owner == owner && e.name == name; });
}

void VLNotificationCenter::removeObserver(const QObject *owner)
{
    // The cast selects the overload that compares addresses; without it this function would call
    // itself.
    removeObserver(static_cast<const void *>(owner));
}

void VLNotificationCenter::removeObserver(const QObject *owner, const QString &name)
{
    removeObserver(static_cast<const void *>(owner), name);
}

// The copied pointers keep each entry and its callback alive, so an observer can remove itself
// while its own callback runs.
std::vector<std::shared_ptr<VLNotificationCenter::Entry>> VLNotificationCenter::snapshotFor(
    const QString &name)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<std::shared_ptr<Entry>> out;
    for (const auto &e : m_entries) {
        if (e->name.isEmpty() || e->name == name)
            out.push_back(e);
    }
    return out;
}

void VLNotificationCenter::post(const VLNotification &notification)
{
    // The lock is not held while observers run, so an observer may post, add or remove.
    for (const auto &entry : snapshotFor(notification.name)) {
        {
            // Checked before each call, not once for the list: when the first observer removes the
            // second, the second is skipped in this same delivery.
            std::lock_guard<std::mutex> lock(m_mutex);
            if (entry->removed)
                continue;
        }
        entry->callback(notification);
    }
}

void VLNotificationCenter::post(const QString &name, std::any object, const QVariantMap &userInfo)
{
    post(VLNotification { name, std::move(object), userInfo });
}

void VLNotificationCenter::postOnMainThread(const VLNotification &notification)
{
    // The notification is copied into the task, so the caller's may go. Observers are looked up
    // when the task runs: one added in between hears it, and one removed does not. The centre must
    // still exist then.
    VLDispatch::mainAsync([this, notification] { post(notification); });
}

void VLNotificationCenter::postOnMainThread(const QString &name, std::any object, const QVariantMap &userInfo)
{
    postOnMainThread(VLNotification { name, std::move(object), userInfo });
}
