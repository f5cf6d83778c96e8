#include "platform/VLProcessEnvironment.h"

#include "platform/VLAppHome.h"

#include <QByteArray>
#include <QFileInfo>

#include <unistd.h>

namespace {

void doWithoutALaunchedSessionBus()
{
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QFileInfo(runtime + QStringLiteral("/bus")).exists())
        return; // the bus library finds the user's bus there itself
    // An address of a kind no bus library connects to: a connection fails at once, and nothing
    // is launched.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "disabled:");
}

} // namespace

void VLProcessEnvironment::prepareBeforeThreads(const QString &applicationLocations)
{
    // The web engine's sandbox cannot run as root.
    if (geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    doWithoutALaunchedSessionBus();
    // The value the web engine sets (whatever was there before): its later call changes nothing.
    if (qgetenv("force_s3tc_enable") != QByteArrayLiteral("true"))
        qputenv("force_s3tc_enable", "true");
    VLAppHome::keepApplicationLocationsIn(applicationLocations);
}
