/*
 * Runs blocks on the user's bookmark database and turns exceptions and failures into a logged
 * false. run() and runInTransaction() work at once on the current user's shared queue, while
 * runInTransactionInBackground() sends the block to a single writer thread with a database of its
 * own and brings the answer back to the caller's context. confirmDelete() uses run() to count a
 * folder's contents before it decides whether to ask.
 */
#include "app/Bookmark/VLBookmarkStoreAccess.h"

#include "core/Account/VLAccountManager.h"
#include "core/Bookmark/Bookmark.h"
#include "core/Bookmark/BookmarkDBUtils.h"
#include "core/Databases/VLDatabaseManager.h"
#include "core/Databases/VLDatabaseTables.h"
#include "core/Databases/VLDatabaseUtils.h"
#include "core/Library/Database/VLDatabaseQueue.h"
#include "core/Utils/AppUtils.h"
#include "platform/VLAlertView.h"
#include "platform/VLLocalization.h"
#include "platform/VLStringFormat.h"
#include "platform/VLWorker.h"

#include <QPointer>

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcBookmarkStoreAccess, "vl.bookmark.storeaccess")

namespace VLBookmarkStoreAccess {

// The block's answer comes back through succeeded, which stays false when the queue never ran the
// block. The block is finished when this returns, so it may capture the caller's locals by
// reference.
bool run(const std::function<bool(VLDatabase *)> &block)
{
    bool succeeded = false;
    try {
        const bool ran = VLDatabaseUtils::currentUserDatabaseQueue()->inDatabase(
            [&](VLDatabase *db) { succeeded = block(db); });
        if (!ran)
            qCWarning(lcBookmarkStoreAccess) << "the bookmark store could not be reached";
    } catch (const std::exception &error) {
        qCWarning(lcBookmarkStoreAccess) << "bookmark store failed:" << error.what();
        // Reset because the exception may come after the block has already answered true.
        succeeded = false;
    }
    return succeeded;
}

namespace {

// Shared by the direct and the background route, which differ only in the queue they pass;
// catching here keeps an exception from leaving the writer's job.
bool runInTransactionOn(
    const std::shared_ptr<VLDatabaseQueue> &queue, const std::function<bool(VLDatabase *)> &block)
{
    try {
        // The flag is the block's answer inverted: true lets the transaction commit, false undoes
        // all of its steps.
        return queue->inTransaction([&](VLDatabase *db, bool *rollback) { *rollback = !block(db); });
    } catch (const std::exception &error) {
        qCWarning(lcBookmarkStoreAccess) << "bookmark store failed:" << error.what();
        return false;
    }
}

} // namespace

bool runInTransaction(const std::function<bool(VLDatabase *)> &block)
{
    return runInTransactionOn(VLDatabaseUtils::currentUserDatabaseQueue(), block);
}

VLWorker &writes()
{
    // Never destroyed: a write may still be handed over while the process's statics go.
    static auto *const worker = new VLWorker(
        { QStringLiteral("bookmark writes"), VLWorker::Runner::OwnThread, VLWorker::AtQuit::Finish });
    return *worker;
}

void runInTransactionInBackground(
    std::function<bool(VLDatabase *)> block, std::function<void(bool)> done, QObject *context)
{
    // The user is read now; only the database is found (and opened) on the writer.
    const std::optional<qint64> user = VLAccountManager::sharedInstance()->currentUserID();
    // The user ID is captured by value, so a change of account while the block waits its turn does
    // not send the write to another user's database. The block is moved into the job and outlives
    // this call; it must not refer to the caller's locals.
    writes().postAndReply<bool>(
        [user, block = std::move(block)] {
            // A connection of the writer's own, used by no other thread: while it waits for another
            // program's lock (or the disk) the shared queue, which the screens read through, stays
            // free, and the write-ahead log lets those reads go on beside the write.
            const QString path = AppUtils::userPathWithUserID(user) + QLatin1Char('/') + VLUserDatabase;
            return runInTransactionOn(VLDatabaseQueue::databaseQueueWithDatabase(
                                          VLDatabaseManager::sharedInstance()->databaseWithPath(path)),
                block);
        },
        [done = std::move(done)](VLWorker::Result<bool> result) {
            // A result without a value counts as not stored, so the caller hears false instead of
            // nothing.
            if (done)
                done(result.value.value_or(false));
        },
        context);
}

void showStoreError(QWidget *owner)
{
    auto *alert = new VLAlertView(owner, VLLocalizedString(QStringLiteral("error")),
        VLLocalizedString(QStringLiteral("bookmark_store_error")),
        VLLocalizedString(QStringLiteral("cancel")));
    alert->show([](int) {});
}

// proceed may run before this returns or later from the alert's callback, so callers must not
// count on either. A link gives 0 entries and proceeds at once; a folder with 3 entries brings up
// the question with its title and "3".
void confirmDelete(QWidget *owner, const Bookmark &entry, const std::function<void()> &proceed)
{
    int entries = 0;
    if (entry.isFolder())
        run([&](VLDatabase *db) {
            entries = BookmarkDBUtils::numberOfItemsInFolderDb(qint32(entry.ID), db);
            return true;
        });
    if (entries == 0) {
        proceed();
        return;
    }
    // One entry has a message of its own that takes only the title; other counts fill in the title
    // and the number.
    auto *alert = new VLAlertView(owner, VLLocalizedString(QStringLiteral("bookmark_delete_folder_title")),
        entries == 1 ? VLStringWithFormat(
            VLLocalizedString(QStringLiteral("bookmark_delete_folder_message_one")), { entry.title })
                     : VLStringWithFormat(VLLocalizedString(QStringLiteral("bookmark_delete_folder_message")),
                         { entry.title, QString::number(entries) }),
        VLLocalizedString(QStringLiteral("cancel")), { VLLocalizedString(QStringLiteral("delete")) });
    alert->setObjectName(QStringLiteral("deleteFolderQuestion"));
    // The alert's answer may come after the owner is destroyed; the guard then reads null and
    // proceed, which may use the owner, is not called.
    QPointer<QWidget> guard(owner);
    alert->show([guard, proceed](int index) {
        // Index 1 is the delete button, the first one after cancel; another answer leaves the
        // folder as it is.
        if (index == 1 && guard)
            proceed();
    });
}

} // namespace VLBookmarkStoreAccess
