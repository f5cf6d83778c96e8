#pragma once

#include <QHash>
#include <QPair>
#include <QSet>
#include <QString>

#include "platform/VLWorker.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

// The rows of the file lists' transfers, written off the main thread. A commit may wait for a busy
// disk, and reports come faster than a row needs to change, so each transfer's latest report is
// written on a worker with a thread of its own and reports that arrive meanwhile only replace it;
// the quit waits for the writes. A transfer's start goes through the same worker (change()), ahead of its
// progress. A report changes a row only while its transfer runs, so one written late never undoes
// a pause or an end written on the main thread. Any thread.
class VLCloudProgressRows : public std::enable_shared_from_this<VLCloudProgressRows> {
public:
    struct Report {
        qint64 sent = 0;
        qint64 total = 0;
    };
    // Called on the main thread once a report of path changed its row.
    using Written = std::function<void(const QString &path)>;

    static std::shared_ptr<VLCloudProgressRows> make(Written written);

    // The transfer of path by user reached sent of total bytes.
    void report(const QString &path, const QString &user, qint64 sent, qint64 total);
    // The latest report of that transfer, written or not.
    std::optional<Report> latest(const QString &path, const QString &user) const;
    // The transfer ended: its latest report, which its end writes with it; later reports of it are
    // dropped until it reports again.
    std::optional<Report> finish(const QString &path, const QString &user);
    // Writes every report still waiting for the worker now, on this thread (before the running
    // rows are paused at sign-out or quit).
    void flush();
    // Runs work (another change of the rows, such as a start) on the worker in its turn, then
    // `then` (may be empty) on the main thread, told whether the work ran to its end (it may have
    // thrown, or been dropped by a quit that gave up on the disk). Main thread.
    void change(std::function<void()> work, std::function<void(bool ran)> then);

private:
    explicit VLCloudProgressRows(Written written);
    using Key = QPair<QString, QString>; // path, user
    void writeLatest(const Key &key);

    Written m_written;
    mutable std::mutex m_mutex;
    QHash<Key, Report> m_latest; // guarded by m_mutex
    QSet<Key> m_queued; // guarded by m_mutex: transfers with a write waiting on the worker
    VLWorker m_writes { { QStringLiteral("cloud progress rows"), VLWorker::Runner::OwnThread,
        VLWorker::AtQuit::Finish } };
};
