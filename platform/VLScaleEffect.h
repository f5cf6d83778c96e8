#pragma once

#include <QGraphicsEffect>
#include <QPointF>

class QWidget;

// Draws a widget (its children included) scaled about a point of its own, without touching its
// geometry: the stand-in for a view's scale transform. What is drawn may reach beyond the
// widget's rectangle; the parent repaints that area, also when the widget moves. Layout, hit
// testing and the widget's frame stay as they are. GUI thread.
class VLScaleEffect : public QGraphicsEffect {
    Q_OBJECT
    Q_PROPERTY(qreal scale READ scale WRITE setScale)
public:
    // Installs itself on the widget, which owns it.
    VLScaleEffect(const QPointF &origin, QWidget *widget);

    qreal scale() const { return m_scale; }
    void setScale(qreal scale);
    QPointF origin() const { return m_origin; }
    QRectF boundingRectFor(const QRectF &sourceRect) const override;

protected:
    void draw(QPainter *painter) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QTransform transform() const;

    QPointF m_origin;
    qreal m_scale = 1;
};
