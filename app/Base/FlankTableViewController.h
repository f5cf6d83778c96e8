#pragma once

#include "platform/VLInterfaceOrientation.h"

#include <QItemSelection>
#include <QModelIndex>
#include <QPersistentModelIndex>
#include <QPoint>
#include <QPointer>
#include <QWidget>

#include <atomic>

class QAbstractItemView;

// A screen with a list whose rows reveal a row of actions when swiped: the row (its index
// widget) slides 130 points aside, right or left with the swipe, over the swipe view
// (flankView()) that a subclass builds and fills. A swipe on the revealed row, choosing a row
// (a click), scrolling by hand, or asking to scroll to the top slides it back; the animated hide
// bounces through 5 and 10 points on the side of the reveal before it rests at 0.
//
// At most one row is revealed. While an animation runs (0.2 s to reveal, three steps of 0.2 s
// to hide), swipes reveal nothing and hides are dropped. Swiping is off while isFav() is 2 or
// isSynFav() is set: then swipes do not even hide.
//
// Hooks for subclasses: tableInEdit() and tableInEdit(cell) at the very start of every
// reveal; tableOutEdit() and tableOutEdit(cell) at the end of an animated hide (a hide without
// animation sends neither; the subclass restores its own state then).
//
// A swipe is a press and release of the left button (or a finger) over the table that moved at
// least 30 points sideways, more sideways than up or down, within 0.8 s; it is taken from the
// row, so it neither clicks nor chooses it. The table and the swipe view are the subclass's to
// set; the controller keeps them. GUI thread.
class FlankTableViewController : public QWidget {
    Q_OBJECT
public:
    enum Direction : unsigned { DirectionRight = 1, DirectionLeft = 2 };
    static constexpr int kRevealOffset = 130;
    static constexpr double kStepSeconds = 0.2;

    explicit FlankTableViewController(QWidget *parent = nullptr);
    ~FlankTableViewController() override;

    // Sets the list up (the recognisers, the hide triggers). Called by the subclass once its
    // table is set.
    virtual void viewDidLoad();
    bool gestureRecognizersSupported() const { return true; }
    void setupGestureRecognizers();

    void swipeRight(const QPoint &viewportPoint) { swipeDirection(viewportPoint, DirectionRight); }
    void swipeLeft(const QPoint &viewportPoint) { swipeDirection(viewportPoint, DirectionLeft); }
    // A recognised swipe ending at that point of the table's viewport.
    void swipeDirection(const QPoint &viewportPoint, unsigned direction);

    void addSwipeViewToDirection(QWidget *cell, unsigned direction);
    void showSlideViewForCellDirection(QWidget *cell, unsigned direction)
    {
        addSwipeViewToDirection(cell, direction);
    }
    void removeFlankView(bool animated);

    // The table's answers: choosing a row hides (and the choice goes on); scrolling by hand
    // hides; scrolling to the top hides at once and is allowed.
    QModelIndex tableViewWillSelectRowAtIndexPath(QAbstractItemView *tableView, const QModelIndex &index);
    void scrollViewWillBeginDragging();
    bool scrollViewShouldScrollToTop();

    // Rotation: every orientation, and asked per orientation, not upside down and only when
    // canAutorotate() says so.
    bool shouldAutorotate() const { return true; }
    int supportedInterfaceOrientations() const;
    bool shouldAutorotateToInterfaceOrientation(VLInterfaceOrientation orientation) const;
    virtual bool canAutorotate() const { return false; }

    // Posts "vlcmd:autorotate" with the current orientation; runs when the screen is hidden.
    virtual void viewWillDisappear(bool animated);

    QAbstractItemView *tableView() const;
    void setTableView(QAbstractItemView *tableView);
    QWidget *flankView() const { return m_flankView; }
    void setFlankView(QWidget *flankView);
    QWidget *flankCell() const { return m_flankCell; }
    void setFlankCell(QWidget *cell) { m_flankCell = cell; }
    unsigned flankDirection() const { return m_flankDirection; }
    void setFlankDirection(unsigned direction) { m_flankDirection = direction; }
    bool animatingFlank() const { return m_animatingFlank; }
    void setAnimatingFlank(bool animating) { m_animatingFlank = animating; }
    int isFav() const { return m_isFav.load(); }
    void setIsFav(int isFav) { m_isFav.store(isFav); }
    bool isSynFav() const { return m_isSynFav.load(); }
    void setIsSynFav(bool isSynFav) { m_isSynFav.store(isSynFav); }

protected:
    virtual void tableInEdit() { }
    virtual void tableInEdit(QWidget * /*cell*/) { }
    virtual void tableOutEdit() { }
    virtual void tableOutEdit(QWidget * /*cell*/) { }

    bool eventFilter(QObject *watched, QEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void animationDidStopAddingSwipeView();
    void animationDidStopOne();
    void animationDidStopTwo();
    void animationDidStopThree();
    void moveCellTo(int x, double seconds, void (FlankTableViewController::*next)());
    // The row's widget at that point of the viewport, or null.
    QWidget *cellAt(const QPoint &viewportPoint) const;
    bool isInTable(QWidget *widget) const;

    QPointer<QAbstractItemView> m_tableView;
    QPointer<QWidget> m_flankView;
    QPointer<QWidget> m_flankCell;
    unsigned m_flankDirection = 0;
    bool m_animatingFlank = false;
    std::atomic<int> m_isFav { 0 };
    std::atomic<bool> m_isSynFav { false };

    bool m_tearingDown = false; // the rows' animations end while the controller goes
    bool m_tracking = false;
    QPersistentModelIndex m_currentAtPress;
    QItemSelection m_selectionAtPress;
    QPoint m_pressPoint; // viewport coordinates
    qint64 m_pressTime = 0; // the press event's timestamp (ms)
    bool m_filterInstalled = false;
};
