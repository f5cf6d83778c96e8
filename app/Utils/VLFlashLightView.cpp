#include "app/Utils/VLFlashLightView.h"

#include <QPainter>

namespace {

constexpr int kPulseIntervalMs = 10;
constexpr float kPulseStep = 0.006f;

} // namespace

VLFlashLightView::VLFlashLightView(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("flashLightView"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    m_timer.setInterval(kPulseIntervalMs);
    connect(&m_timer, &QTimer::timeout, this, &VLFlashLightView::handleTimer);
    m_timer.start();
}

void VLFlashLightView::setFlashLightState(int state)
{
    if (state != 0 && state != 1)
        return;
    m_state = state;
    update();
}

void VLFlashLightView::startBlink()
{
    if (!m_timer.isActive())
        m_timer.start();
    m_shownAlpha = m_colorAlpha;
    update();
}

void VLFlashLightView::stopBlink()
{
    m_timer.stop();
    m_shownAlpha = 1.0f;
    update();
}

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
    painter.drawEllipse(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5));
}
