/*
 * Turns Qt's application state changes, its quit signal and direct calls from the program into
 * life-cycle notifications on the default centre. One object, made on first use, holds the two
 * flags that decide whether an event is posted. It hears only signals emitted after its creation.
 */
#include "platform/VLApplicationEvents.h"

#include "platform/VLNotificationCenter.h"

#include <QGuiApplication>
#include <QPointer>

const QString VLApplicationDidFinishLaunchingNotification
    = QStringLiteral("UIApplicationDidFinishLaunchingNotification");
const QString VLApplicationDidBecomeActiveNotification
    = QStringLiteral("UIApplicationDidBecomeActiveNotification");
const QString VLApplicationWillResignActiveNotification
    = QStringLiteral("UIApplicationWillResignActiveNotification");
const QString VLApplicationWillTerminateNotification
    = QStringLiteral("UIApplicationWillTerminateNotification");

VLApplicationEvents *VLApplicationEvents::instance()
{
    static QPointer<VLApplicationEvents> events;
    // The application object owns this one and deletes it; the QPointer then reads null, so a
    // later call makes a new instance instead of returning a dangling pointer.
    if (!events)
        events = new VLApplicationEvents(QCoreApplication::instance());
    return events;
}

VLApplicationEvents::VLApplicationEvents(QObject *parent)
    : QObject(parent)
{
    if (auto *app = qobject_cast<QGuiApplication *>(parent))
        connect(app, &QGuiApplication::applicationStateChanged, this,
            &VLApplicationEvents::applicationStateChanged);
    if (parent)
        connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this,
            &VLApplicationEvents::applicationWillQuit);
}

void VLApplicationEvents::applicationWillLaunch()
{
    VLApplicationEvents *events = instance();
    events->m_active = false;
    // Left true after a quit, this would make becomeActive() return early throughout the next run.
    events->m_terminated = false;
}

void VLApplicationEvents::applicationDidFinishLaunching()
{
    // Called for its side effect: the signals are connected before observers hear of the launch.
    instance();
    VLNotificationCenter::defaultCenter().post(VLApplicationDidFinishLaunchingNotification);
}

void VLApplicationEvents::windowDidShow()
{
    instance()->becomeActive();
}

void VLApplicationEvents::applicationStateChanged(Qt::ApplicationState state)
{
    switch (state) {
    case Qt::ApplicationActive:
        becomeActive();
        break;
    case Qt::ApplicationSuspended:
    case Qt::ApplicationHidden:
        resignActive();
        break;
    case Qt::ApplicationInactive:
        // Another application took the focus: the program keeps running in view.
        break;
    }
}

void VLApplicationEvents::applicationWillQuit()
{
    if (m_terminated)
        return;
    resignActive();
    // Set before the post, so a repeated quit or a late window show posts nothing more.
    m_terminated = true;
    VLNotificationCenter::defaultCenter().post(VLApplicationWillTerminateNotification);
}

void VLApplicationEvents::becomeActive()
{
    // Showing two windows posts once: the second call finds m_active true.
    if (m_active || m_terminated)
        return;
    m_active = true;
    VLNotificationCenter::defaultCenter().post(VLApplicationDidBecomeActiveNotification);
}

void VLApplicationEvents::resignActive()
{
    if (!m_active)
        return;
    m_active = false;
    VLNotificationCenter::defaultCenter().post(VLApplicationWillResignActiveNotification);
}
