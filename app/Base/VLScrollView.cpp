/*
 * Keeps an offset and a content size and turns them into the geometry of one child widget, placed
 * at the negated offset. Programs and the wheel both end in setContentOffsetWithDuration(), but
 * only the wheel clamps its target first. A new view or content size resizes the child and leaves
 * the offset alone.
 */
#include "app/Base/VLScrollView.h"

#include "platform/VLAnimation.h"

#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {
constexpr double kScrollAnimationSeconds = 0.2;
} // namespace

VLScrollView::VLScrollView(QWidget *parent)
    : QWidget(parent)
    , m_contentView(new QWidget(this))
{
    m_contentView->setGeometry(contentGeometry());
}

// A 320 wide view with 300 wide content at x offset 50 gives a widget 370 wide at -50, which still
// reaches the view's right edge.
QRect VLScrollView::contentGeometry() const
{
    // The content widget covers at least the view, so presses anywhere reach its children.
    const int w
        = std::max(int(std::ceil(m_contentSize.width())), width() + int(std::abs(m_contentOffset.x())));
    const int h
        = std::max(int(std::ceil(m_contentSize.height())), height() + int(std::abs(m_contentOffset.y())));
    return QRect(
        QPoint(int(std::lround(-m_contentOffset.x())), int(std::lround(-m_contentOffset.y()))), QSize(w, h));
}

void VLScrollView::setContentSize(const QSizeF &size)
{
    m_contentSize = size;
    m_contentView->resize(contentGeometry().size());
    emit contentOffsetChanged();
}

void VLScrollView::setContentOffsetAnimated(const QPointF &offset, bool animated)
{
    setContentOffsetWithDuration(offset, animated ? kScrollAnimationSeconds : 0);
}

void VLScrollView::setContentOffsetWithDuration(const QPointF &offset, double seconds)
{
    // Stored first, because contentGeometry() below computes the end position from it.
    m_contentOffset = offset;
    if (seconds > 0)
        VLAnimation::animateGeometry(m_contentView, contentGeometry(), seconds);
    else
        VLAnimation::animateGeometry(m_contentView, contentGeometry(), 0); // also stops a running one
    emit contentOffsetChanged();
}

QPointF VLScrollView::clampedOffset(const QPointF &offset) const
{
    // Content smaller than the view gives a negative difference; the floor of 0 keeps the bounds
    // of std::clamp in order.
    const qreal maxX = std::max<qreal>(0, m_contentSize.width() - width());
    const qreal maxY = std::max<qreal>(0, m_contentSize.height() - height());
    return QPointF(std::clamp<qreal>(offset.x(), 0, maxX), std::clamp<qreal>(offset.y(), 0, maxY));
}

void VLScrollView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_contentView->resize(contentGeometry().size());
    emit contentOffsetChanged();
}

void VLScrollView::wheelEvent(QWheelEvent *event)
{
    QPoint delta = event->pixelDelta();
    if (delta.isNull())
        delta = event->angleDelta() / 2; // 60 points a notch
    // A plain wheel scrolls the horizontal strip too: the larger component moves along x when
    // the content does not scroll vertically.
    qreal dx = delta.x();
    qreal dy = delta.y();
    if (m_contentSize.height() <= height() && std::abs(dy) > std::abs(dx)) {
        dx = dy;
        dy = 0;
    }
    const QPointF target = clampedOffset(m_contentOffset - QPointF(dx, dy));
    // At the edge nothing moves, so the event is left for the parent widget to use.
    if (target == m_contentOffset) {
        event->ignore();
        return;
    }
    setContentOffsetWithDuration(target, 0);
    event->accept();
    emit didScroll();
}
