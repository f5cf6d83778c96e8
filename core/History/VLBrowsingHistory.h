#pragma once

#include "core/Library/Database/VLDatabaseQueue.h"
#include "platform/VLWorker.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <memory>

class VLDatabase;
class VLDatabaseQueue;

// Posted after the history was cleared (also after a failure: the lists show what is left).
extern const QString VLRefreshQDHistoryPageNotification; // "vl:refresh_qd_history_page"
// Posted after the history was cleared: the pages' visited-link marks are history too.
extern const QString VLWebHistoryClearedNotification; // "vl:history_cleared"

// The number of pages the history table keeps.
inline constexpr int VLMaximumHistoryItems = 200;

// The record of visited pages in the table "history" of a user's browser database: one row per
// address with its title, the number of visits and the time of the last one, the most recent
// VLMaximumHistoryItems pages kept.
//
// Runs synchronously on the caller's thread inside blocks of the given queue, apart from
// recordVisitInBackground().
class VLBrowsingHistory {
public:
    struct Visit {
        QString url;
        QString title;
        QDateTime when;
    };

    // Records the visit (as recordVisits()) off the caller's thread, where the write and, at the
    // first visit, the opening of the user's database would hold up the frames of the page that has
    // just loaded; in the order of the calls. The visits given while the worker is busy are written
    // together, in one transaction per user (each commit waits for the disk: a start that opens a
    // dozen tabs commits once, not a dozen times). The visit goes to the history of the user signed
    // in at the call (the guest's when nobody is), also when a sign-in or sign-out comes before the
    // write. Visits the disk refused are logged and announced on the main thread
    // (VLFileNotSavedNotification, VLFileSaveNotice::What::History). Any thread.
    static void recordVisitInBackground(
        const QString &url, const QString &title, const QDateTime &when = QDateTime::currentDateTimeUtc());
    // The worker those records go through, with a thread of its own (a commit waits for the disk);
    // the quit waits until every visit given to it is written.
    static VLWorker &backgroundWrites();

    // Records one visit (recordVisits() of that one).
    static bool recordVisit(const std::shared_ptr<VLDatabaseQueue> &queue, const QString &url,
        const QString &title, const QDateTime &when = QDateTime::currentDateTimeUtc());
    // Records the visits in order, each as one visit: the address's row gets the title (the address
    // when the title is blank), one more visit and the time; an address not seen before gets a new
    // row with one visit. A blank address records nothing. Then the table is trimmed to
    // VLMaximumHistoryItems. All of it is one transaction: a failure rolls it back whole and is
    // logged; failure, when given, hears why. False when nothing was recorded (a failure, or only
    // blank addresses).
    static bool recordVisits(const std::shared_ptr<VLDatabaseQueue> &queue, const QList<Visit> &visits,
        VLDatabaseQueue::Failure *failure = nullptr);

    // Deletes the rows with the oldest "last_visit" until VLMaximumHistoryItems remain. False when
    // the trim failed (the rows stay until the next successful one).
    static bool trimToMaximum(const std::shared_ptr<VLDatabaseQueue> &queue);

    // Deletes every visit in one transaction, then posts VLRefreshQDHistoryPageNotification and,
    // when the visits went, VLWebHistoryClearedNotification, on the caller's thread. False when
    // nothing was deleted (the store refused or threw; the cause is logged). Every screen that
    // clears the history goes through here, so each list that shows visits hears of it; a screen
    // that writes off its own thread runs deleteAllVisitsInDb() in a transaction there and then
    // announceCleared() with its outcome, on the main thread.
    static bool clearHistory(const std::shared_ptr<VLDatabaseQueue> &queue);
    static bool deleteAllVisitsInDb(VLDatabase *db);
    static void announceCleared(bool cleared);
};
