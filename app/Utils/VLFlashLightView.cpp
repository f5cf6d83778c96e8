/*
 * Paints a disc whose opacity a timer moves up and down. m_colorAlpha is the place in the pulse
 * and survives a pause, while m_shownAlpha is what gets painted. The timer is started and stopped
 * in followVisibility(), which the blink calls and the show and hide events all reach.
 */
#include "app/Utils/VLFlashLightView.h"

#include <QPainter>

namespace {

// 15 steps a second at most (on a window that holds web pages each step composes the whole window
// and hands it to the display); the pulse keeps its pace of 0.6 of the opacity a second.
constexpr int kPulseIntervalMs = 67;
// 0.6 * 67 / 1000 is about 0.04, so a full fade takes 25 steps, some 1.7 s.
constexpr float kPulseStep = 0.6f * float(kPulseIntervalMs) / 1000.0f;

} // namespace

VLFlashLightView::VLFlashLightView(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("flashLightView"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Just the disc is painted, so the parent shows through around it and through it as it fades.
    setAttribute(Qt::WA_NoSystemBackground);
    m_timer.setInterval(kPulseIntervalMs);
    connect(&m_timer, &QTimer::timeout, this, &VLFlashLightView::handleTimer);
}

float VLFlashLightView::pulseStep()
{
    return kPulseStep;
}

void VLFlashLightView::followVisibility()
{
    if (m_blinking && isVisible()) {
        // Starting an active QTimer begins its interval again, so repeated startBlink() calls
        // would keep delaying the next step.
        if (!m_timer.isActive())
            m_timer.start();
    } else {
        m_timer.stop();
    }
}

void VLFlashLightView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    followVisibility();
}

void VLFlashLightView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    followVisibility();
}

void VLFlashLightView::setFlashLightState(int state)
{
    if ((state != 0 && state != 1) || state == m_state)
        return;
    m_state = state;
    update();
}

void VLFlashLightView::startBlink()
{
    m_blinking = true;
    followVisibility();
    if (m_shownAlpha != m_colorAlpha) {
        m_shownAlpha = m_colorAlpha;
        update();
    }
}

void VLFlashLightView::stopBlink()
{
    m_blinking = false;
    followVisibility();
    if (m_shownAlpha != 1.0f) {
        m_shownAlpha = 1.0f;
        update();
    }
}

// Both ends are clamped, which keeps the opacity within 0 and 1. A new view stands at 1 and
// rising, so its first step just turns the direction and the fade begins with the second.
void VLFlashLightView::handleTimer()
{
    if (!m_reverseColor) {
        m_colorAlpha += kPulseStep;
        if (m_colorAlpha > 1.0f) {
            m_colorAlpha = 1.0f;
            m_reverseColor = true;
        }
    } else {
        m_colorAlpha -= kPulseStep;
        if (m_colorAlpha < 0.0f) {
            m_colorAlpha = 0.0f;
            m_reverseColor = false;
        }
    }
    m_shownAlpha = m_colorAlpha;
    update();
}

void VLFlashLightView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(m_shownAlpha);
    const QColor fill = m_state == 1 ? QColor(220, 40, 40) : QColor(40, 120, 230);
    painter.setPen(QPen(Qt::white, 1.5));
    painter.setBrush(fill);
    // The outline reaches 0.75 beyond the ellipse, so the inset of 1.5 keeps it from being cut off
    // at the widget's edge.
    painter.drawEllipse(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5));
}
