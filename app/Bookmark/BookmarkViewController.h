#pragma once

#include "app/Base/VLBaseViewController.h"
#include "core/Bookmark/Bookmark.h"

#include <QList>

#include <functional>

class BookmarkEditControllerViewController;
class QLabel;
class QListWidget;
class QPushButton;

// The popover's list of one bookmark folder: links open in a new tab, folders in a pushed list. In
// editing mode a tap edits the entry and the toolbar adds links and folders, all through the
// popover editor; a delete removes the entry with everything below it. The top level also has a
// sync button and a header with the time of the last sync. Reloads each time it comes on screen.
// GUI thread; the store is the current user's database.
class BookmarkViewController : public VLBaseViewController {
    Q_OBJECT
public:
    explicit BookmarkViewController(quint32 parentID, QWidget *parent = nullptr);
    ~BookmarkViewController() override;

    quint32 parentID() const { return m_parentID; }
    const QList<Bookmark> &bookmarkList() const { return m_bookmarkList; }
    // The two lines a row shows: the title, then the address or the folder's number of entries.
    QStringList rowTexts(int row) const;
    QListWidget *listView() const { return m_list; }
    QPushButton *syncButton() const { return m_syncButton; } // null below the top level
    QPushButton *editButton() const { return m_editButton; }
    QWidget *toolbar() const { return m_toolbar; }
    QLabel *syncInfoView() const { return m_syncInfo; }
    bool isSynchronizating() const { return m_synchronizating; }
    bool isEditing() const { return m_editing; }

    // Seconds since 1970 of the current user's last bookmark sync, 0 for never; 0 until set.
    void setLastSyncTimestampSource(std::function<qint64()> source);

    void reloadData();
    void setEditing(bool editing);
    void selectRow(int row);
    bool canEditRow() const { return !m_synchronizating; }
    // Deletes the entry (a folder with everything below it) in one transaction.
    void deleteRow(int row);
    void addNewBookmark();
    void addNewFolder();
    void synchronizeBookmark();
    void updateSyncInfoView();

    void viewWillAppear(bool animated) override;

signals:
    void openURLInNewTab(const QString &url);
    // The guest asked for a sync: the browser shows the sign-in screen.
    void accountScreenRequested();

private:
    void pushEditor(const Bookmark &record, int option, const char *titleKey);
    void pushList(BookmarkViewController *list, const QString &title);
    void synchronizationDidStart();
    void synchronizationDidFinish();
    void synchronizationDidFail();

    const quint32 m_parentID;
    QList<Bookmark> m_bookmarkList;
    QList<int> m_childCounts;
    bool m_synchronizating = false;
    bool m_editing = false;
    std::function<qint64()> m_lastSyncTimestamp;
    QListWidget *m_list = nullptr;
    QLabel *m_syncInfo = nullptr;
    QPushButton *m_syncButton = nullptr;
    QPushButton *m_editButton = nullptr;
    QWidget *m_toolbar = nullptr;
};
