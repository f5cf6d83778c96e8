/*
 * Turns a one-finger drag into a list of directions and, at release, into a posted command. A
 * begin event clears the state and sets the anchor; each move is measured from that anchor and may
 * lengthen the trail, close a segment or both; the end looks the directions up in the
 * configuration. Moves count only between a begin and the end or cancel that follows it.
 */
#include "core/Gesture/GestureCaptureView.h"

#include "platform/VLNotificationCenter.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <cstdlib>

namespace {

constexpr int kTrailStep = 10; // points from the anchor before the trail grows
constexpr int kSegmentSquared = 10000; // a segment is longer than 100 points
constexpr double kMaxAxisAngle = 20.0; // degrees off the axis at most

} // namespace

GestureCaptureView::GestureCaptureView(QWidget *parent)
    : QWidget(parent)
{
    setUp();
}

GestureCaptureView::GestureCaptureView(const GestureConfig &config, QWidget *parent)
    : QWidget(parent)
    , m_config(config)
{
    setUp();
}

void GestureCaptureView::setUp()
{
    m_points.reserve(50);
    m_gestureStrokes.reserve(3);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::NoFocus);
}

void GestureCaptureView::touchesBeganWithEvent(const VLTouchEvent &event)
{
    m_gesturing = true;
    m_gestureStrokes.clear();
    m_points.clear();
    if (event.touches.size() == 1)
        m_lastTouchPoint = mapFromGlobal(event.touches.first());
}

void GestureCaptureView::touchesMovedWithEvent(const VLTouchEvent &event)
{
    if (!m_gesturing || event.touches.size() != 1)
        return;
    const QPointF p = mapFromGlobal(event.touches.first());
    const int dx = int(p.x() - m_lastTouchPoint.x());
    const int dy = int(p.y() - m_lastTouchPoint.y());
    const int ax = std::abs(dx);
    const int ay = std::abs(dy);

    // The anchor moves only when a segment closes, so beyond 10 points from it every move event
    // adds a point, not one per 10 points travelled.
    if (ax >= kTrailStep || ay >= kTrailStep) {
        m_points.append(p);
        update();
    }
    // Squares spare a root: 80 across and 60 down give exactly 10000, which is not yet a segment.
    if (ax * ax + ay * ay <= kSegmentSquared)
        return;

    const int direction = ax > ay ? (dx > 0 ? GestureDirectionRight : GestureDirectionLeft)
                                  : (dy > 0 ? GestureDirectionDown : GestureDirectionUp);
    // The anchor moves before the angle is judged, so a slanting segment is dropped whole and the
    // next one starts here.
    m_lastTouchPoint = p;
    // Smaller over larger keeps the angle between 0 and 45 degrees, and the divisor cannot be 0 at
    // this length. 110 across and 30 down give about 15 degrees and count; 110 and 45 give about
    // 22 and do not.
    const double angle = std::atan(double(std::min(ax, ay)) / double(std::max(ax, ay))) * 180.0 / M_PI;
    if (angle >= kMaxAxisAngle)
        return;
    if (m_gestureStrokes.isEmpty() || m_gestureStrokes.last() != direction)
        m_gestureStrokes.append(direction);
}

void GestureCaptureView::touchesEndedWithEvent(const VLTouchEvent &)
{
    m_gesturing = false;
    if (m_gestureStrokes.size() >= 2) {
        const auto gesture = m_config.recoginze(m_gestureStrokes);
        // The trim only tests for a blank command; what is posted is the text as configured.
        if (gesture && !gesture->command().trimmed().isEmpty())
            VLNotificationCenter::defaultCenter().post(gesture->command());
    }
    m_gestureStrokes.clear();
    m_points.clear();
    update();
}

void GestureCaptureView::touchesCancelledWithEvent(const VLTouchEvent &)
{
    m_gesturing = false;
    m_points.clear();
    m_gestureStrokes.clear();
    update();
}

void GestureCaptureView::paintEvent(QPaintEvent *event)
{
    QWidget::paintEvent(event);
    if (m_points.size() < 2)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(0.5);
    QPen pen(QColor::fromRgbF(222.0f / 255.0f, 1.0f, 0.0f, 0.4f), 8);
    painter.setPen(pen);
    painter.drawPolyline(m_points.constData(), int(m_points.size()));
}
