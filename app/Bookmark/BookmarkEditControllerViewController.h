#pragma once

#include "app/Base/VLBaseViewController.h"
#include "core/Bookmark/Bookmark.h"

#include <QList>

#include <optional>

class FolderViewCell;
class QAbstractButton;
class QLineEdit;
class QListWidget;
class QPushButton;
class VLDatabase;

// A form in a popover for adding or editing one bookmark or folder: the title, the address (links
// only) and a folder section that shows the chosen parent and unfolds, on its first tap, into the
// whole folder tree. While unfolded, the add-folder button creates a folder under the chosen one
// with a suggested name, which is stored before any further action. Nothing but a created folder
// is written before saveBookmark(); every refusal or failure is an alert and leaves the form as it
// is. GUI thread; the store is the current user's database.
class BookmarkEditControllerViewController : public VLBaseViewController {
    Q_OBJECT
public:
    enum Option { Add = 0, AddWithFixedAddress = 1, Edit = 2 };
    static constexpr quint32 NoRow = 0x7FFFFFFF;

    // record: a new record (type and parent set; a new folder's ID NoRow) or a copy of the edited
    // one. option: an Option; any value other than 0 and 1 edits.
    BookmarkEditControllerViewController(const Bookmark &record, int option, QWidget *parent = nullptr);

    // The presenter's Save button, shown at the right of the navigation bar and enabled exactly
    // while every present field holds more than white space.
    void setDoneButton(QAbstractButton *button);
    QAbstractButton *doneButton() const { return m_doneButton; }

    // The record to save: title and address as typed, parent the chosen folder.
    Bookmark bookmark() const;
    // True when the entry was stored.
    bool saveBookmark();
    // Stores the folder being named, if any; true when there is none or it was stored.
    bool saveNewFolder();
    void addFolderBtnDidClick();
    void checkBarButtonState();
    void selectRow(int section, int row);

    const QList<Bookmark> &folders() const { return m_folders; }
    bool expandedFolders() const { return m_expandedFolders; }
    quint32 selectedCellIndex() const { return m_selectedCellIndex; }
    quint32 editCellIndex() const { return m_editCellIndex; }
    QLineEdit *titleField() const { return m_titleField; }
    QLineEdit *urlField() const { return m_urlField; } // null for a folder
    QListWidget *folderList() const { return m_folderList; }
    QPushButton *addFolderButton() const { return m_addFolder; }
    FolderViewCell *folderCell(int row) const;

    // Whether the record lies below the folder, walking up through the listed folders. The root
    // never matches; a loop in the parents ends the walk.
    bool bookmarkIsDescendantOfFolder(const Bookmark &record, const Bookmark &folder) const;

    static Bookmark rootFolder();
    // A name for a new folder in the folder: the prefix (the localised default name when blank)
    // when no child's title begins with it, else the first "<default> (n)" no child has.
    static QString suggestionNewFolderNameInFolderDb(quint32 folderId, VLDatabase *db);
    static QString suggestionNewFolderNameInFolderTitlePrefixDb(
        quint32 folderId, const QString &prefix, VLDatabase *db);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void loadStartFolder();
    // Appends the folder's subtree in pre-order, store order, each child's depth one more than its
    // parent's; a folder met twice is skipped.
    void loadSubFoldersOfDb(const Bookmark &folder, VLDatabase *db);
    std::optional<Bookmark> findBookmarkWithID(quint32 id) const;
    void setExpandedFolders(bool expanded);
    void rebuildFolderRows();
    void configureFolderRow(int row);
    void showAlert(const QString &message);

    Bookmark m_bookmarkItem;
    const int m_option;
    QList<Bookmark> m_folders;
    bool m_expandedFolders = false;
    quint32 m_editCellIndex = NoRow;
    quint32 m_selectedCellIndex = 0;
    QAbstractButton *m_doneButton = nullptr;
    QLineEdit *m_titleField = nullptr;
    QLineEdit *m_urlField = nullptr;
    QListWidget *m_folderList = nullptr;
    QPushButton *m_addFolder = nullptr;
};
