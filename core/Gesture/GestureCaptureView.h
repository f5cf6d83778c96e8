#pragma once

#include "core/Gesture/GestureConfig.h"
#include "platform/VLTouchEvent.h"

#include <QList>
#include <QPointF>
#include <QWidget>

// A transparent overlay that follows a one-finger stroke fed to it by its host (VLGestureView):
// it turns the path into directions (a segment counts once the finger is more than 100 points
// from where the segment began and stays within 20 degrees of an axis; repeats of the last
// direction are dropped), draws the path as a translucent trail, and on release posts the
// command of the configured gesture with those directions (at least two) as a notification with
// no object. It takes no input of its own. GUI thread.
class GestureCaptureView : public QWidget {
    Q_OBJECT
public:
    explicit GestureCaptureView(QWidget *parent = nullptr);
    // With another configuration (tests).
    GestureCaptureView(const GestureConfig &config, QWidget *parent = nullptr);

    // The event's full set of touches, in global coordinates.
    void touchesBeganWithEvent(const VLTouchEvent &event);
    void touchesMovedWithEvent(const VLTouchEvent &event);
    void touchesEndedWithEvent(const VLTouchEvent &event);
    void touchesCancelledWithEvent(const VLTouchEvent &event);

    bool gesturing() const { return m_gesturing; }
    QPointF lastTouchPoint() const { return m_lastTouchPoint; }
    const QList<QPointF> &points() const { return m_points; }
    const QList<int> &gestureStrokes() const { return m_gestureStrokes; }
    const GestureConfig &config() const { return m_config; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void setUp();

    bool m_gesturing = false;
    QPointF m_lastTouchPoint;
    QList<QPointF> m_points;
    QList<int> m_gestureStrokes;
    GestureConfig m_config;
};
