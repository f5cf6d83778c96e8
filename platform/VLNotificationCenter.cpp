#include "platform/VLNotificationCenter.h"

#include "platform/VLDispatch.h"

#include <algorithm>

VLNotificationCenter &VLNotificationCenter::defaultCenter()
{
    static VLNotificationCenter center;
    return center;
}

VLNotificationCenter::Token VLNotificationCenter::addObserver(
    const void *owner, const QString &name, Callback callback)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto entry = std::make_shared<Entry>();
    entry->token = m_nextToken++;
    entry->owner = owner;
    entry->name = name;
    entry->callback = std::move(callback);
    m_entries.push_back(entry);
    return entry->token;
}

void VLNotificationCenter::removeObserver(Token token)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_entries.erase(std::remove_if(m_entries.begin(), m_entries.end(),
                        [token](const std::shared_ptr<Entry> &e) {
                            if (e->token != token)
                                return false;
                            e->removed = true;
                            return true;
                        }),
        m_entries.end());
}

void VLNotificationCenter::removeObserver(const void *owner)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_entries.erase(std::remove_if(m_entries.begin(), m_entries.end(),
                        [owner](const std::shared_ptr<Entry> &e) {
                            if (e->owner != owner)
                                return false;
                            e->removed = true;
                            return true;
                        }),
        m_entries.end());
}

void VLNotificationCenter::removeObserver(const void *owner, const QString &name)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_entries.erase(std::remove_if(m_entries.begin(), m_entries.end(),
                        [owner, &name](const std::shared_ptr<Entry> &e) {
                            if (e->owner != owner || e->name != name)
                                return false;
                            e->removed = true;
                            return true;
                        }),
        m_entries.end());
}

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
    VLDispatch::mainAsync([this, notification] { post(notification); });
}

void VLNotificationCenter::postOnMainThread(const QString &name, std::any object, const QVariantMap &userInfo)
{
    postOnMainThread(VLNotification { name, std::move(object), userInfo });
}
