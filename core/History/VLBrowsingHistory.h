#pragma once

#include "platform/VLWorker.h"

#include <QDateTime>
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
    // Records the visit (as recordVisit()) off the caller's thread, where the write and, at the first
    // visit, the opening of the user's database would hold up the frames of the page that has just
    // loaded; in the order of the calls. The visit goes to the history of the user signed in at
    // the call (the guest's when nobody is), also when a sign-in or sign-out comes before the
    // write. Any thread.
    static void recordVisitInBackground(
        const QString &url, const QString &title, const QDateTime &when = QDateTime::currentDateTimeUtc());
    // The worker those records go through, on the pool; the quit waits until every visit given
    // to it is written.
    static VLWorker &backgroundWrites();

    // Records one visit: the address's row gets the title (the address when the title is blank), one
    // more visit and the time; an address not seen before gets a new row with one visit. A blank
    // address records nothing. Then the table is trimmed (trimToMaximum), also after a blank address.
    // Each step is a transaction of its own: one that fails is rolled back and leaves the other.
    // False when the visit was not recorded (or the address was blank).
    static bool recordVisit(const std::shared_ptr<VLDatabaseQueue> &queue, const QString &url,
        const QString &title, const QDateTime &when = QDateTime::currentDateTimeUtc());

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
