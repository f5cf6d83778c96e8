#include "app/Bookmark/VLBookmarkStoreAccess.h"

#include "core/Bookmark/Bookmark.h"
#include "core/Bookmark/BookmarkDBUtils.h"
#include "core/Databases/VLDatabaseUtils.h"
#include "core/Library/Database/VLDatabaseQueue.h"
#include "platform/VLAlertView.h"
#include "platform/VLLocalization.h"
#include "platform/VLStringFormat.h"

#include <QPointer>

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcBookmarkStoreAccess, "vl.bookmark.storeaccess")

namespace VLBookmarkStoreAccess {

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
        succeeded = false;
    }
    return succeeded;
}

bool runInTransaction(const std::function<bool(VLDatabase *)> &block)
{
    try {
        return VLDatabaseUtils::currentUserDatabaseQueue()->inTransaction(
            [&](VLDatabase *db, bool *rollback) { *rollback = !block(db); });
    } catch (const std::exception &error) {
        qCWarning(lcBookmarkStoreAccess) << "bookmark store failed:" << error.what();
        return false;
    }
}

void showStoreError(QWidget *owner)
{
    auto *alert = new VLAlertView(owner, VLLocalizedString(QStringLiteral("error")),
        VLLocalizedString(QStringLiteral("bookmark_store_error")),
        VLLocalizedString(QStringLiteral("cancel")));
    alert->show([](int) {});
}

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
    auto *alert = new VLAlertView(owner, VLLocalizedString(QStringLiteral("bookmark_delete_folder_title")),
        entries == 1 ? VLStringWithFormat(
            VLLocalizedString(QStringLiteral("bookmark_delete_folder_message_one")), { entry.title })
                     : VLStringWithFormat(VLLocalizedString(QStringLiteral("bookmark_delete_folder_message")),
                         { entry.title, QString::number(entries) }),
        VLLocalizedString(QStringLiteral("cancel")), { VLLocalizedString(QStringLiteral("delete")) });
    alert->setObjectName(QStringLiteral("deleteFolderQuestion"));
    QPointer<QWidget> guard(owner);
    alert->show([guard, proceed](int index) {
        if (index == 1 && guard)
            proceed();
    });
}

} // namespace VLBookmarkStoreAccess
