/*
 * Shows one content widget in a frameless tool window, either hanging below an anchor widget or
 * standing beside a rectangle with an arrow drawn towards it. Both ways of presenting first
 * register the anchor and its window, whose hide and move events then dismiss the panel or place
 * it again. One flag, m_besideRect, tells the two modes apart and decides margins, frame, mask and
 * painting. Beside a rectangle, the side is chosen first, then the arrow's tip, then the geometry,
 * and the outline drawn from these serves as both mask and painted shape.
 */
#include "platform/VLPopover.h"

#include "platform/VLKeyboardReturn.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>

VLPopover::VLPopover(QWidget *content, QWidget *parent)
    : QFrame(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus)
    , m_content(content)
{
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    setFrameShape(QFrame::StyledPanel);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(1, 1, 1, 1);
    // Adding the content to the layout makes it a child of the panel, which then deletes it with
    // itself.
    if (content)
        layout->addWidget(content);
}

void VLPopover::setPopoverContentSize(const QSize &size)
{
    // Kept for later presentations too. A panel standing beside a rectangle is placed again,
    // because a new size can change the side that fits and where the arrow points.
    m_contentSize = size;
    resize(outerSize(size));
    if (m_besideRect && isVisible())
        placeBesideAnchorRect();
}

QSize VLPopover::outerSize(const QSize &content) const
{
    // The one-point margin and, below an anchor, the panel's own frame: the content gets the size
    // it asked for, so a list sized for its rows needs no scroll bar.
    const int edge = 1 + frameWidth();
    // With a frame width of 1 the edge is 2, so a content of 200 by 100 gives a panel of 204 by
    // 104.
    return content + QSize(2 * edge, 2 * edge);
}

void VLPopover::presentFromWidget(QWidget *anchor)
{
    if (!anchor)
        return;
    watchAnchor(anchor);
    // Undoes what a presentation beside a rectangle left behind: its mask would cut the plain
    // panel and its margins hold room for an arrow. The frame shape comes back before outerSize(),
    // which reads the frame's width.
    if (m_besideRect) {
        m_besideRect = false;
        clearMask();
        setFrameShape(QFrame::StyledPanel);
        layout()->setContentsMargins(1, 1, 1, 1);
        if (m_contentSize.isValid())
            resize(outerSize(m_contentSize));
    }
    m_arrow = ArrowUp;
    QPoint topLeft = anchor->mapToGlobal(QPoint(anchor->width() / 2 - width() / 2, anchor->height()));
    if (const QScreen *screen = anchor->screen()) {
        const QRect area = screen->availableGeometry();
        // On a screen spanning 0 to 1919 a panel 300 wide starts at 1620 at most. The std::max
        // keeps the upper bound from falling below the lower one, which std::clamp forbids; a
        // panel wider than the screen starts at its left edge.
        topLeft.setX(std::clamp(topLeft.x(), area.left(), std::max(area.left(), area.right() - width() + 1)));
    }
    move(topLeft);
    show();
    raise();
}

void VLPopover::watchAnchor(QWidget *anchor)
{
    if (m_anchor != anchor) {
        if (m_anchor)
            m_anchor->removeEventFilter(this);
        m_anchor = anchor;
        anchor->installEventFilter(this);
        // The unique connection keeps an anchor that is watched again after another one from being
        // connected twice.
        connect(anchor, &QObject::destroyed, this, &VLPopover::dismiss, Qt::UniqueConnection);
    }
    QWidget *window = anchor->window();
    if (m_anchorWindow != window) {
        if (m_anchorWindow && m_anchorWindow != m_anchor)
            m_anchorWindow->removeEventFilter(this);
        m_anchorWindow = window;
        // An anchor that is itself a window has the filter already.
        if (window != anchor)
            window->installEventFilter(this);
    }
}

QRect VLPopover::placeBesideRect(const QRect &rect, const QSize &size, const QRect &area, int allowedArrows,
    ArrowDirection *arrow, int arrowDepth)
{
    const ArrowDirection order[] = { ArrowUp, ArrowDown, ArrowLeft, ArrowRight };
    // Room on each side of the rectangle, and the room the panel and its arrow need there.
    auto room = [&](ArrowDirection side) {
        // QRect's bottom() and right() are the last pixels inside, so each difference counts the
        // free pixels: a rectangle ending at 199 in an area ending at 999 leaves 800 below.
        switch (side) {
        case ArrowUp:
            return area.bottom() - rect.bottom();
        case ArrowDown:
            return rect.top() - area.top();
        case ArrowLeft:
            return area.right() - rect.right();
        default:
            return rect.left() - area.left();
        }
    };
    auto vertical = [](int side) { return side == ArrowUp || side == ArrowDown; };
    auto need
        = [&](ArrowDirection side) { return (vertical(side) ? size.height() : size.width()) + arrowDepth; };
    int chosen = 0;
    for (ArrowDirection side : order) {
        if ((allowedArrows & side) && room(side) >= need(side)) {
            chosen = side;
            break;
        }
    }
    // No side fits, so the one with the smallest shortfall wins, not the one with the most free
    // pixels: 100 free of 212 needed lacks 112, 250 free of 312 lacks only 62. On a tie the
    // earlier side in the order stays.
    if (!chosen) {
        int best = std::numeric_limits<int>::min();
        for (ArrowDirection side : order) {
            if ((allowedArrows & side) && room(side) - need(side) > best) {
                best = room(side) - need(side);
                chosen = side;
            }
        }
    }
    if (arrow)
        *arrow = ArrowDirection(chosen);
    if (!chosen)
        return QRect();
    // The arrow lengthens the panel only towards the rectangle: 200 by 100 with a depth of 12
    // becomes 200 by 112 above or below it.
    const QSize full = size + (vertical(chosen) ? QSize(0, arrowDepth) : QSize(arrowDepth, 0));
    QPoint topLeft;
    switch (chosen) {
    case ArrowUp:
        topLeft = QPoint(rect.center().x() - full.width() / 2, rect.bottom() + 1);
        break;
    case ArrowDown:
        // The panel's last row lies directly above the rectangle: with its top at 300 and a full
        // height of 112 the panel covers 188 to 299.
        topLeft = QPoint(rect.center().x() - full.width() / 2, rect.top() - full.height());
        break;
    case ArrowLeft:
        topLeft = QPoint(rect.right() + 1, rect.center().y() - full.height() / 2);
        break;
    default:
        topLeft = QPoint(rect.left() - full.width(), rect.center().y() - full.height() / 2);
        break;
    }
    // Slide along the side to stay inside the area where it can.
    if (vertical(chosen))
        topLeft.setX(
            std::clamp(topLeft.x(), area.left(), std::max(area.left(), area.right() - full.width() + 1)));
    else
        topLeft.setY(
            std::clamp(topLeft.y(), area.top(), std::max(area.top(), area.bottom() - full.height() + 1)));
    return QRect(topLeft, full);
}

QPoint VLPopover::arrowTip(const QRect &frame, const QRect &rect, ArrowDirection arrow)
{
    // Edges as lines between pixels: the tip touches the rectangle's edge.
    const int edge = kCornerRadius + kArrowHalfBase;
    auto along = [edge](int centre, int length) {
        // With an edge of 20, a side 200 long keeps the tip between 20 and 180. On a side shorter
        // than 40 both bounds meet at the middle, so a length of 30 gives 15 and the clamp stays
        // valid.
        return std::clamp(centre, std::min(edge, length / 2), std::max(length - edge, length / 2));
    };
    const QPoint centre = rect.center() - frame.topLeft();
    switch (arrow) {
    case ArrowUp:
        return QPoint(along(centre.x(), frame.width()), 0);
    case ArrowDown:
        return QPoint(along(centre.x(), frame.width()), frame.height());
    case ArrowLeft:
        return QPoint(0, along(centre.y(), frame.height()));
    case ArrowRight:
        return QPoint(frame.width(), along(centre.y(), frame.height()));
    default:
        return QPoint();
    }
}

void VLPopover::presentFromRect(const QRect &rect, QWidget *view, int allowedArrows)
{
    if (!view || !(allowedArrows & ArrowAny))
        return;
    watchAnchor(view);
    m_besideRect = true;
    m_anchorRect = rect;
    m_allowedArrows = allowedArrows;
    const bool shown = isVisible();
    placeBesideAnchorRect();
    // A panel already on screen is only moved, without being raised or activated again.
    if (shown)
        return;
    show();
    raise();
    if (!windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus)) {
        VLKeyboardReturn::install();
        activateWindow();
    }
}

void VLPopover::placeBesideAnchorRect()
{
    if (!m_anchor)
        return;
    // Mapped anew at each call, so the stored rectangle follows the view wherever it has moved.
    const QRect global(m_anchor->mapToGlobal(m_anchorRect.topLeft()), m_anchorRect.size());
    // The 2 is the one-pixel margin on both sides; no frame width is added, since this mode draws
    // without the QFrame's frame.
    const QSize body = (m_contentSize.isValid() ? m_contentSize : size() - QSize(2, 2)) + QSize(2, 2);
    // The panel stays inside the anchor's window where it can, as on a tablet's screen; where the
    // window is too small it may reach beyond it onto the rest of the screen.
    const QScreen *screen = m_anchor->screen();
    const QRect screenArea = screen ? screen->availableGeometry()
                                    : QRect(global.center() - QPoint(5000, 5000), QSize(10000, 10000));
    // Cut to the screen, so that a window partly off it offers no room there.
    const QRect windowArea = (m_keepWithin ? QRect(m_keepWithin->mapToGlobal(QPoint()), m_keepWithin->size())
                                           : m_anchor->window()->geometry())
                                 .intersected(screenArea);
    QRect frame = placeBesideRect(global, body, windowArea, m_allowedArrows, &m_arrow, kArrowDepth);
    // The second pass may pick another side, so it also replaces m_arrow; the tip is worked out
    // only afterwards.
    if (!windowArea.contains(frame))
        frame = placeBesideRect(global, body, screenArea, m_allowedArrows, &m_arrow, kArrowDepth);
    m_tip = arrowTip(frame, global, m_arrow);
    setFrameShape(QFrame::NoFrame);
    // The side with the arrow gets a margin of 13, which keeps the content out of the arrow's
    // strip.
    layout()->setContentsMargins(1 + (m_arrow == ArrowLeft ? kArrowDepth : 0),
        1 + (m_arrow == ArrowUp ? kArrowDepth : 0), 1 + (m_arrow == ArrowRight ? kArrowDepth : 0),
        1 + (m_arrow == ArrowDown ? kArrowDepth : 0));
    // Must precede the mask, because outline() measures the widget's current rectangle.
    setGeometry(frame);
    setMask(QRegion(outline().toFillPolygon().toPolygon(), Qt::WindingFill));
    update();
}

QPoint VLPopover::arrowTipGlobal() const
{
    return m_besideRect && isVisible() ? pos() + m_tip : QPoint();
}

// The body with rounded corners and the arrow standing out of it towards the anchor.
QPainterPath VLPopover::outline() const
{
    // As a QRectF the bottom and right edges lie at the full height and width, matching the edge
    // lines arrowTip() uses.
    QRectF body = rect();
    QPointF tip = m_tip;
    QPointF left, right; // the two ends of the arrow's base, on the body's edge
    switch (m_arrow) {
    case ArrowUp:
        body.setTop(kArrowDepth);
        left = QPointF(tip.x() - kArrowHalfBase, body.top());
        right = QPointF(tip.x() + kArrowHalfBase, body.top());
        break;
    case ArrowDown:
        body.setBottom(body.bottom() - kArrowDepth);
        left = QPointF(tip.x() - kArrowHalfBase, body.bottom());
        right = QPointF(tip.x() + kArrowHalfBase, body.bottom());
        break;
    case ArrowLeft:
        body.setLeft(kArrowDepth);
        left = QPointF(body.left(), tip.y() - kArrowHalfBase);
        right = QPointF(body.left(), tip.y() + kArrowHalfBase);
        break;
    default:
        body.setRight(body.right() - kArrowDepth);
        left = QPointF(body.right(), tip.y() - kArrowHalfBase);
        right = QPointF(body.right(), tip.y() + kArrowHalfBase);
        break;
    }
    QPainterPath path;
    path.addRoundedRect(body, kCornerRadius, kCornerRadius);
    QPainterPath arrow;
    arrow.moveTo(left);
    arrow.lineTo(tip);
    arrow.lineTo(right);
    arrow.closeSubpath();
    // United into one shape, so the pen draws no line across the arrow's base.
    return path.united(arrow);
}

void VLPopover::paintEvent(QPaintEvent *event)
{
    if (!m_besideRect) {
        QFrame::paintEvent(event);
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath path = outline();
    painter.fillPath(path, palette().window());
    painter.setPen(QPen(palette().color(QPalette::Mid), 1.5));
    painter.drawPath(path);
}

void VLPopover::setTakesFocus(bool takes)
{
    // Changing a window flag hides a widget that is showing, hence the need to call this before
    // presenting. Flag, attribute and focus policy change together so that they agree on whether
    // the panel may be activated.
    setWindowFlag(Qt::WindowDoesNotAcceptFocus, !takes);
    setAttribute(Qt::WA_ShowWithoutActivating, !takes);
    setFocusPolicy(takes ? Qt::StrongFocus : Qt::NoFocus);
}

void VLPopover::dismiss()
{
    // Keeps dismissed() to one signal per showing, even when the anchor's hiding and its
    // destruction both lead here.
    if (!isVisible())
        return;
    hide();
    emit dismissed();
}

bool VLPopover::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_anchor && event->type() == QEvent::Hide) {
        // Only a panel beside a rectangle follows moves; one hanging below a widget stays where it
        // was put.
        dismiss();
    } else if ((watched == m_anchor || watched == m_anchorWindow) && event->type() == QEvent::Move
        && m_besideRect && isVisible()) {
        placeBesideAnchorRect();
    }
    return QFrame::eventFilter(watched, event);
}
