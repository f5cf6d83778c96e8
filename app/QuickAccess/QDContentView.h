#pragma once

#include "app/QuickAccess/QDItemEditViewController.h"
#include "app/QuickAccess/QDItemView.h"

#include <QList>
#include <QPointer>
#include <QWidget>

class QDHistoryView;
class VLPopover;

// Notifications of the home page (posted with no object on the main thread; records under
// "vl:key:iteminfo").
extern const QString VLOpenQDURLNotification; // "vl:open_qd_url" {"qd_url": address}
extern const QString VLFinishAddNotification; // "vl:finish_add": a tile to add
extern const QString VLFinishDeleteNotification; // "vl:finish_delete": a tile to delete
extern const QString VLRefreshQDHistoryPageNotification; // "vl:refresh_qd_history_page"
class QPushButton;
class QToolButton;

// What the grid tells the home page on screen.
class ContentViewDelegate {
public:
    virtual ~ContentViewDelegate() = default;
    virtual void showGestrue(bool show) = 0; // whether mouse gestures may run over the page
    virtual void recordCurPageInfo(int page) = 0; // the page the grid settled on
};

// The home grid: one widget for the whole process, shared by every home page and moved into the
// one on screen. Page 0 is the history page, pages 1 and up hold the tiles (12 to a page, in the
// store's order) followed by the empty tile that adds one. A long press on a tile starts edit
// mode: delete badges, drag to swap (a drop within 80 points of another tile's slot centre), and
// a Done button. The grid keeps the stored itemTag values consecutive from 10012 in display order.
// Main thread only.
class QDContentView : public QWidget, public ItemViewDelegate, public EditViewControllerDelegate {
    Q_OBJECT
public:
    // The grid, made on first use. Made again should a parent have destroyed it.
    static QDContentView *instance();
    // The grid when it has been made; null otherwise (asking never makes it).
    static QDContentView *existing();

    // Geometry: slot frames and the page for a scroll offset.
    static constexpr int kFirstTag = 10012;
    static constexpr int kPerPage = 12;
    static QRect itemFrame(int tag, int pageWidth, int columns);
    static int pagesFor(int total) { return total / kPerPage + 2; }
    static int pageForOffset(double offset, double width);

    void setDelegate(ContentViewDelegate *delegate) { m_delegate = delegate; }
    ContentViewDelegate *delegate() const { return m_delegate; }
    // Shows the page (clamped to the last tile page) after a home page came on screen.
    void revertToLastStatus(int page);
    void setCurrentPage(int page);
    int curPageTag() const { return m_curPageTag; }
    int pageCount() const { return pagesFor(m_total); }
    int total() const { return m_total; }
    bool isEditing() const { return m_editMode; }
    QList<QDItemView *> tiles() const; // in slot order, the empty tile last
    void startEdit();
    void finishEdit();
    void reload(); // reads the tiles of the current user again
    void addItemView(const QDItemInfo &info);
    void deleteItemView(const QDItemInfo &info);
    QDHistoryView *historyView() const { return m_history; }

    void itemViewWillEdit(QDItemView *item) override;
    void itemViewTouchBegan(QDItemView *item) override;
    void itemViewTouchMoved(QDItemView *item) override;
    void itemViewTouchCancelled(QDItemView *item) override;
    void itemViewTouchEnded(QDItemView *item) override;

    // The tile editor in its popover beside the tile: for adding from the empty tile, for changing
    // a tile in edit mode. Null when closed.
    QDItemEditViewController *editor() const;
    void editViewControllerWillFinishEdit() override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    QDContentView();
    ~QDContentView() override;
    void layoutTiles();
    void placeContent();
    void rebuildIndicator();
    void endDrag(QDItemView *dragged, bool allowSwap);
    void showEditPopoverController(QDItemView *item);
    void dismissEditPopoverController();
    int columns() const { return width() > height() ? 4 : 3; }

    ContentViewDelegate *m_delegate = nullptr; // the home page on screen; it clears itself
    QWidget *m_content = nullptr; // all pages side by side, moved by the page offset
    QDHistoryView *m_history = nullptr;
    QList<QDItemView *> m_tiles; // by slot; the empty tile last
    QWidget *m_indicator = nullptr;
    QPushButton *m_doneButton = nullptr;
    int m_curPageTag = 1;
    int m_total = 0;
    bool m_editMode = false;
    QPointer<VLPopover> m_editPopover;
};
