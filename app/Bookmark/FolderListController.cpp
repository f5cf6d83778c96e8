/*
 * Reads the folders from the store, has BookmarkFolderTree turn them into a flat list with a level
 * per entry, and draws one widget row for each entry. Appearing starts the rebuild, which refills
 * m_fanalArray and the list widget together, so a row number addresses the same folder in both. A
 * click is reduced to that row number; selectRow() hands the record behind it to the delegate and
 * then pops the controller.
 */
#include "app/Bookmark/FolderListController.h"

#include "app/Base/VLBaseScreenSupport.h"
#include "app/Bookmark/FolderListDelegate.h"
#include "app/Bookmark/VLAddNewFolderController.h"
#include "app/Bookmark/VLBookmarkStoreAccess.h"
#include "core/Bookmark/BookmarkDBUtils.h"
#include "core/Bookmark/BookmarkFolderTree.h"
#include "core/UIUEStatistics/UIUEStatisticsUtils.h"
#include "core/Utils/NinePatchImage.h"
#include "platform/VLLocalization.h"
#include "platform/VLNavigationController.h"

#include <QLabel>
#include <QListWidget>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

FolderListController::FolderListController(QWidget *parent)
    : VLBaseViewController(parent)
{
    setWindowTitle(VLLocalizedString(QStringLiteral("fav_Favorites")));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_table = new QListWidget(this);
    m_table->setFrameShape(QFrame::NoFrame);
    // The rows take the panel's width: only a list longer than the panel scrolls, up and down.
    m_table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // With Adjust the items are laid out again when the view is resized, so the row widgets follow
    // a changed panel width.
    m_table->setResizeMode(QListView::Adjust);
    layout->addWidget(m_table);
    connect(m_table, &QListWidget::itemClicked, this,
        [this](QListWidgetItem *item) { selectRow(m_table->row(item)); });

    auto *add = new QPushButton(VLLocalizedString(QStringLiteral("bookmark_newfolder_defaultname")), this);
    add->setObjectName(QStringLiteral("addButton"));
    connect(add, &QPushButton::clicked, this, &FolderListController::addFolder);
    layout->addWidget(add);
}

void FolderListController::viewWillAppear(bool animated)
{
    VLBaseViewController::viewWillAppear(animated);
    getFolderData();
}

void FolderListController::getFolderData()
{
    QList<Bookmark> folders;
    // A failed read is only remembered here. The tree and the rows are still built, and the alert
    // comes last, over a finished list.
    const bool failed = !VLBookmarkStoreAccess::run([&](VLDatabase *db) {
        folders = BookmarkDBUtils::selectAllFolders(db);
        return true;
    });
    // Only a folder can be excluded: for a plain bookmark the value stays empty and the tree is
    // complete. A folder placed inside its own descendant would form a loop.
    std::optional<quint32> excluded;
    if (m_selectBookmark && m_selectBookmark->isFolder())
        excluded = m_selectBookmark->ID;
    m_fanalArray
        = BookmarkFolderTree::build(folders, VLLocalizedString(QStringLiteral("fav_Favorites")), excluded);

    m_table->clear();
    for (int i = 0; i < m_fanalArray.size(); ++i) {
        auto *item = new QListWidgetItem(m_table);
        // Only the height counts. A vertical list stretches its rows to the viewport, while a wide
        // hint could make the contents broader than the panel.
        item->setSizeHint(QSize(1, kRowHeight));
        // The row is made without a parent; the list takes ownership of it here and deletes it on
        // the next clear().
        m_table->setItemWidget(item, getViewForCell(i));
    }
    if (failed)
        VLBookmarkStoreAccess::showStoreError(this);
}

QWidget *FolderListController::getViewForCell(int index) const
{
    const BookmarkForList &node = m_fanalArray.at(index);
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    // Each level adds 10 to the left margin: the level 0 row starts at 10, a level 2 row at 30.
    layout->setContentsMargins(10 * node.level + 10, 0, 0, 0);
    layout->setSpacing(15);
    auto *icon = new QLabel(row);
    icon->setPixmap(QPixmap::fromImage(
        NinePatchImage::imageWithName(QStringLiteral("SideBar_Favorite_Icon_Folder")).image()));
    layout->addWidget(icon);
    auto *title = new QLabel(row);
    title->setObjectName(QStringLiteral("folderTitle"));
    title->setTextFormat(Qt::PlainText);
    title->setText(node.bookmarkForList.ID == 0 ? VLLocalizedString(QStringLiteral("fav_Favorites"))
                                                : node.bookmarkForList.title);
    layout->addWidget(title, 1);
    return row;
}

void FolderListController::selectRow(int row)
{
    if (row < 0 || row >= m_fanalArray.size())
        return;
    // Taken by value, so the record stays valid even if the delegate's work leads to
    // getFolderData() replacing the array.
    const Bookmark folder = m_fanalArray.at(row).bookmarkForList;
    // The delegate is told before the pop, while this controller is still on the stack.
    if (m_delegate)
        m_delegate->selectPathInfoBack(folder);
    dismissController();
}

void FolderListController::dismissController()
{
    if (VLNavigationController *nav = VLBaseScreenSupport::navigationControllerOf(this))
        nav->popViewController();
}

void FolderListController::addFolder()
{
    UIUEStatisticsUtils::uiueStatisticsWith(
        { QStringLiteral("ui"), QStringLiteral("fav_add"), QStringLiteral("address"), QStringLiteral("fav"),
            QStringLiteral("folder"), QStringLiteral("new"), QVariant(), -1, false });
    if (VLNavigationController *nav = VLBaseScreenSupport::navigationControllerOf(this))
        nav->pushViewController(new VLAddNewFolderController);
}
