#include "app/Bookmark/VLEditFolderController.h"

#include "core/Bookmark/BookmarkDBUtils.h"
#include "platform/VLLocalization.h"

#include <QLineEdit>

VLEditFolderController::VLEditFolderController(const Bookmark &folder, QWidget *parent)
    : VLBookmarkFormController(
        VLLocalizedString(QStringLiteral("bookmark_editview_title_edit_folder")), parent)
    , m_bookmark(folder)
{
    m_name = addTextField(folder.title, QStringLiteral("bookmark_folder_name"));
    addFolderButton();
    // This fallback is shown literally, as it always has been.
    loadParentFolder(folder, QStringLiteral("Favorites"));
}

void VLEditFolderController::done()
{
    const QString name = m_name->text();
    if (!checkTheValueErrorString(name, QStringLiteral("left_side_bar_title_null_error")))
        return;
    const qint32 folderId = qint32(m_bookmarkForPath ? m_bookmarkForPath->ID : m_bookmark.parentID);
    // A null address leaves the folder's stored address as it is.
    saveInBackground([id = qint32(m_bookmark.ID), name, folderId](VLDatabase *db) {
        return BookmarkDBUtils::updateBookmarkNewTitleNewURLMoveToDb(id, name, QString(), folderId, db);
    });
}
