#pragma once

#include "app/Base/FlankTableViewController.h"
#include "core/Bookmark/Bookmark.h"
#include "core/History/Day.h"
#include "core/History/HistoryRecord.h"

#include <QList>
#include <QString>

#include <optional>
#include <variant>

class InfoView;
class QListWidget;
class QTabBar;
class VLButton;

// The favourites-and-history panel of the browser's right side, one level of it: every level is
// an instance of this class, pushed on the panel's navigation stack (a VLNavigationController).
//
// The first level (isFrist) switches between favourites (the root folder) and history (the days
// with visits). A folder row pushes a level listing that folder, a day row a level listing that
// day's visits; a link or a visit asks for a new selected tab (openURLInNewTab). A bookmark row
// swiped open (a quick sideways drag of the mouse or a finger, or a right click) shows edit and delete; edit
// pushes the folder or bookmark form, delete removes the entry (a folder with all it holds) half a second
// after the tap, acting on the entry taken at the tap; a level that goes before then deletes
// nothing. The bar offers sync, and a new folder while a row is open on favourites, or clearing
// the whole history (after a confirmation) on history.
//
// A sync run answers with notifications, which only the level on screen hears: success, failure
// and no network show in the level's 2 s banner (success also reloads the favourites); a refused
// start for the guest asks for the sign-in or account screen (accountScreenRequested). Titles,
// addresses and folder names show as plain text. A store failure shows the store-error alert and
// the list as the store has it. GUI thread.
class VL4BookMarkViewController : public FlankTableViewController {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 55;
    static constexpr int kPanelWidth = 311;
    static constexpr int kDeleteDelayMilliseconds = 500;
    static constexpr int kSwipeButtonSize = 44;
    // The swipe view's buttons by tag: a row swiped right uncovers 1 and 2, left 3 and 4.
    enum SwipeButtonTag { EditLeftTag = 1, DeleteLeftTag = 2, DeleteRightTag = 3, EditRightTag = 4 };

    using Row = std::variant<Bookmark, Day, HistoryRecord>;

    // isFrist: the first level (favourites and history); title: a pushed level's title (the
    // folder's name or the day's text).
    explicit VL4BookMarkViewController(
        bool isFrist = true, const QString &title = QString(), QWidget *parent = nullptr);
    ~VL4BookMarkViewController() override;

    bool isFirstLevel() const { return m_isFirstLevel; }
    QString costomTitle() const { return m_costomTitle; }
    bool isBookmarkSelect() const { return m_isBookmarkSelect; }
    void setIsBookmarkSelect(bool bookmarks) { m_isBookmarkSelect = bookmarks; }
    qint32 parentID() const { return m_parentID; }
    void setParentID(qint32 id) { m_parentID = id; }
    QString parentTitle() const { return m_parentTitle; }
    void setParentTitle(const QString &title) { m_parentTitle = title; }
    // The folder or day whose row pushed this level; none on the first level.
    const std::optional<Bookmark> &selectedFolder() const { return m_selectFolder; }
    const std::optional<Day> &selectedDay() const { return m_selectDay; }
    void setSelectItem(const Bookmark &folder) { m_selectFolder = folder; }
    void setSelectItem(const Day &day) { m_selectDay = day; }

    const QList<Row> &rootItems() const { return m_rootItems; }
    QTabBar *svsSegControl() const { return m_segControl; } // null on pushed levels
    QListWidget *xTableView() const { return m_table; }
    VLButton *refreshBtnItem() const { return m_refresh; }
    VLButton *addFolderBtnItem() const { return m_addFolder; }
    VLButton *cleanBtnItem() const { return m_clean; }
    // The one of the three bar buttons shown now.
    VLButton *rightBarButton() const;
    InfoView *infoView() const { return m_infoView; }
    // The swipe view's button with that tag.
    VLButton *swipeButton(SwipeButtonTag tag) const;

    // Bar and swipe actions.
    void refreshFav();
    void addFolder();
    void clearHistory();
    void edit();
    void remove();
    void segmentedControlChangedValue(int index);
    // A tap on the row.
    void selectRow(int row);

    // Answers to a sync run.
    void synStart() { }
    void synSuccess();
    void synFail();
    void synUserError();
    void synNetworkError();
    void updateBookmarkMethod();

    void getBookmarkData();
    void getHistoryData();

    QString getTitleInRow(int row) const;
    QString getDescriptionInRow(int row) const;
    QString getImageInRow(int row) const;

    // Called when the level comes on screen: reloads and starts hearing sync answers.
    virtual void viewWillAppear(bool animated);
    void viewWillDisappear(bool animated) override;

signals:
    // A link or a visit was chosen: the browser opens it in a new tab and selects that tab.
    void openURLInNewTab(const QString &url);
    // The guest asked for a sync: the browser shows the sign-in screen (the account page for a
    // signed-in user), as a tap on the avatar does.
    void accountScreenRequested();

protected:
    void tableInEdit() override;
    void tableOutEdit() override;
    void showEvent(QShowEvent *event) override;

private:
    void buildBarButtons();
    void buildSwipeView();
    void showRightBarButton(VLButton *button);
    void reloadTable();
    QWidget *makeCell(int row) const;
    // The entry of the row swiped open, when it is a bookmark.
    std::optional<Bookmark> flankEntry() const;
    void deleteEntryLater(const Bookmark &entry);
    VL4BookMarkViewController *pushLevel(const QString &title);
    void observeSyncAnswers(bool observe);

    bool m_isFirstLevel = true;
    QString m_costomTitle;
    bool m_isBookmarkSelect = true;
    qint32 m_parentID = 0;
    QString m_parentTitle;
    std::optional<Bookmark> m_selectFolder;
    std::optional<Day> m_selectDay;
    QList<Row> m_rootItems;

    QTabBar *m_segControl = nullptr;
    QListWidget *m_table = nullptr;
    QWidget *m_barButtons = nullptr;
    VLButton *m_refresh = nullptr;
    VLButton *m_addFolder = nullptr;
    VLButton *m_clean = nullptr;
    InfoView *m_infoView = nullptr;
    bool m_observing = false;
};
