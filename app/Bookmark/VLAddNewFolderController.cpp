/*
 * Builds the new-folder form from the shared form's name field and folder button, and on save
 * hands one insert to the background writer; the base class then closes the form or shows the
 * error.
 */
#include "app/Bookmark/VLAddNewFolderController.h"

#include "core/Bookmark/BookmarkDBUtils.h"
#include "core/Library/Database/VLDatabase.h"
#include "platform/VLLocalization.h"

#include <QLineEdit>

VLAddNewFolderController::VLAddNewFolderController(
    qint32 parentID, const QString &parentTitle, QWidget *parent)
    : VLBookmarkFormController(VLLocalizedString(QStringLiteral("bookmark_newfolder_defaultname")), parent)
    , m_parentID(parentID)
{
    m_name = addTextField(QString(), QStringLiteral("bookmark_folder_name"));
    addFolderButton();
    setFolderButtonTitle(
        parentTitle.isNull() ? VLLocalizedString(QStringLiteral("fav_Favorites")) : parentTitle);
}

void VLAddNewFolderController::done()
{
    const QString name = m_name->text();
    if (!checkTheValueErrorString(name, QStringLiteral("left_side_bar_title_null_error")))
        return;
    Bookmark folder(name, QString());
    folder.type = 1;
    // A folder picked in the chooser wins over the parent given at construction; until one is
    // picked, m_bookmarkForPath is empty and m_parentID is used.
    const qint32 parentID = m_bookmarkForPath ? qint32(m_bookmarkForPath->ID) : m_parentID;
    // The block runs on the writer's thread, so it holds copies and touches neither the form nor
    // its fields.
    saveInBackground([folder, parentID](VLDatabase *db) {
        return BookmarkDBUtils::insertBookmarkInDBParentPositionDb(folder, parentID, 0, db)
            != VLDatabaseBuilderFailed;
    });
}
