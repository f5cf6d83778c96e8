#pragma once

#include "app/Base/VLBrowserHost.h"
#include "core/Bookmark/BookmarkForList.h"

#include <QList>
#include <QUrl>
#include <QWidget>

class QLabel;
class QPushButton;
class QScrollArea;

extern const QString VLLeftMenuDismiss; // "vl4:left_menu_dismiss"

// The add-to panel of the address field's left button, made anew for every opening. It acts on
// the page shown in the browser's selected tab: add it to the favourites (into the root, or a
// folder picked from the indented list the folder part opens), add it to quick access, share it
// by mail, send it to a device. Each action posts "vl4:left_menu_dismiss" when done, so the panel
// serves one action. The page's facts (internal page, already a bookmark, already a tile) are read
// when the panel is built. On an internal ("vl://") page the four actions are off; the folder part
// still works. Nothing is written for a blank address; a blank title is stored as the address. The
// bookmark and the tile are checked and written off the main thread (VLBookmarkStoreAccess::writes()):
// the panel goes at once, and the notice over the browser says what was stored once the write is
// done.
// Main thread only.
class VLLeftTopMenuController : public QWidget {
    Q_OBJECT
public:
    explicit VLLeftTopMenuController(VLBrowserHost *browser, QWidget *parent = nullptr);

    void addFavorites();
    void quickAccess();
    void Share();
    void sendToDevise();
    // Opens the folder list when closed, closes it when open.
    void selectCatalog();
    // The node at that index of fanalArray() becomes the destination; the list closes.
    void selectFolder(int index);

    // The mail of the share action: subject the title, body the address.
    static QUrl shareLink(const QString &url, const QString &title);
    // A notice over the view for two seconds: the image (none when blank) and the text.
    static void showTipView(QWidget *view, const QString &imageName, const QString &tip);
    // The notice of an add ("sucessful", "already_exists", "add_to_failed") over the browser, with
    // its mark; showOutcomeOver() over a view (none when it is null).
    void showOutcome(const QString &tipKey);
    static void showOutcomeOver(QWidget *view, const QString &tipKey);

    // The new-item badge of the send-to-device row: shown until that row is first tapped.
    static bool ifShowDeviceNew();
    static void writeShowDeviceNew();

    const QList<BookmarkForList> &fanalArray() const { return m_fanalArray; }
    const Bookmark &choosedPath() const { return m_choosedPath; }
    bool isCatalogShown() const { return m_ifShowCatalog; }

    QPushButton *favoritesButton() const { return m_favoritesButton; }
    QPushButton *folderButton() const { return m_folderButton; }
    QPushButton *quickAccessButton() const { return m_quickAccessButton; }
    QPushButton *shareButton() const { return m_shareButton; }
    QPushButton *sendToDeviceButton() const { return m_sendButton; }
    QLabel *folderLabel() const { return m_labelRight; }
    QLabel *deviceBadge() const { return m_badge; }
    // The rows of the open folder list (null while closed).
    QWidget *folderList() const { return m_tempView; }
    // The names of the row icons, as chosen when the panel was built.
    QString favoritesIcon() const { return m_favoritesIcon; }
    QString quickAccessIcon() const { return m_quickAccessIcon; }

private:
    QPushButton *addRow(int y, const QString &icon, const QString &textKey, bool enabled);
    void getFolderData();
    QString currentUrl() const;
    QString currentTitle() const;
    void dismiss();
    void layoutRows();

    VLBrowserHostPointer m_browser;
    QScrollArea *m_scrollView = nullptr;
    QWidget *m_content = nullptr;
    QWidget *m_tempView = nullptr;
    QPushButton *m_favoritesButton = nullptr;
    QPushButton *m_folderButton = nullptr;
    QPushButton *m_quickAccessButton = nullptr;
    QPushButton *m_shareButton = nullptr;
    QPushButton *m_sendButton = nullptr;
    QLabel *m_labelRight = nullptr;
    QLabel *m_badge = nullptr;
    QList<QWidget *> m_lowerRows;
    QList<BookmarkForList> m_fanalArray;
    Bookmark m_choosedPath;
    bool m_ifShowCatalog = false;
    bool m_internalPage = false;
    QString m_favoritesIcon;
    QString m_quickAccessIcon;
};
