/*
 * Draws a brightness slider from plain child widgets and turns mouse drags into brightness values.
 * A press on the knob records where the drag starts, moves shift knob and fill by the same step
 * and call the callback, and the release ends the drag.
 */
#include "app/Menu/LightProgressView.h"

#include <QMouseEvent>

namespace {

constexpr int kKnobSize = 24;

QWidget *filled(QWidget *parent, const QColor &colour, int radius)
{
    auto *view = new QWidget(parent);
    // Lets mouse events through to the slider itself, whose handlers do the hit test.
    view->setAttribute(Qt::WA_TransparentForMouseEvents);
    view->setStyleSheet(
        QStringLiteral("background: %1; border-radius: %2px;").arg(colour.name()).arg(radius));
    return view;
}

} // namespace

LightProgressView::LightProgressView(const QPoint &point, float brightness, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("lightProgressView"));
    setGeometry(point.x(), point.y(), 232, 25);
    brightness = qBound(0.0f, brightness, 1.0f);
    m_track = filled(this, QColor(200, 200, 200), 5);
    m_track->setGeometry(1, 8, 230, 10);
    m_stateView = filled(this, QColor(60, 130, 220), 4);
    // The fill is 10 wider than the knob's left edge, so its end stays hidden under the knob: 0.5
    // gives left 104 and width 114.
    m_stateView->setGeometry(1, 8, int(brightness * knobTravel + 10), 9);
    m_knob = filled(this, QColor(250, 250, 250), kKnobSize / 2);
    m_knob->setObjectName(QStringLiteral("knob"));
    m_knob->setStyleSheet(m_knob->styleSheet() + QStringLiteral("border: 1px solid #999;"));
    m_knob->setGeometry(int(brightness * knobTravel), 0, kKnobSize, 25);
}

void LightProgressView::mousePressEvent(QMouseEvent *event)
{
    if (m_knob->geometry().contains(event->position().toPoint()))
        m_startX = event->position().x();
    event->accept();
}

void LightProgressView::mouseMoveEvent(QMouseEvent *event)
{
    event->accept();
    const int left = m_knob->x();
    if (m_startX <= 0 || left < 0 || left > knobTravel)
        return;
    const qreal x = event->position().x();
    // Keeps the knob's left edge within 0 to 208: at 200, a pull of 20 moves it by 8.
    const int step = qBound(-left, int(x - m_startX), knobTravel - left);
    m_knob->move(left + step, m_knob->y());
    m_stateView->resize(m_stateView->width() + step, m_stateView->height());
    if (m_changed)
        m_changed(float(m_knob->x()) / knobTravel);
    m_startX = x;
}

void LightProgressView::mouseReleaseEvent(QMouseEvent *event)
{
    m_startX = 0;
    event->accept();
}
