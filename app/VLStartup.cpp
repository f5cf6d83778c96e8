#include "app/VLStartup.h"

#include "core/Web/VLWebProfile.h"
#include "platform/VLProcessEnvironment.h"
#include "platform/VLWorker.h"

#include <QDBusConnection>
#include <QFileInfo>
#include <QGuiApplication>
#include <QRegularExpression>

#include <csignal>

void VLStartup::prepareProcess()
{
    std::signal(SIGPIPE, SIG_IGN);
}

QString VLStartup::displayProblem(const QProcessEnvironment &environment)
{
    const QString platform
        = environment.value(QStringLiteral("QT_QPA_PLATFORM")).section(QLatin1Char(':'), 0, 0);
    const QString wayland = environment.value(QStringLiteral("WAYLAND_DISPLAY"));
    const QString x11 = environment.value(QStringLiteral("DISPLAY"));
    const bool wantsWayland = platform.startsWith(QLatin1String("wayland"));
    const bool wantsX11 = platform == QLatin1String("xcb");
    if (!platform.isEmpty() && !wantsWayland && !wantsX11)
        return {}; // offscreen, vnc, eglfs and the like bring their own output
    if (!wayland.isEmpty() && !wantsX11)
        return {};
    if (x11.isEmpty() || wantsWayland)
        return QStringLiteral("vlbrowser: no display found (DISPLAY and WAYLAND_DISPLAY are unset); "
                              "start it in a graphical session or under Xvfb");
    // A local X display is a socket; when it is missing the toolkit would abort.
    static const QRegularExpression local(QStringLiteral("^(?:unix)?:(\\d+)(?:\\.\\d+)?$"));
    const QRegularExpressionMatch match = local.match(x11);
    if (match.hasMatch() && !QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X") + match.captured(1)))
        return QStringLiteral(
            "vlbrowser: cannot reach the display %1; start it in a graphical session or under "
            "Xvfb")
            .arg(x11);
    return {};
}

void VLStartup::prepareBeforeThreads()
{
    VLProcessEnvironment::prepareBeforeThreads(VLWebProfile::setUpFolder());
}

void VLStartup::connectSessionBusInBackground()
{
    const QString platform = QGuiApplication::platformName();
    if (platform != QLatin1String("xcb") && !platform.startsWith(QLatin1String("wayland")))
        return;
    // The connection is the toolkit's shared one: whichever thread asks first makes it, and the
    // main thread's later request is answered from it. A quit meanwhile waits for the attempt.
    static auto *const worker
        = new VLWorker({ QStringLiteral("session bus"), VLWorker::Runner::Pool, VLWorker::AtQuit::Drop });
    worker->post([] { QDBusConnection::sessionBus(); });
}
