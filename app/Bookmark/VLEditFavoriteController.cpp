#include "app/Bookmark/VLEditFavoriteController.h"

#include "core/Bookmark/BookmarkDBUtils.h"
#include "platform/VLLocalization.h"

#include <QLineEdit>

VLEditFavoriteController::VLEditFavoriteController(const Bookmark &bookmark, QWidget *parent)
    : VLBookmarkFormController(
        VLLocalizedString(QStringLiteral("bookmark_editview_title_edit_bookmark")), parent)
    , m_bookmark(bookmark)
{
    m_title = addTextField(bookmark.title, QStringLiteral("bookmark_editview_textfield_placeholder_title"));
    m_url = addTextField(bookmark.URL, QStringLiteral("cloud_push_type_link"));
    addFolderButton();
    loadParentFolder(bookmark, VLLocalizedString(QStringLiteral("vl4_leftmenu_favorites")));
}

void VLEditFavoriteController::done()
{
    const QString title = m_title->text();
    const QString url = m_url->text();
    if (!checkTheValueErrorString(title, QStringLiteral("left_side_bar_title_null_error"))
        || !checkTheValueErrorString(url, QStringLiteral("left_side_bar_url_null_error")))
        return;
    if (url != m_bookmark.URL) {
        bool free = false;
        if (!runInStore([&](VLDatabase *db) {
                free = BookmarkDBUtils::canAddURLDb(url, db);
                return true;
            }))
            return;
        if (!free) {
            showAlert(QString(), VLLocalizedString(QStringLiteral("left_side_bar_fav_exist_error")));
            return;
        }
    }
    const qint32 folderId = qint32(m_bookmarkForPath ? m_bookmarkForPath->ID : m_bookmark.parentID);
    if (runInStore([&](VLDatabase *db) {
            return BookmarkDBUtils::updateBookmarkNewTitleNewURLMoveToDb(
                qint32(m_bookmark.ID), title, url, folderId, db);
        }))
        finishSave();
}
