#pragma once

#include "app/QuickAccess/QDItemEditViewController.h"
#include "app/QuickAccess/QDItemView.h"
#include "core/History/VLBrowsingHistory.h"

#include <QList>
#include <QPointer>
#include <QWidget>

class QDHistoryView;
class QPropertyAnimation;
class VLPopover;

class QMouseEvent;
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
// one on screen. Page 0 is the history page, pages 1 and up hold the tiles (12 to a page, fewer on
// a small one; in the store's order) followed by the empty tile that adds one. A long press on a
// tile starts edit mode: delete badges, drag to swap (a drop within 80 points of another tile's
// slot centre), and a Done button. The grid keeps the stored itemTag values consecutive from 10012
// in display order. Dragging the pages sideways (mouse, or touch through the mouse events Qt makes
// of it) turns them; so do the wheel and the page marks. Tiles glide to their new slots after a
// swap, an add or a delete: the stored order, the tiles' slots and home points change at once, only
// what is drawn follows. Main thread only.
class QDContentView : public QWidget, public ItemViewDelegate, public EditViewControllerDelegate {
    Q_OBJECT
    // The horizontal scroll position: page p shows at p times the grid's width.
    Q_PROPERTY(int contentOffset READ contentOffset WRITE setContentOffset)
public:
    // The grid, made on first use. Made again should a parent have destroyed it.
    static QDContentView *instance();
    // The grid when it has been made; null otherwise (asking never makes it).
    static QDContentView *existing();
    // Ends the grid with the application's life: deleted now when no page holds it, otherwise
    // with the page that does. A later start in the same process makes a fresh one for its user.
    static void releaseShared();

    // Geometry: slot frames and the page for a scroll offset. A page holds 12 tiles, 4 columns of 3
    // in landscape and 3 of 4 in portrait; a page too small for them holds as many columns and rows
    // as fit beside its margins and above the page marks (at least one of each), so that no tile is
    // cut. The columns are centred in the page.
    static constexpr int kFirstTag = 10012;
    static constexpr int kPerPage = 12;
    struct PageGrid {
        int columns;
        int rows;
        int perPage() const { return columns * rows; }
    };
    static PageGrid pageGridFor(const QSize &pageSize);
    static QRect itemFrame(int tag, int pageWidth, int columns, int perPage = kPerPage);
    static int pagesFor(int total, int perPage = kPerPage) { return total / perPage + 2; }
    static int pageForOffset(double offset, double width);
    // The page a sideways drag settles on: it began at startOffset and moved the content by
    // distance (positive to the right, towards the history page), the pointer moving at velocity
    // (points per second, same sign) when let go. A fling (at least kFlingVelocity) goes on to the
    // next page in its direction from where the content is; a slower drag settles on the nearest.
    static constexpr double kFlingVelocity = 400.0;
    static int pageAfterSwipe(
        double startOffset, double distance, double velocity, double width, int pageCount);

    void setDelegate(ContentViewDelegate *delegate) { m_delegate = delegate; }
    ContentViewDelegate *delegate() const { return m_delegate; }
    // Shows the page (clamped to the last tile page) after a home page came on screen.
    void revertToLastStatus(int page);
    // Turns to the page (the history page is out of reach in edit mode); the content slides there
    // while curPageTag() and the page marks tell the new page at once.
    void setCurrentPage(int page);
    int contentOffset() const;
    void setContentOffset(int offset);
    int curPageTag() const { return m_curPageTag; }
    int pageCount() const { return pagesFor(m_total, pageGrid().perPage()); }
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
    // a tile in edit mode. Null when closed. While it is open a dark cover lies over the grid with a
    // copy of the tile above it; a press on the cover closes the editor without saving. A new size
    // of the grid (the window turned or resized) places the same editor beside the tile's new slot.
    QDItemEditViewController *editor() const;
    VLPopover *editPopover() const;
    void editViewControllerWillFinishEdit() override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    // Presses on tiles and history rows can start a page drag: the application's events are
    // watched while the pages are on screen, and only then.
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QDContentView();
    ~QDContentView() override;
    // Puts every tile at its slot, gliding there in the given seconds (0: at once).
    void layoutTiles(double seconds = 0);
    void placeContent(bool animated);
    void rebuildIndicator();
    void updateIndicator(bool animated);
    void setHistoryAlpha(qreal alpha);
    void endDrag(QDItemView *dragged, bool allowSwap);
    void showEditPopoverController(QDItemView *item);
    void createOrChangeEditPopoverControllerBackground();
    void destoryEditPopoverControllerBackground();
    void dismissEditPopoverController();
    // The tile's slot (its 200 x 150 frame) in the grid's coordinates on the page shown.
    QRect slotOnScreen(const QDItemView *tile) const;
    bool badgesShown() const { return m_editMode && !m_cover; }
    PageGrid pageGrid() const { return pageGridFor(size()); }
    QRect slotFrame(int tag) const; // itemFrame() in this grid
    // Paging by dragging: a press on the pages is watched until it moves sideways far enough.
    bool isOnPages(const QWidget *widget) const;
    void panPressed(QWidget *receiver, const QMouseEvent *event);
    bool panMoved(const QMouseEvent *event);
    bool panBegins(const QMouseEvent *event); // whether the press moved far enough sideways
    bool panReleased(const QMouseEvent *event);
    void panTo(double globalX);

    ContentViewDelegate *m_delegate = nullptr; // the home page on screen; it clears itself
    QWidget *m_content = nullptr; // all pages side by side, moved by the page offset
    QDHistoryView *m_history = nullptr;
    QList<QDItemView *> m_tiles; // by slot; the empty tile last
    QWidget *m_indicator = nullptr;
    QPushButton *m_doneButton = nullptr;
    QWidget *m_cursor = nullptr; // under the mark of the page shown
    QPropertyAnimation *m_pageAnimation = nullptr;
    int m_curPageTag = 1;
    int m_total = 0;
    bool m_editMode = false;
    QPointer<QDItemView> m_dragged; // the tile a long press is dragging
    QPointer<VLPopover> m_editPopover;
    QPointer<QDItemView> m_curItemView; // the tile whose editor is open
    QWidget *m_cover = nullptr; // dims the grid while the editor is open
    QDItemView *m_coverTile = nullptr; // the copy of the tile above the cover

    struct Pan {
        bool tracking = false; // a press on the pages is being watched
        bool panning = false; // it moved sideways: the pages follow it
        bool pinned = false; // in edit mode it tried to reach the history page: page 1 stays
        QPointer<QWidget> receiver; // the widget the press went to
        QPointF pressPos; // global
        quint64 pressTime = 0;
        int startOffset = 0; // where the pages were when they began to follow the press
        QList<QPair<quint64, double>> samples; // recent (time in ms, global x)
    } m_pan;
    bool m_cancellingPress = false;
};
