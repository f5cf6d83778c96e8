#include "core/History/VLBrowsingHistory.h"

#include "core/Account/VLAccountManager.h"
#include "core/Databases/VLDatabaseTables.h"
#include "core/Databases/VLDatabaseUtils.h"
#include "core/Library/Database/VLDatabase.h"
#include "core/Library/Database/VLDatabaseQueue.h"
#include "core/Library/Database/VLResultSet.h"
#include "platform/VLNotificationCenter.h"
#include "platform/VLStringFormat.h"

#include <QDebug>
#include <QVariantList>
#include <QVariantMap>

const QString VLRefreshQDHistoryPageNotification = QStringLiteral("vl:refresh_qd_history_page");
const QString VLWebHistoryClearedNotification = QStringLiteral("vl:history_cleared");

VLWorker &VLBrowsingHistory::backgroundWrites()
{
    // Never destroyed: a visit may still be recorded while the process's statics go.
    static auto *const writes = new VLWorker(
        { QStringLiteral("history writes"), VLWorker::Runner::Pool, VLWorker::AtQuit::Finish });
    return *writes;
}

void VLBrowsingHistory::recordVisitInBackground(
    const QString &url, const QString &title, const QDateTime &when)
{
    // The user is read now; only the database is found (and opened) in the background.
    const std::optional<qint64> user = VLAccountManager::sharedInstance()->currentUserID();
    backgroundWrites().post([user, url, title, when] {
        recordVisit(user ? VLDatabaseUtils::userDatabaseQueueWithUserID(*user)
                         : VLDatabaseUtils::guestUserDatabaseQueue(),
            url, title, when);
    });
}

bool VLBrowsingHistory::recordVisit(const std::shared_ptr<VLDatabaseQueue> &queue, const QString &url,
    const QString &title, const QDateTime &when)
{
    bool recorded = false;
    if (queue && !VLIsBlank(url)) {
        const QString shownTitle = VLIsBlank(title) ? url : title;
        const double lastVisit = double(when.toMSecsSinceEpoch()) / 1000.0;
        recorded = queue->inTransaction([&](VLDatabase *db, bool *rollback) {
            auto rows = db->queryFromTableColumnNamesWhereWhereArgsOrderbyGroupbyLimit(VLHistoryTable, {},
                QStringLiteral("%1 = ?").arg(VLHistoryColumnUrl), { url }, QString(), QString(), QString());
            if (!rows) {
                *rollback = true;
                return;
            }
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
                    { { VLHistoryColumnTitle, shownTitle }, { VLHistoryColumnUrl, url },
                        { VLHistoryColumnVisitCount, 1 }, { VLHistoryColumnLastVisitTime, lastVisit } });
            }
            if (result == VLDatabaseBuilderFailed) {
                qWarning().noquote() << "History: visit not recorded:" << db->lastErrorMessage();
                *rollback = true;
            }
        });
    }
    trimToMaximum(queue);
    return recorded;
}

bool VLBrowsingHistory::trimToMaximum(const std::shared_ptr<VLDatabaseQueue> &queue)
{
    if (!queue)
        return false;
    return queue->inTransaction([](VLDatabase *db, bool *rollback) {
        auto count = db->executeQuery(QStringLiteral("SELECT COUNT(*) FROM %1").arg(VLHistoryTable));
        if (!count || !count->next()) {
            *rollback = true;
            return;
        }
        const qint64 n = count->longLongIntForColumnIndex(0);
        count->close();
        if (n <= VLMaximumHistoryItems)
            return;
        auto oldest = db->queryFromTableColumnNamesWhereWhereArgsOrderbyGroupbyLimit(VLHistoryTable,
            { VLHistoryColumnID }, QString(), {}, QStringLiteral("%1 ASC").arg(VLHistoryColumnLastVisitTime),
            QString(), QString::number(n - VLMaximumHistoryItems));
        if (!oldest) {
            *rollback = true;
            return;
        }
        QVariantList ids;
        while (oldest->next())
            ids.append(oldest->longLongIntForColumnIndex(0));
        oldest->close();
        for (const QVariant &id : ids) {
            if (db->deleteFromTableWhereWhereArgs(
                    VLHistoryTable, QStringLiteral("%1=?").arg(VLHistoryColumnID), { id })
                == VLDatabaseBuilderFailed) {
                qWarning().noquote() << "History: trim failed:" << db->lastErrorMessage();
                *rollback = true;
                return;
            }
        }
    });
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
