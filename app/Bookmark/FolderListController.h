#pragma once

#include "app/Base/VLBaseViewController.h"
#include "core/Bookmark/BookmarkForList.h"

#include <QList>

#include <optional>

class FolderListDelegate;
class QListWidget;

// The folder chooser of the bookmark forms: every folder of the current user as an indented tree
// (the root first), rebuilt each time the chooser is about to appear, so a folder made from its
// add button is listed on return. A tapped row goes to the delegate and the chooser goes back.
// The entry being edited, when it is a folder, is left out with everything below it. Folder names
// are shown as plain text. GUI thread.
class FolderListController : public VLBaseViewController {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 55;

    explicit FolderListController(QWidget *parent = nullptr);

    // Not owned: the form that pushed the chooser, which stays below it on the stack.
    void setDelegate(FolderListDelegate *delegate) { m_delegate = delegate; }
    void setSelectBookmark(const std::optional<Bookmark> &entry) { m_selectBookmark = entry; }

    const QList<BookmarkForList> &fanalArray() const { return m_fanalArray; }
    QListWidget *folderListTableView() const { return m_table; }

    void viewWillAppear(bool animated) override;

    // Rebuilds the tree from the store; a store error shows an alert and leaves the root only.
    void getFolderData();
    void selectRow(int row);
    // Back without a choice.
    void dismissController();
    // Opens the new-folder form (into the root) on this stack.
    void addFolder();

private:
    QWidget *getViewForCell(int index) const;

    QList<BookmarkForList> m_fanalArray;
    FolderListDelegate *m_delegate = nullptr;
    std::optional<Bookmark> m_selectBookmark;
    QListWidget *m_table = nullptr;
};
