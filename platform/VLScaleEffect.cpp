#include "platform/VLScaleEffect.h"

#include <QMoveEvent>
#include <QPainter>
#include <QWidget>

#include <algorithm>

VLScaleEffect::VLScaleEffect(const QPointF &origin, QWidget *widget)
    : QGraphicsEffect(widget)
    , m_origin(origin)
{
    widget->installEventFilter(this);
    widget->setGraphicsEffect(this);
}

bool VLScaleEffect::eventFilter(QObject *watched, QEvent *event)
{
    // A moving widget repaints only its own rectangle in its parent: the parts drawn beyond it at
    // the old and the new place are repainted here.
    auto *widget = qobject_cast<QWidget *>(watched);
    if (event->type() == QEvent::Move && widget && widget->parentWidget() && !qFuzzyCompare(m_scale, 1)) {
        const QRect drawn = boundingRectFor(widget->rect()).toAlignedRect();
        widget->parentWidget()->update(drawn.translated(static_cast<QMoveEvent *>(event)->oldPos()));
        widget->parentWidget()->update(drawn.translated(widget->pos()));
    }
    return QGraphicsEffect::eventFilter(watched, event);
}

void VLScaleEffect::setScale(qreal scale)
{
    if (qFuzzyCompare(scale, m_scale))
        return;
    update(); // the area drawn at the old scale, which a smaller one leaves
    m_scale = scale;
    updateBoundingRect();
    update();
}

QTransform VLScaleEffect::transform() const
{
    return QTransform::fromTranslate(m_origin.x(), m_origin.y())
        .scale(m_scale, m_scale)
        .translate(-m_origin.x(), -m_origin.y());
}

// Qt asks with rectangles of the widget in its own and in its parent's coordinates: the answer is
// the rectangle grown by as much as the scaled widget reaches beyond its own on each side.
QRectF VLScaleEffect::boundingRectFor(const QRectF &sourceRect) const
{
    const QRectF own = sourceBoundingRect();
    const QRectF scaled = transform().mapRect(own);
    return sourceRect.adjusted(std::min(0.0, scaled.left() - own.left()),
        std::min(0.0, scaled.top() - own.top()), std::max(0.0, scaled.right() - own.right()),
        std::max(0.0, scaled.bottom() - own.bottom()));
}

void VLScaleEffect::draw(QPainter *painter)
{
    if (qFuzzyCompare(m_scale, 1)) {
        drawSource(painter);
        return;
    }
    QPoint offset;
    const QPixmap pixmap = sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::NoPad);
    painter->save();
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->setTransform(transform(), true);
    painter->drawPixmap(offset, pixmap);
    painter->restore();
}
