/*
 * Routes the window's touches to the gesture capture view and times long presses. handleEvent()
 * decides at the beginning of a sequence whether it belongs to this view, and the later phases
 * follow that decision. Each captured beginning starts a one-shot timer, which a move, an end or a
 * cancellation drops; if it runs out first, the delegate gets the event that began the touch. The
 * capture view covers the whole area and stays above the page that setContentView() puts in.
 */
#include "core/Core/VLGestureView.h"

#include "core/Core/VLTouchGestureDelegate.h"
#include "core/Gesture/GestureCaptureView.h"

#include <QTimer>

namespace {

constexpr int kLongPressMs = 500;

} // namespace

VLGestureView::VLGestureView(QWidget *parent)
    : QWidget(parent)
{
    initView(new GestureCaptureView(this));
}

VLGestureView::VLGestureView(const GestureConfig &config, QWidget *parent)
    : QWidget(parent)
{
    initView(new GestureCaptureView(config, this));
}

VLGestureView::~VLGestureView()
{
    m_touchGestureDelegate = nullptr;
    dropLongPressTimer();
}

void VLGestureView::initView(GestureCaptureView *captureView)
{
    m_enableVLGesture = true;
    m_gestureView = captureView;
    m_gestureView->setGeometry(rect());
    m_gestureView->raise();
}

void VLGestureView::setContentView(QWidget *view)
{
    if (!view)
        return;
    if (!m_gestureView) {
        view->setParent(this);
        view->show();
        return;
    }
    // Direct children only, so widgets inside a page stay in place. findChildren() returns a
    // separate list, which makes reparenting during the loop possible.
    for (QWidget *child : findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
        if (child != m_gestureView && child != view) {
            child->hide();
            child->setParent(nullptr);
        }
    }
    // stackUnder() works only between siblings, so the parent has to be right first. Changing the
    // parent hides a widget, which is why show() comes last.
    if (view->parentWidget() != this)
        view->setParent(this);
    view->stackUnder(m_gestureView);
    view->show();
}

bool VLGestureView::handleEvent(const VLTouchEvent &event)
{
    switch (event.phase) {
    case VLTouchEvent::Began:
        // Decided once per sequence: a stroke that starts here and leaves the view is still
        // followed, and one that starts elsewhere is ignored even when it crosses the view.
        m_canCaptureTouchEvent = canCaptureWithEvent(event);
        if (m_canCaptureTouchEvent)
            handleTouchesBeganWithEvent(event);
        break;
    case VLTouchEvent::Moved:
        if (m_canCaptureTouchEvent)
            handleTouchesMovedWithEvent(event);
        break;
    // A resting finger must not touch the timer, or a long press could not complete.
    case VLTouchEvent::Stationary:
        break;
    case VLTouchEvent::Ended:
        if (m_canCaptureTouchEvent) {
            handleTouchesEndedWithEvent(event);
            m_canCaptureTouchEvent = false;
        }
        break;
    case VLTouchEvent::Cancelled:
        if (m_canCaptureTouchEvent) {
            handleTouchesCancelledWithEvent(event);
            m_canCaptureTouchEvent = false;
        }
        break;
    }
    return false;
}

bool VLGestureView::canCaptureWithEvent(const VLTouchEvent &event) const
{
    if (event.touches.isEmpty() || !isVisible())
        return false;
    QWidget *top = window();
    // childAt() gives null where the window has no child at the point; that counts as a hit only
    // when this view is itself the window.
    QWidget *hit = top->childAt(top->mapFromGlobal(event.touches.first().toPoint()));
    if (!hit && top == this)
        hit = top;
    return hit && (hit == this || isAncestorOf(hit));
}

void VLGestureView::handleTouchesBeganWithEvent(const VLTouchEvent &event)
{
    if (!m_enableVLGesture)
        return;
    dropLongPressTimer();
    auto *timer = new QTimer(this);
    timer->setSingleShot(true);
    // The event is captured by value because it has to outlive this call. The delegate is read
    // when the timer fires, so one cleared in the meantime is not called.
    connect(timer, &QTimer::timeout, this, [this, event] {
        if (m_touchGestureDelegate)
            m_touchGestureDelegate->handleLongPressEvent(event);
    });
    m_longPressTimer = timer;
    timer->start(kLongPressMs);
    m_gestureView->touchesBeganWithEvent(event);
}

void VLGestureView::handleTouchesMovedWithEvent(const VLTouchEvent &event)
{
    // A single Moved event ends the wait, whatever the distance. This comes before the enable
    // check so that switching gestures off during a touch does not leave the timer running.
    dropLongPressTimer();
    if (m_enableVLGesture)
        m_gestureView->touchesMovedWithEvent(event);
}

void VLGestureView::handleTouchesEndedWithEvent(const VLTouchEvent &event)
{
    dropLongPressTimer();
    if (m_enableVLGesture)
        m_gestureView->touchesEndedWithEvent(event);
}

void VLGestureView::handleTouchesCancelledWithEvent(const VLTouchEvent &event)
{
    dropLongPressTimer();
    if (m_enableVLGesture)
        m_gestureView->touchesCancelledWithEvent(event);
}

void VLGestureView::dropLongPressTimer()
{
    if (m_longPressTimer) {
        m_longPressTimer->stop();
        // Deferred deletion, because this can be reached from within the timer's own timeout
        // signal.
        m_longPressTimer->deleteLater();
    }
    m_longPressTimer = nullptr;
}

void VLGestureView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // No layout manages the capture view, so it has to follow the size here; the page's geometry
    // is not set.
    if (m_gestureView)
        m_gestureView->setGeometry(rect());
}
