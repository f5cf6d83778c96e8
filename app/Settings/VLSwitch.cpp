#include "app/Settings/VLSwitch.h"

#include "app/Settings/VLSettingsStyle.h"
#include "app/Settings/VLSwitchDelegate.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

namespace {

// As long as the platform's implicit slide of a moved layer.
constexpr int kSlideMs = 250;

} // namespace

VLSwitch::VLSwitch(const QRect &frame, QWidget *parent)
    : QWidget(parent)
    , m_onBackground(VLImage::named(QStringLiteral("Settings_Switch_On_BG.png")))
    , m_onIcon(VLImage::named(QStringLiteral("Settings_Switch_On_Icon.png")))
    , m_offBackground(VLImage::named(QStringLiteral("Settings_Switch_Off_BG.png")))
    , m_offIcon(VLImage::named(QStringLiteral("Settings_Switch_Off_Icon.png")))
    , m_knob(VLImage::named(QStringLiteral("Settings_Switch_Knob_BG.png")))
{
    setGeometry(frame);
    setFixedSize(frame.size());
    setAttribute(Qt::WA_TranslucentBackground);
    setCursor(Qt::PointingHandCursor);
    setOn(true);
    setOffset(0);
}

VLSwitch::~VLSwitch() = default;

void VLSwitch::setOn(bool on)
{
    m_on = on;
    slideTo(on ? 0 : -kTravel);
}

void VLSwitch::setOnAnimated(bool on, bool /*animated*/)
{
    setOn(on);
    if (m_delegate)
        m_delegate->switchControlValueDidChange(this);
}

void VLSwitch::setOffset(qreal offset)
{
    m_offset = qBound<qreal>(-kTravel, offset, 0);
    update();
}

void VLSwitch::slideTo(qreal offset)
{
    if (m_slide)
        m_slide->stop();
    if (!isVisible() || qFuzzyCompare(offset + 1, m_offset + 1)) {
        setOffset(offset);
        return;
    }
    auto *slide = new QVariantAnimation(this);
    slide->setStartValue(m_offset);
    slide->setEndValue(offset);
    slide->setDuration(kSlideMs);
    slide->setEasingCurve(QEasingCurve::InOutQuad);
    connect(slide, &QVariantAnimation::valueChanged, this,
        [this](const QVariant &value) { setOffset(value.toReal()); });
    // The strip rests exactly where the state puts it, however the slide ended.
    connect(slide, &QAbstractAnimation::finished, this, [this] { setOffset(m_on ? 0 : -kTravel); });
    m_slide = slide;
    slide->start(QAbstractAnimation::DeleteWhenStopped);
}

void VLSwitch::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = rect();
    // The rounded window the strip shows through.
    QPainterPath window;
    window.addRoundedRect(bounds.adjusted(1, 0, -1, 0), bounds.height() / 8, bounds.height() / 8);
    painter.setClipPath(window);
    painter.translate(m_offset, 0);
    m_onBackground.draw(&painter, QRectF(0, 0, kWidth, kHeight));
    m_onIcon.draw(&painter, QRectF(9, 3, 20, 20));
    m_offBackground.draw(&painter, QRectF(kTravel, 0, kWidth, kHeight));
    m_offIcon.draw(&painter, QRectF(kTravel + 48, 3, 20, 20)); // the icon sits in the "off" face
    m_knob.draw(&painter, QRectF(37, 0, 44, 31));
}

void VLSwitch::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    m_pressed = true;
    m_dragging = false;
    m_pressPoint = event->position().toPoint();
    m_lastX = event->position().x();
}

void VLSwitch::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_pressed)
        return;
    if (!m_dragging) {
        // A press that wanders this far is a drag, no longer a tap.
        if ((event->position().toPoint() - m_pressPoint).manhattanLength()
            < QApplication::startDragDistance())
            return;
        m_dragging = true;
        if (m_slide)
            m_slide->stop();
    }
    // Each step adds only the movement since the last one.
    setOffset(m_offset + event->position().x() - m_lastX);
    m_lastX = event->position().x();
}

void VLSwitch::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_pressed || event->button() != Qt::LeftButton)
        return;
    m_pressed = false;
    if (m_dragging) {
        m_dragging = false;
        // The strip's centre right of the window's middle: the "on" face is the larger part.
        const qreal centre = m_offset + (kWidth + kTravel) / 2.0;
        setOnAnimated(centre > width() / 2.0, true);
        return;
    }
    if (rect().contains(event->position().toPoint()))
        setOnAnimated(!m_on, true);
}
