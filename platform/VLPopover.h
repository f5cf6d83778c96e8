#pragma once

#include <QFrame>
#include <QPointer>

// A floating panel holding one content widget: suggestion lists, choosers and small forms. It is
// anchored either below a widget (arrow up) or beside a rectangle of a view, on the side that has
// room among the allowed ones. By default it never takes the keyboard focus, so typing goes on in
// the anchor field; a form inside it asks for the focus with setTakesFocus(). It stays until
// dismissed or until its anchor is hidden or destroyed. GUI thread.
class VLPopover : public QFrame {
    Q_OBJECT
public:
    // Where the arrow points, seen from the panel: up means the panel hangs below the rectangle,
    // down that it stands above it, left that it lies to its right, right that it lies to its left.
    enum ArrowDirection { ArrowUp = 1, ArrowDown = 2, ArrowLeft = 4, ArrowRight = 8, ArrowAny = 15 };

    explicit VLPopover(QWidget *content, QWidget *parent = nullptr);

    QWidget *contentWidget() const { return m_content; }
    void setPopoverContentSize(const QSize &size);

    // Shows the panel with its top edge at the anchor's bottom edge, centred on the anchor and
    // kept on the anchor's screen.
    void presentFromWidget(QWidget *anchor);
    // Shows the panel beside rect (in view's coordinates) with the first allowed arrow, in the order
    // up, down, left, right, whose side leaves room for the whole panel on view's screen; when no
    // side has room, the allowed side with the most room. The view is the anchor.
    void presentFromRect(const QRect &rect, QWidget *view, int allowedArrows);
    ArrowDirection arrowDirection() const { return m_arrow; }
    // The panel's frame of the size beside rect (both in one coordinate system) inside area, and the
    // arrow it takes (0 for an empty allowed set, which places nothing).
    static QRect placeBesideRect(
        const QRect &rect, const QSize &size, const QRect &area, int allowedArrows, ArrowDirection *arrow);
    // Whether the panel takes the keyboard focus when shown (a form inside it). Set before showing.
    void setTakesFocus(bool takes);
    void dismiss();
    bool isPopoverVisible() const { return isVisible(); }

signals:
    void dismissed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void watchAnchor(QWidget *anchor);

    QPointer<QWidget> m_content;
    ArrowDirection m_arrow = ArrowUp;
    QPointer<QWidget> m_anchor;
};
