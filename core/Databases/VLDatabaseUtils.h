#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class VLDatabaseQueue;

// The entry points to the browser side's databases. Each returns the cached queue of a file (see
// VLDatabaseManager), never null: when the file cannot be opened the queue runs no block and the
// next call tries again. Any thread.
class VLDatabaseUtils {
public:
    // The signed-in user's "vlbrowser.db" (the guest's when nobody is signed in). Ask anew at each
    // use: after a change of user the answer is the new user's queue.
    static std::shared_ptr<VLDatabaseQueue> currentUserDatabaseQueue();
    static std::shared_ptr<VLDatabaseQueue> guestUserDatabaseQueue();
    static std::shared_ptr<VLDatabaseQueue> userDatabaseQueueWithUserID(qint64 userId);
    // Opens that user's file on a thread that may wait (on a first use it is made and given its
    // schema, which waits for the disk), then runs then on the main thread, whether or not the
    // opening ran to its end: a screen asking for the queue afterwards gets it at once. Main thread.
    static void openUserDatabaseInBackground(qint64 userId, std::function<void()> then);
    // The same for the guest's file when there is no user: what the first window reads, made
    // there on a first start. Any thread.
    static void openUserDatabaseInBackground(std::optional<qint64> userId);
    // Opens (and on a first start makes) files of the files folder ("common.db", "statistics.db")
    // on the same worker, then runs then on the main thread. Any thread.
    static void openDatabasesInBackground(const QStringList &names, std::function<void()> then);
    // A file in the files folder ("common.db", "statistics.db"; a relative path such as
    // "user_default/vlbrowser.db" too). The folders on the way are created. A name that leads out
    // of the files folder gets a queue that runs no block.
    static std::shared_ptr<VLDatabaseQueue> databaseQueueWithName(const QString &name);
    // The same queue, but only when the file is already there; null when it is not, and then
    // nothing is created. For a question that an absent database answers by itself (nothing
    // recorded yet): a first start does not make the file just to ask it.
    static std::shared_ptr<VLDatabaseQueue> existingDatabaseQueueWithName(const QString &name);

    // "INSERT  INTO <table> (<a>,<b>) VALUES (?,?)".
    static QString insertSQLWithTableWithColumnNames(const QString &table, const QStringList &columnNames);
};
