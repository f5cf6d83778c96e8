#include "platform/VLWindow.h"

#include "platform/EventDelegate.h"
#include "platform/VLAccessibility.h"
#include "platform/VLApplicationEvents.h"
#include "platform/VLKeyboardReturn.h"
#include "platform/VLRotationObserver.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QTimer>
#include <QTouchEvent>
#include <QWindow>

#include <algorithm>
#include <cstdlib>
#include <optional>

#include <xcb/xcb.h>

namespace {

VLTouchEvent::Phase phaseOf(QEventPoint::State state)
{
    switch (state) {
    case QEventPoint::Pressed:
        return VLTouchEvent::Began;
    case QEventPoint::Stationary:
        return VLTouchEvent::Stationary;
    case QEventPoint::Released:
        return VLTouchEvent::Ended;
    default:
        return VLTouchEvent::Moved;
    }
}

} // namespace

VLWindow::VLWindow(QWidget *parent)
    : QWidget(parent, Qt::Window)
{
    const QScreen *screen = this->screen();
    const QRect available = screen ? screen->availableGeometry() : QRect();
    // A size only: a position asked for here would be a user-specified one, which a window
    // manager honours even where it puts the title bar above the screen's top edge.
    resize(initialSizeFor(available, windowManagerFramesWindows()));
    m_openMaximized = opensMaximizedOn(available);
    if (m_openMaximized)
        setWindowState(Qt::WindowMaximized);
    m_orientation = VLInterfaceOrientationForSize(size());
    qApp->installEventFilter(this);
    // Late for the application (assistive technology may have asked for it), in time for this
    // window: main() installs it first.
    VLAccessibility::install();
    VLKeyboardReturn::install();
}

QSize VLWindow::initialSizeFor(const QRect &available, bool framed)
{
    if (available.isEmpty())
        return kDesignSize;
    // Where the window opens maximized, this is the size it is restored to: with its frame it
    // still fits the area, so that no edge (the scroll bar's lower arrow) lies below the screen.
    if (framed)
        return kDesignSize.boundedTo(available.size() - kFrameAllowance);
    // Nobody maximizes it: it takes the area itself.
    return opensMaximizedOn(available) ? available.size() : kDesignSize;
}

bool VLWindow::opensMaximizedOn(const QRect &available)
{
    if (available.isEmpty())
        return false;
    const QSize framed = kDesignSize + kFrameAllowance;
    return framed.width() > available.width() || framed.height() > available.height();
}

bool VLWindow::windowManagerFramesWindows()
{
    const QString platform = QGuiApplication::platformName();
    if (platform.startsWith(QLatin1String("wayland")))
        return true;
    if (platform != QLatin1String("xcb"))
        return false;
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return false;
    static constexpr char kCheck[] = "_NET_SUPPORTING_WM_CHECK";
    const xcb_intern_atom_cookie_t atomCookie
        = xcb_intern_atom(connection, 1, uint16_t(sizeof(kCheck) - 1), kCheck);
    xcb_generic_error_t *atomError = nullptr;
    xcb_intern_atom_reply_t *atomReply = xcb_intern_atom_reply(connection, atomCookie, &atomError);
    free(atomError);
    if (!atomReply)
        return false;
    const xcb_atom_t check = atomReply->atom;
    free(atomReply);
    if (check == XCB_ATOM_NONE)
        return false; // no client ever named it: no window manager announced itself
    // The window the property names, or none. A window that is gone answers an error, taken here
    // so that it does not reach the toolkit's log.
    auto checkWindowOf = [&](xcb_window_t window) -> xcb_window_t {
        const xcb_get_property_cookie_t cookie
            = xcb_get_property(connection, 0, window, check, XCB_ATOM_WINDOW, 0, 1);
        xcb_generic_error_t *error = nullptr;
        xcb_get_property_reply_t *reply = xcb_get_property_reply(connection, cookie, &error);
        free(error);
        xcb_window_t named = XCB_WINDOW_NONE;
        if (reply && reply->type == XCB_ATOM_WINDOW && reply->format == 32
            && xcb_get_property_value_length(reply) >= int(sizeof(xcb_window_t)))
            named = *static_cast<const xcb_window_t *>(xcb_get_property_value(reply));
        free(reply);
        return named;
    };
    for (xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection)); it.rem;
         xcb_screen_next(&it)) {
        // A window manager that ended leaves the root's property naming a window that is gone, or
        // that no longer names itself.
        const xcb_window_t named = checkWindowOf(it.data->root);
        if (named != XCB_WINDOW_NONE && checkWindowOf(named) == named)
            return true;
    }
    return false;
}

VLWindow::~VLWindow()
{
    qApp->removeEventFilter(this);
}

void VLWindow::addEventDelegate(EventDelegate *delegate)
{
    if (delegate && std::find(m_delegates.begin(), m_delegates.end(), delegate) == m_delegates.end())
        m_delegates.push_back(delegate);
}

void VLWindow::removeEventDelegate(EventDelegate *delegate)
{
    m_delegates.erase(std::remove(m_delegates.begin(), m_delegates.end(), delegate), m_delegates.end());
}

void VLWindow::addRotationObserver(VLRotationObserver *observer)
{
    if (observer && std::find(m_observers.begin(), m_observers.end(), observer) == m_observers.end())
        m_observers.push_back(observer);
}

void VLWindow::removeRotationObserver(VLRotationObserver *observer)
{
    m_observers.erase(std::remove(m_observers.begin(), m_observers.end(), observer), m_observers.end());
}

bool VLWindow::sendTouchEvent(const VLTouchEvent &event)
{
    // A delegate may remove itself (or another) while it handles the event.
    const auto delegates = m_delegates;
    for (EventDelegate *delegate : delegates) {
        if (std::find(m_delegates.begin(), m_delegates.end(), delegate) == m_delegates.end())
            continue;
        if (delegate->handleEvent(event))
            return true;
    }
    return false;
}

bool VLWindow::eventFilter(QObject *watched, QEvent *event)
{
    // Every input event reaches the platform window once, before Qt hands it to a widget.
    if (!watched->isWindowType() || watched != windowHandle())
        return false;

    std::optional<VLTouchEvent> touch;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseMove:
    case QEvent::MouseButtonRelease: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->source() != Qt::MouseEventNotSynthesized)
            break;
        if (event->type() == QEvent::MouseButtonPress && mouse->button() == Qt::LeftButton) {
            m_leftButtonDown = true;
            touch = VLTouchEvent { VLTouchEvent::Began, { mouse->globalPosition() }, mouse->timestamp() };
        } else if (event->type() == QEvent::MouseMove && m_leftButtonDown) {
            touch = VLTouchEvent { VLTouchEvent::Moved, { mouse->globalPosition() }, mouse->timestamp() };
        } else if (event->type() == QEvent::MouseButtonRelease && mouse->button() == Qt::LeftButton
            && m_leftButtonDown) {
            m_leftButtonDown = false;
            touch = VLTouchEvent { VLTouchEvent::Ended, { mouse->globalPosition() }, mouse->timestamp() };
        }
        break;
    }
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel: {
        auto *te = static_cast<QTouchEvent *>(event);
        VLTouchEvent t;
        t.timestamp = te->timestamp();
        for (const QEventPoint &point : te->points())
            t.touches.append(point.globalPosition());
        if (event->type() == QEvent::TouchCancel)
            t.phase = VLTouchEvent::Cancelled;
        else if (event->type() == QEvent::TouchBegin)
            t.phase = VLTouchEvent::Began;
        else if (event->type() == QEvent::TouchEnd)
            t.phase = VLTouchEvent::Ended;
        else if (!te->points().isEmpty())
            t.phase = phaseOf(te->points().first().state());
        touch = t;
        break;
    }
    case QEvent::WindowDeactivate:
    case QEvent::Hide:
        // A drag that loses its window never gets its release.
        if (m_leftButtonDown) {
            m_leftButtonDown = false;
            touch = VLTouchEvent { VLTouchEvent::Cancelled, {}, 0 };
        }
        break;
    default:
        break;
    }
    return touch && sendTouchEvent(*touch);
}

void VLWindow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const VLInterfaceOrientation from = m_orientation;
    const VLInterfaceOrientation to = VLInterfaceOrientationForSize(size());
    if (VLInterfaceOrientationIsPortrait(from) == VLInterfaceOrientationIsPortrait(to))
        return;
    const auto observers = m_observers;
    auto stillThere = [this](VLRotationObserver *o) {
        return std::find(m_observers.begin(), m_observers.end(), o) != m_observers.end();
    };
    for (VLRotationObserver *o : observers)
        if (stillThere(o))
            o->willRotateToInterfaceOrientationDuration(to, 0);
    m_orientation = to;
    for (VLRotationObserver *o : observers)
        if (stillThere(o))
            o->willAnimateRotationToInterfaceOrientationDuration(to, 0);
    for (VLRotationObserver *o : observers)
        if (stillThere(o))
            o->didRotateFromInterfaceOrientation(from);
}

void VLWindow::showEvent(QShowEvent *event)
{
    // Before the native window is mapped, so that the window manager maps it maximized.
    if (!m_shown && m_openMaximized && windowHandle()
        && !(windowHandle()->windowStates() & Qt::WindowMaximized))
        windowHandle()->setWindowStates(windowHandle()->windowStates() | Qt::WindowMaximized);
    m_shown = true;
    QWidget::showEvent(event);
    VLApplicationEvents::windowDidShow();
}

bool VLWindow::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::WindowActivate:
        m_hadKeyboard = true;
        break;
    case QEvent::WindowDeactivate:
        QTimer::singleShot(0, this, [this] { m_hadKeyboard = isActiveWindow(); });
        break;
    case QEvent::WinIdChange:
        // The first web view makes Qt recreate the native window to draw with OpenGL. Under a
        // window manager the new window is given the keyboard again; without one it stays with
        // nobody, and every key after the first page would be lost.
        if (m_hadKeyboard && windowHandle()) {
            QTimer::singleShot(0, this, [this] {
                if (isVisible() && !QGuiApplication::focusWindow())
                    activateWindow();
            });
        }
        break;
    default:
        break;
    }
    return QWidget::event(event);
}
