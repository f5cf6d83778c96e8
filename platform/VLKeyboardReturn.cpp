/*
 * Gives the keyboard back to a window below when a transient window that held it hides. One
 * application-wide event filter spots the hide. The choice of window waits for a queued call,
 * which looks at the focus afresh.
 */
#include "platform/VLKeyboardReturn.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QWindow>

VLKeyboardReturn::VLKeyboardReturn(QObject *parent)
    : QObject(parent)
{ }

void VLKeyboardReturn::install()
{
    // The application owns the filter, and this pointer clears when it is destroyed, so a repeated
    // call adds no second one.
    static QPointer<VLKeyboardReturn> installed;
    QCoreApplication *app = QCoreApplication::instance();
    if (installed || !app)
        return;
    installed = new VLKeyboardReturn(app);
    app->installEventFilter(installed);
}

bool VLKeyboardReturn::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Hide && watched->isWindowType())
        windowHides(static_cast<QWindow *>(watched));
    return false;
}

void VLKeyboardReturn::windowHides(QWindow *hidden)
{
    // Only one that had the keyboard, and was shown over another.
    if (QGuiApplication::focusWindow() != hidden || !hidden->transientParent())
        return;
    // Once it is off the screen.
    QMetaObject::invokeMethod(
        this,
        [gone = QPointer<QWindow>(hidden), below = QPointer<QWindow>(hidden->transientParent())] {
            const QWindow *focus = QGuiApplication::focusWindow();
            // Focus that already moved to another visible window is left there.
            if (focus && focus != gone && focus->isVisible())
                return;
            // Climbs past hidden parents; a destroyed one reads as null and ends the search.
            QWindow *back = below;
            while (back && !back->isVisible())
                back = back->transientParent();
            if (back)
                back->requestActivate();
        },
        Qt::QueuedConnection);
}
