#pragma once

#include "platform/VLInterfaceOrientation.h"
#include "platform/VLTouchEvent.h"

#include <QWidget>

#include <vector>

class EventDelegate;
class VLRotationObserver;

// The application's top-level window. It opens at the size the interface was designed for,
// 1024 x 768 points in landscape, where the screen's available area holds that size and a window
// manager's frame around it; on a smaller screen it opens maximized, and the window manager gives
// it the area less its frame. Where no window manager frames it, nobody maximizes it either: on
// such a smaller screen it opens as large as the area, and keeps no room for a frame that is not
// there. It never asks for a place of its own: the window manager places it, and the platform
// centres it where none does.
//
// It sees every mouse and touch event aimed at it before any of its widgets does, web views
// included: an application-wide event filter takes the events as they reach the window's
// platform window, turns presses, drags and releases of the left button and touch events into
// VLTouchEvents and hands them to sendTouchEvent(), which asks the event delegates in the order
// they were added; when one answers true the event is consumed. Mouse events that Qt made up from
// touches are left alone (the touch was seen already). Events sent straight to a widget, which
// no real input does, pass unseen: tests drive the window through its platform window
// (QTEST_QPA_MOUSE_HANDLING, QTest::touchEvent).
//
// A window shown over it that has the keyboard gives the keyboard back when it hides
// (VLKeyboardReturn).
//
// The interface orientation follows the window's aspect; when it flips, the rotation observers
// are told. The first time the window is shown, the application becomes active
// (VLApplicationEvents).
//
// Delegates and observers are not owned; whoever adds one removes it before it goes. GUI thread.
class VLWindow : public QWidget {
    Q_OBJECT
public:
    explicit VLWindow(QWidget *parent = nullptr);
    ~VLWindow() override;

    static constexpr QSize kDesignSize { 1024, 768 };
    // Room left around the design size for a window manager's title bar and borders.
    static constexpr QSize kFrameAllowance { 16, 48 };
    // The window's first size on a screen whose available area is the given one. Framed by a
    // window manager: the design size, bounded by the area less the frame (the size a maximized
    // window is restored to). Without one: the whole area where the window opens maximized, the
    // design size elsewhere. The design size when the area is unknown (empty).
    static QSize initialSizeFor(const QRect &available, bool framed);
    // Whether it opens maximized there: the design size with a frame around it does not fit.
    static bool opensMaximizedOn(const QRect &available);
    // Whether a window manager frames the top-level windows of this display. On X11 it is one
    // that announces itself on the root window (_NET_SUPPORTING_WM_CHECK, which every current
    // window manager sets); under Wayland the compositor or the toolkit draws a frame; the other
    // platforms (offscreen, frame buffers) draw none. Asks the X server each time.
    static bool windowManagerFramesWindows();

    void addEventDelegate(EventDelegate *delegate);
    void removeEventDelegate(EventDelegate *delegate);
    void addRotationObserver(VLRotationObserver *observer);
    void removeRotationObserver(VLRotationObserver *observer);

    VLInterfaceOrientation interfaceOrientation() const { return m_orientation; }

protected:
    // Hands the event to the delegates; true consumes it. Subclasses may route it elsewhere.
    virtual bool sendTouchEvent(const VLTouchEvent &event);

    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool event(QEvent *event) override;

private:
    std::vector<EventDelegate *> m_delegates;
    std::vector<VLRotationObserver *> m_observers;
    VLInterfaceOrientation m_orientation;
    bool m_leftButtonDown = false;
    // Opens maximized; asked of the native window as it first shows, which may not be the one the
    // state was set on (a web view makes Qt recreate it for OpenGL, without the state).
    bool m_openMaximized = false;
    bool m_shown = false;
    // Whether the window had the keyboard at the end of the last turn of the event loop: a
    // recreation of the native window deactivates it on the way, within one turn.
    bool m_hadKeyboard = false;
};
