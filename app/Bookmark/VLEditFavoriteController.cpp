/*
 * Edits an existing bookmark from a copy of its record. The constructor fills the form; done()
 * reads the fields back, stops at the first one that fails its check, and hands the write to a
 * background job whose second callback tells the user why a save was refused.
 */
#include "app/Bookmark/VLEditFavoriteController.h"

#include "core/Bookmark/BookmarkDBUtils.h"
#include "platform/VLLocalization.h"

#include <QLineEdit>

#include <memory>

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
    // With m_bookmarkForPath unset, the stored parent ID is written back and the bookmark stays in
    // its folder.
    const qint32 folderId = qint32(m_bookmarkForPath ? m_bookmarkForPath->ID : m_bookmark.parentID);
    // A changed address another bookmark has is refused; the check and the write are one
    // transaction, so no bookmark with that address comes between them.
    const bool addressChanged = url != m_bookmark.URL;
    // Shared ownership keeps the flag alive for both callbacks after done() has returned.
    auto taken = std::make_shared<bool>(false);
    // The job works on copies and does not capture this, so it touches no widget from the
    // background.
    saveInBackground(
        [id = qint32(m_bookmark.ID), title, url, folderId, addressChanged, taken](VLDatabase *db) {
            if (addressChanged && !BookmarkDBUtils::canAddURLDb(url, db)) {
                *taken = true;
                return false;
            }
            return BookmarkDBUtils::updateBookmarkNewTitleNewURLMoveToDb(id, title, url, folderId, db);
        },
        [this, taken] {
            if (*taken)
                showAlert(QString(), VLLocalizedString(QStringLiteral("left_side_bar_fav_exist_error")));
            // Other failures return false here, without an alert from this block.
            return *taken;
        });
}
