#include "core/History/VLBrowsingHistory.h"

#include "core/Account/VLAccountManager.h"
#include "core/Databases/VLDatabaseTables.h"
#include "core/Databases/VLDatabaseUtils.h"
#include "core/Library/Database/VLDatabase.h"
#include "core/Library/Database/VLDatabaseQueue.h"
#include "core/Library/Database/VLResultSet.h"
#include "platform/VLDispatch.h"
#include "platform/VLFileSaveNotice.h"
#include "platform/VLNotificationCenter.h"
#include "platform/VLStringFormat.h"

#include <QDebug>
#include <QVariantList>
#include <QVariantMap>

#include <mutex>
#include <optional>
#include <utility>

const QString VLRefreshQDHistoryPageNotification = QStringLiteral("vl:refresh_qd_history_page");
const QString VLWebHistoryClearedNotification = QStringLiteral("vl:history_cleared");

namespace {

// The visits given to the worker and not yet taken by its item, in the order of the calls, each with
// the user of its moment.
struct Waiting {
    std::mutex lock;
    QList<std::pair<std::optional<qint64>, VLBrowsingHistory::Visit>> visits; // guarded by lock
    bool posted = false; // guarded by lock: an item that will take them is on the worker
};

Waiting &waiting()
{
    // Never destroyed, like the worker.
    static auto *const instance = new Waiting;
    return *instance;
}

// Deletes the rows with the oldest "last_visit" until VLMaximumHistoryItems remain; false (and
// the error left in db) when a statement failed.
bool trimIn(VLDatabase *db)
{
    auto count = db->executeQuery(QStringLiteral("SELECT COUNT(*) FROM %1").arg(VLHistoryTable));
    if (!count || !count->next())
        return false;
    const qint64 n = count->longLongIntForColumnIndex(0);
    count->close();
    if (n <= VLMaximumHistoryItems)
        return true;
    auto oldest = db->queryFromTableColumnNamesWhereWhereArgsOrderbyGroupbyLimit(VLHistoryTable,
        { VLHistoryColumnID }, QString(), {}, QStringLiteral("%1 ASC").arg(VLHistoryColumnLastVisitTime),
        QString(), QString::number(n - VLMaximumHistoryItems));
    if (!oldest)
        return false;
    QVariantList ids;
    while (oldest->next())
        ids.append(oldest->longLongIntForColumnIndex(0));
    oldest->close();
    for (const QVariant &id : ids) {
        if (db->deleteFromTableWhereWhereArgs(
                VLHistoryTable, QStringLiteral("%1=?").arg(VLHistoryColumnID), { id })
            == VLDatabaseBuilderFailed) {
            qWarning().noquote() << "History: trim failed:" << db->lastErrorMessage();
            return false;
        }
    }
    return true;
}

// One visit's row; false (and the error left in db) when a statement failed.
bool visitIn(VLDatabase *db, const VLBrowsingHistory::Visit &visit)
{
    const QString shownTitle = VLIsBlank(visit.title) ? visit.url : visit.title;
    const double lastVisit = double(visit.when.toMSecsSinceEpoch()) / 1000.0;
    auto rows = db->queryFromTableColumnNamesWhereWhereArgsOrderbyGroupbyLimit(VLHistoryTable, {},
        QStringLiteral("%1 = ?").arg(VLHistoryColumnUrl), { visit.url }, QString(), QString(), QString());
    if (!rows)
        return false;
    qint64 result = VLDatabaseBuilderFailed;
    if (rows->next()) {
        const qint64 id = rows->longLongIntForColumn(VLHistoryColumnID);
        const qint64 visits = rows->longLongIntForColumn(VLHistoryColumnVisitCount);
        rows->close();
        result = db->updateTableContentValuesWhereWhereArgs(VLHistoryTable,
            { { VLHistoryColumnTitle, shownTitle }, { VLHistoryColumnLastVisitTime, lastVisit },
                { VLHistoryColumnVisitCount, visits + 1 } },
            QStringLiteral("%1=?").arg(VLHistoryColumnID), { id });
    } else {
        rows->close();
        result = db->insertIntoTableWithContentValues(VLHistoryTable,
            { { VLHistoryColumnTitle, shownTitle }, { VLHistoryColumnUrl, visit.url },
                { VLHistoryColumnVisitCount, 1 }, { VLHistoryColumnLastVisitTime, lastVisit } });
    }
    return result != VLDatabaseBuilderFailed;
}

// On the worker: every visit waiting, one transaction for each run of visits of one user.
void writeWaitingVisits()
{
    QList<std::pair<std::optional<qint64>, VLBrowsingHistory::Visit>> taken;
    {
        std::lock_guard<std::mutex> guard(waiting().lock);
        taken.swap(waiting().visits);
        waiting().posted = false;
    }
    std::optional<VLDatabaseQueue::Failure> refused;
    for (qsizetype first = 0; first < taken.size();) {
        const std::optional<qint64> user = taken[first].first;
        QList<VLBrowsingHistory::Visit> visits;
        qsizetype next = first;
        for (; next < taken.size() && taken[next].first == user; ++next)
            visits.append(taken[next].second);
        first = next;
        // The database is found (and opened) here, off the caller's thread.
        const auto queue = user ? VLDatabaseUtils::userDatabaseQueueWithUserID(*user)
                                : VLDatabaseUtils::guestUserDatabaseQueue();
        VLDatabaseQueue::Failure failure;
        if (!VLBrowsingHistory::recordVisits(queue, visits, &failure) && !failure.message.isEmpty())
            refused = failure;
    }
    if (!refused)
        return;
    // One notice for the whole burst: the strip shows one message for the kind anyway.
    VLDispatch::mainAsync([refused = *refused] {
        VLFileSaveNotice::post(VLFileSaveNotice::What::History, { false, refused.message, refused.diskFull });
    });
}

} // namespace

VLWorker &VLBrowsingHistory::backgroundWrites()
{
    // Never destroyed: a visit may still be recorded while the process's statics go.
    static auto *const writes = new VLWorker(
        { QStringLiteral("history writes"), VLWorker::Runner::OwnThread, VLWorker::AtQuit::Finish });
    return *writes;
}

void VLBrowsingHistory::recordVisitInBackground(
    const QString &url, const QString &title, const QDateTime &when)
{
    // The user is read now; only the database is found (and opened) in the background.
    const std::optional<qint64> user = VLAccountManager::sharedInstance()->currentUserID();
    std::lock_guard<std::mutex> guard(waiting().lock);
    waiting().visits.append({ user, { url, title, when } });
    // The first visit of a burst posts the item that writes them all; the later ones join it. An
    // item dropped (a quit that gave up on the disk) leaves them to the next.
    if (std::exchange(waiting().posted, true))
        return;
    backgroundWrites().post(&writeWaitingVisits, [](const QString &) {
        std::lock_guard<std::mutex> guard(waiting().lock);
        waiting().posted = false;
    });
}

bool VLBrowsingHistory::recordVisit(const std::shared_ptr<VLDatabaseQueue> &queue, const QString &url,
    const QString &title, const QDateTime &when)
{
    return recordVisits(queue, { { url, title, when } });
}

bool VLBrowsingHistory::recordVisits(const std::shared_ptr<VLDatabaseQueue> &queue,
    const QList<Visit> &visits, VLDatabaseQueue::Failure *failure)
{
    if (!queue)
        return false;
    int recorded = 0;
    const bool committed = queue->inTransaction(
        [&](VLDatabase *db, bool *rollback) {
            for (const Visit &visit : visits) {
                if (VLIsBlank(visit.url))
                    continue;
                if (!visitIn(db, visit)) {
                    *rollback = true;
                    return;
                }
                ++recorded;
            }
            *rollback = !trimIn(db);
        },
        failure);
    if (!committed) {
        qWarning().noquote() << "History:" << visits.size() << "visits not recorded:"
                             << (failure ? failure->message : QStringLiteral("the transaction failed"));
        return false;
    }
    return recorded > 0;
}

bool VLBrowsingHistory::trimToMaximum(const std::shared_ptr<VLDatabaseQueue> &queue)
{
    if (!queue)
        return false;
    return queue->inTransaction([](VLDatabase *db, bool *rollback) { *rollback = !trimIn(db); });
}

bool VLBrowsingHistory::clearHistory(const std::shared_ptr<VLDatabaseQueue> &queue)
{
    bool cleared = false;
    try {
        cleared = queue && queue->inTransaction([](VLDatabase *db, bool *rollback) {
            *rollback = !deleteAllVisitsInDb(db);
        });
    } catch (const std::exception &error) {
        qWarning().noquote() << "History: not cleared:" << error.what();
        cleared = false;
    }
    announceCleared(cleared);
    return cleared;
}

bool VLBrowsingHistory::deleteAllVisitsInDb(VLDatabase *db)
{
    return db->deleteFromTableWhereWhereArgs(VLHistoryTable, QString(), {}) != VLDatabaseBuilderFailed;
}

void VLBrowsingHistory::announceCleared(bool cleared)
{
    VLNotificationCenter &center = VLNotificationCenter::defaultCenter();
    center.post(VLRefreshQDHistoryPageNotification);
    if (cleared)
        center.post(VLWebHistoryClearedNotification);
}
