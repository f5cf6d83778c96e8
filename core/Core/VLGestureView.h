#pragma once

#include "platform/EventDelegate.h"
#include "platform/VLTouchEvent.h"

#include <QPointer>
#include <QWidget>

class GestureCaptureView;
class GestureConfig;
class QTimer;
class VLTouchGestureDelegate;

// The browser's page area. Added as an event delegate of the window (VLWindow), it sees every
// touch of the window before the page does; a touch sequence that begins over this view is fed to
// the capture view on top (which turns strokes into gesture commands), and a touch held still for
// half a second is reported to the touch gesture delegate as a long press. It only observes: the
// page still receives every touch.
//
// The delegate is not owned; whoever sets it clears it before it goes. GUI thread.
class VLGestureView : public QWidget, public EventDelegate {
    Q_OBJECT
public:
    explicit VLGestureView(QWidget *parent = nullptr);
    // With another gesture configuration (tests).
    VLGestureView(const GestureConfig &config, QWidget *parent = nullptr);
    ~VLGestureView() override;

    // Shows view as the page: every other subview is taken out (not deleted: its owner keeps it)
    // and view goes directly below the capture view.
    void setContentView(QWidget *view);

    bool handleEvent(const VLTouchEvent &event) override; // always false
    // Whether the window's hit test at the first touch lands on this view or inside it.
    bool canCaptureWithEvent(const VLTouchEvent &event) const;

    void handleTouchesBeganWithEvent(const VLTouchEvent &event);
    void handleTouchesMovedWithEvent(const VLTouchEvent &event);
    void handleTouchesEndedWithEvent(const VLTouchEvent &event);
    void handleTouchesCancelledWithEvent(const VLTouchEvent &event);

    VLTouchGestureDelegate *touchGestureDelegate() const { return m_touchGestureDelegate; }
    void setTouchGestureDelegate(VLTouchGestureDelegate *delegate) { m_touchGestureDelegate = delegate; }
    bool isVLGestureEnable() const { return m_enableVLGesture; }
    void setEnableVLGesture(bool enable) { m_enableVLGesture = enable; }
    QTimer *longPressTimer() const { return m_longPressTimer; }
    bool canCaptureTouchEvent() const { return m_canCaptureTouchEvent; }
    GestureCaptureView *gestureView() const { return m_gestureView; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void initView(GestureCaptureView *captureView);
    void dropLongPressTimer();

    VLTouchGestureDelegate *m_touchGestureDelegate = nullptr;
    bool m_enableVLGesture = false;
    QPointer<QTimer> m_longPressTimer;
    bool m_canCaptureTouchEvent = false;
    GestureCaptureView *m_gestureView = nullptr;
};
