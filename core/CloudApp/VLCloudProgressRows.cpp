/*
 * Merges bursts of transfer reports into few database writes. report() stores the newest numbers
 * per path and user and posts a write unless one is already waiting; writeLatest() takes whatever
 * is newest when its turn comes, updates the row and announces the change on the main thread. The
 * newest report stays in m_latest after its write, so latest() and finish() can still return it
 * until finish() or flush() removes it. The mutex guards the two containers and is not held during
 * a database call.
 */
#include "core/CloudApp/VLCloudProgressRows.h"

#include "core/Databases/FileDBManager.h"
#include "platform/VLDispatch.h"

#include <QCoreApplication>

// The instance must be owned by a shared_ptr before report() runs, because report() calls
// shared_from_this(). The constructor is private, so std::make_shared cannot reach it.
std::shared_ptr<VLCloudProgressRows> VLCloudProgressRows::make(Written written)
{
    return std::shared_ptr<VLCloudProgressRows>(new VLCloudProgressRows(std::move(written)));
}

VLCloudProgressRows::VLCloudProgressRows(Written written)
    : m_written(std::move(written))
{ }

void VLCloudProgressRows::report(const QString &path, const QString &user, qint64 sent, qint64 total)
{
    const Key key(path, user);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_latest.insert(key, { sent, total });
        // A waiting write reads m_latest when it runs. Reports of 10, 20 and 30 out of 100 that
        // arrive before it starts cost one write, of 30.
        if (m_queued.contains(key))
            return;
        m_queued.insert(key);
    }
    m_writes.post([self = shared_from_this(), key] { self->writeLatest(key); });
}

void VLCloudProgressRows::writeLatest(const Key &key)
{
    Report report;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Unmarked under the same lock that reads the report: a report arriving after this block
        // queues a write of its own, so the last numbers are not lost.
        m_queued.remove(key);
        const auto found = m_latest.constFind(key);
        // finish() or flush() may have taken the report while this write waited.
        if (found == m_latest.constEnd())
            return;
        report = *found;
    }
    if (!FileDBManager::updateRunningCloudTaskProgressForUser(
            key.first, report.sent, report.total, key.second)
        || !m_written)
        return;
    VLDispatch::mainAsync([written = m_written, path = key.first] { written(path); });
}

void VLCloudProgressRows::flush()
{
    QList<QPair<Key, Report>> waiting;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const Key &key : std::as_const(m_queued)) {
            const auto found = m_latest.constFind(key);
            if (found != m_latest.constEnd())
                waiting.append({ key, *found });
        }
        // The queued writes find nothing left to do.
        m_queued.clear();
        m_latest.clear();
    }
    for (const auto &[key, report] : std::as_const(waiting))
        FileDBManager::updateRunningCloudTaskProgressForUser(
            key.first, report.sent, report.total, key.second);
}

void VLCloudProgressRows::change(std::function<void()> work, std::function<void(bool ran)> then)
{
    if (!then) {
        m_writes.post(std::move(work));
        return;
    }
    m_writes.postAndReply<void>(
        std::move(work), [then = std::move(then)](const VLWorker::Result<void> &ran) { then(ran.ok()); },
        QCoreApplication::instance());
}

std::optional<VLCloudProgressRows::Report> VLCloudProgressRows::latest(
    const QString &path, const QString &user) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto found = m_latest.constFind(Key(path, user));
    if (found == m_latest.constEnd())
        return std::nullopt;
    return *found;
}

std::optional<VLCloudProgressRows::Report> VLCloudProgressRows::finish(
    const QString &path, const QString &user)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto found = m_latest.find(Key(path, user));
    if (found == m_latest.end())
        return std::nullopt;
    const Report report = *found;
    // A write still queued for this key then finds no report and leaves the row alone.
    m_latest.erase(found);
    return report;
}
