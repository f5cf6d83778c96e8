#include "platform/VLScaleEffect.h"

#include <QPainter>

VLScaleEffect::VLScaleEffect(const QPointF &origin, QObject *parent)
    : QGraphicsEffect(parent)
    , m_origin(origin)
{ }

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

QRectF VLScaleEffect::boundingRectFor(const QRectF &sourceRect) const
{
    return transform().mapRect(sourceRect).united(sourceRect);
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
