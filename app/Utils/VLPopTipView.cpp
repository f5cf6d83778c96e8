/*
 * Shows a message, a custom view or both in a rounded bubble with a pointer, laid over a container
 * view. showClippedTipAtPointInView() does the whole layout: it measures the content, picks the
 * side, keeps bubble and pointer within bounds and sets the geometry. Painting and contentFrame()
 * then work from the stored bubble size, direction and target point, so message, font and custom
 * view should be set before showing. A dismissed tip deletes itself and cannot be shown again.
 */
#include "app/Utils/VLPopTipView.h"

#include "platform/VLAnimation.h"

#include <QApplication>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace {

// Shared by all tips; a change applies to dismissals that start later.
int g_dismissDurationMs = 300;
// Room below the bubble and pointer for the shadow.
constexpr int kShadowRoom = 10;
// Text is measured this tall at most: in practice no limit.
constexpr int kUnboundedHeight = 100000;

} // namespace

VLPopTipView::VLPopTipView(QWidget *parent)
    : QWidget(parent)
    , m_textFont(systemFont(14, true))
{
    setAttribute(Qt::WA_TranslucentBackground);
    setObjectName(QStringLiteral("VLPopTipView"));
}

// Repaints without measuring again: on a tip already shown the new text is wrapped into the old
// bubble.
void VLPopTipView::setMessage(const QString &message)
{
    m_message = message;
    update();
}

void VLPopTipView::setCustomView(QWidget *view)
{
    // Setting the same view again must do nothing, or the delete below would destroy the view
    // being set.
    if (m_customView == view)
        return;
    delete m_customView;
    m_customView = view;
    // The tip becomes the parent and so owns the view; replacing it, or passing null, deletes the
    // old one at once.
    if (view)
        view->setParent(this);
}

void VLPopTipView::setUserInteractionEnabled(bool enabled)
{
    setAttribute(Qt::WA_TransparentForMouseEvents, !enabled);
}

QFont VLPopTipView::systemFont(int pixels, bool bold)
{
    QFont font = QApplication::font();
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

int VLPopTipView::dismissDurationMs()
{
    return g_dismissDurationMs;
}

void VLPopTipView::setDismissDurationMs(int ms)
{
    g_dismissDurationMs = ms;
}

// Expects m_targetPoint in the tip's own coordinates, which holds once
// showClippedTipAtPointInView() has replaced the caller's point. For PointDown the bubble's top
// comes out at 8, for PointUp at the pointer's size.
QRect VLPopTipView::bubbleFrame() const
{
    const int y = m_pointDirection == PointUp ? m_targetPoint.y() + m_pointerSize
                                              : m_targetPoint.y() - m_pointerSize - m_bubbleSize.height();
    return QRect(QPoint(m_sidePadding, y), m_bubbleSize);
}

// The inset on each side undoes the 2 * r added to the content size, so the frame is as large as
// the measured content.
QRect VLPopTipView::contentFrame() const
{
    return bubbleFrame().adjusted(m_cornerRadius, m_cornerRadius, -m_cornerRadius, -m_cornerRadius);
}

void VLPopTipView::showClippedTipAtPointInView(const QPoint &point, QWidget *view)
{
    if (!view)
        return;
    setParent(view);
    m_targetPoint = point;

    const int r = m_cornerRadius;
    const int s = m_sidePadding;
    const int p = m_pointerSize;
    QSize content(0, 0);
    if (!m_message.isEmpty())
        content = QFontMetrics(m_textFont)
                      .boundingRect(
                          QRect(0, 0, view->width() - 2 * r, kUnboundedHeight), Qt::TextWordWrap, m_message)
                      .size();
    if (m_customView) {
        // Widths add up and the larger height counts: text of 120 x 20 and a view of 40 x 30 give
        // 160 x 30, and with a radius of 10 a bubble of 180 x 50.
        content.setWidth(content.width() + m_customView->width());
        content.setHeight(qMax(content.height(), m_customView->height()));
    }
    m_bubbleSize = content + QSize(2 * r, 2 * r);
    const int bubbleWidth = m_bubbleSize.width();

    // Above the container the bubble opens downwards from its top edge, below it upwards from its
    // bottom edge; inside it towards the larger half.
    const int top = view->y();
    const int height = view->height();
    int y0 = point.y();
    if (point.y() < top) {
        m_pointDirection = PointUp;
        y0 = 0;
    } else if (point.y() > top + height) {
        m_pointDirection = PointDown;
        y0 = height;
    } else {
        // PointDown puts the tip above the target, PointUp below it. In a container at the top of
        // its parent, 600 high, a point at 400 gives PointDown, since 400 >= 200; the exact middle
        // does too.
        m_pointDirection = point.y() >= height - point.y() ? PointDown : PointUp;
    }

    // Centred on the point, then pushed in from the left and the right edge. With a width of 320,
    // padding 2, a bubble of 100 and a point at 300, x starts at 250 and becomes 218, so the
    // bubble ends at 318.
    int x = qMax(s, point.x() - int(std::lround(bubbleWidth / 2.0)));
    if (view->width() < s + bubbleWidth + x)
        x = view->width() - bubbleWidth - s;
    const int tipHeight = p + m_bubbleSize.height() + kShadowRoom;

    // The pointer stays clear of the rounded corners.
    int pointerX = point.x();
    // Continuing with that bubble, a radius of 10 and a pointer of 12: 312 lies beyond 308, so the
    // pointer moves from 300 to 296. Taking off x makes it relative to the bubble's left edge, 78.
    if (pointerX - p < x + r)
        pointerX = x + r + p;
    if (p + pointerX > bubbleWidth + x - r)
        pointerX = bubbleWidth + x - r - p;
    pointerX -= x;

    int y = 0;
    // The target point changes here from the container's coordinates to the tip's own. Pointing
    // down, the widget ends at y0 with the pointer's end 2 above that; pointing up, it starts
    // m_topMargin below y0.
    if (m_pointDirection == PointDown) {
        m_targetPoint = QPoint(pointerX, tipHeight - 2);
        y = y0 - tipHeight;
    } else {
        m_targetPoint = QPoint(pointerX, 0);
        y = y0 + m_topMargin;
    }
    setGeometry(x - s, y, bubbleWidth + 2 * s, tipHeight);
    if (m_customView)
        m_customView->move(contentFrame().topLeft());
    // Needed even for a tip that was visible before, because setParent() hides a widget when it
    // moves to another parent.
    show();
    raise();
    update();
}

void VLPopTipView::dismissAnimated(bool animated)
{
    // The flag is not reset, so a second call during the fade starts no second animation.
    if (m_dismissing)
        return;
    m_dismissing = true;
    if (!animated) {
        hide();
        // Deferred because the call may come from the tip's own mouse handler, which is still
        // running.
        deleteLater();
        return;
    }
    const double seconds = g_dismissDurationMs / 1000.0;
    VLAnimation::animateOpacity(this, 0.0, seconds);
    // The container may delete the tip before the animation ends; the guarded pointer is null by
    // then.
    QPointer<VLPopTipView> self(this);
    VLAnimation::animateGeometry(this, geometry().translated(0, 10), seconds, [self](bool) {
        if (self)
            self->deleteLater();
    });
}

void VLPopTipView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    drawPointerBubble(painter);
}

void VLPopTipView::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_disableTapToDismiss || event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    dismissAnimated(true);
    // Told after the dismissal has begun; the tip still exists during this call, as its deletion
    // is deferred.
    if (m_delegate)
        m_delegate->popTipViewWasDismissedByUser(this);
}

void VLPopTipView::drawPointerBubble(QPainter &painter) const
{
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bubble = bubbleFrame();
    const qreal r = m_cornerRadius;
    const qreal p = m_pointerSize;
    const QPointF target = m_targetPoint;
    // Arcs round the bubble's corners, the pointer's base on the edge that faces the target.
    QPainterPath path(target);
    // Both branches run clockwise from the pointer's end. Qt counts angles counterclockwise from
    // three o'clock, so 270 with a sweep of -90 goes from the bottom of a corner to its left side.
    // arcTo() first draws a straight line to the arc's start, which makes the bubble's edges.
    if (m_pointDirection == PointDown) {
        path.lineTo(target.x() - p, target.y() - p);
        path.lineTo(bubble.left() + r, bubble.bottom());
        path.arcTo(QRectF(bubble.left(), bubble.bottom() - 2 * r, 2 * r, 2 * r), 270, -90);
        path.arcTo(QRectF(bubble.left(), bubble.top(), 2 * r, 2 * r), 180, -90);
        path.arcTo(QRectF(bubble.right() - 2 * r, bubble.top(), 2 * r, 2 * r), 90, -90);
        path.arcTo(QRectF(bubble.right() - 2 * r, bubble.bottom() - 2 * r, 2 * r, 2 * r), 0, -90);
        path.lineTo(target.x() + p, target.y() - p);
    } else {
        path.lineTo(target.x() + p, target.y() + p);
        path.lineTo(bubble.right() - r, bubble.top());
        path.arcTo(QRectF(bubble.right() - 2 * r, bubble.top(), 2 * r, 2 * r), 90, -90);
        path.arcTo(QRectF(bubble.right() - 2 * r, bubble.bottom() - 2 * r, 2 * r, 2 * r), 0, -90);
        path.arcTo(QRectF(bubble.left(), bubble.bottom() - 2 * r, 2 * r, 2 * r), 270, -90);
        path.arcTo(QRectF(bubble.left(), bubble.top(), 2 * r, 2 * r), 180, -90);
        path.lineTo(target.x() - p, target.y() + p);
    }
    path.closeSubpath();

    QColor fill = m_backgroundColor;
    fill.setAlphaF(float(m_fillAlpha));
    // A fully transparent fill skips the shadow as well, while the message is still drawn.
    if (fill.alpha() > 0) {
        // A soft shadow 3 points below: widening strokes of faint black stand in for a blur of 5.
        const QPainterPath shadow = path.translated(0, 3);
        painter.setBrush(Qt::NoBrush);
        // The strokes are 10, 8, 6, 4 and 2 wide and lie over each other, so the shadow is darkest
        // along the outline and fades outwards.
        for (int spread = 5; spread >= 1; --spread) {
            painter.setPen(QPen(QColor(0, 0, 0, int(14 * m_fillAlpha)), 2 * spread));
            painter.drawPath(shadow);
        }
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        // Painted after the shadow, so that the bubble covers the strokes' inner part.
        painter.drawPath(path);
    }
    if (!m_message.isEmpty()) {
        painter.setPen(m_textColor);
        painter.setFont(m_textFont);
        // The same font and word wrap as in the measuring, so the lines break as they were
        // measured.
        painter.drawText(contentFrame(), int(m_textAlignment) | Qt::TextWordWrap, m_message);
    }
}
