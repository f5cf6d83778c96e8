#pragma once

#include <QFrame>
#include <QPointer>

class QPainterPath;

// A floating panel holding one content widget: suggestion lists, choosers and small forms. It is
// anchored either below a widget (plain frame) or beside a rectangle of a view, on the side that
// has room among the allowed ones, with a drawn arrow pointing at the rectangle. By default it
// never takes the keyboard focus, so typing goes on in the anchor field; a form inside it asks for
// the focus with setTakesFocus(). It stays until dismissed or until its anchor is hidden or
// destroyed. GUI thread.
class VLPopover : public QFrame {
    Q_OBJECT
public:
    // Where the arrow points, seen from the panel: up means the panel hangs below the rectangle,
    // down that it stands above it, left that it lies to its right, right that it lies to its left.
    enum ArrowDirection { ArrowUp = 1, ArrowDown = 2, ArrowLeft = 4, ArrowRight = 8, ArrowAny = 15 };
    // The arrow of a panel beside a rectangle: how far it stands out of the panel's body, half its
    // base, and the body's corner radius that the base keeps clear of.
    static constexpr int kArrowDepth = 12;
    static constexpr int kArrowHalfBase = 12;
    static constexpr int kCornerRadius = 8;

    explicit VLPopover(QWidget *content, QWidget *parent = nullptr);

    QWidget *contentWidget() const { return m_content; }
    void setPopoverContentSize(const QSize &size);

    // Shows the panel with its top edge at the anchor's bottom edge, centred on the anchor and
    // kept on the anchor's screen.
    void presentFromWidget(QWidget *anchor);
    // Shows the panel beside rect (in view's coordinates) with the first allowed arrow, in the order
    // up, down, left, right, whose side leaves room for the whole panel and its arrow inside view's
    // window, else on its screen; when no side has room, the allowed side with the most room on the
    // screen. The view is the anchor. Called again while shown, it places the panel anew (the rectangle moved
    // in a relayout); it also follows when the view or its window moves.
    void presentFromRect(const QRect &rect, QWidget *view, int allowedArrows);
    ArrowDirection arrowDirection() const { return m_arrow; }
    // The arrow's tip in global coordinates while presented from a rectangle, else a null point.
    QPoint arrowTipGlobal() const;
    // The panel's frame of the size beside rect (both in one coordinate system) inside area, and the
    // arrow it takes (0 for an empty allowed set, which places nothing). With an arrow depth the
    // frame is that much larger towards the rectangle, the arrow's room.
    static QRect placeBesideRect(const QRect &rect, const QSize &size, const QRect &area, int allowedArrows,
        ArrowDirection *arrow, int arrowDepth = 0);
    // The arrow's tip, in coordinates from frame's top-left corner: on the frame's edge that faces
    // rect, across from rect's centre as far as the body's corners leave room for the arrow's base.
    static QPoint arrowTip(const QRect &frame, const QRect &rect, ArrowDirection arrow);
    // Whether the panel takes the keyboard focus when shown (a form inside it). Set before showing.
    void setTakesFocus(bool takes);
    // The widget inside which a panel presented from a rectangle stays where it can, in place of
    // the view's window (a page's area, leaving the window's bars free). Set before showing.
    void setKeepWithin(QWidget *area) { m_keepWithin = area; }
    void dismiss();
    bool isPopoverVisible() const { return isVisible(); }

signals:
    void dismissed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    // The panel's size for a content of that size, with the margin and the current frame.
    QSize outerSize(const QSize &content) const;
    void watchAnchor(QWidget *anchor);
    void placeBesideAnchorRect();
    QPainterPath outline() const;

    QPointer<QWidget> m_content;
    QSize m_contentSize;
    ArrowDirection m_arrow = ArrowUp;
    QPointer<QWidget> m_anchor;
    QPointer<QWidget> m_keepWithin;
    QPointer<QWidget> m_anchorWindow;
    // Presented from a rectangle: the rectangle (in the anchor's coordinates), the allowed sides and
    // the arrow's tip in the panel.
    bool m_besideRect = false;
    QRect m_anchorRect;
    int m_allowedArrows = 0;
    QPoint m_tip;
};
