#include "app/VLAppDelegate.h"

#include <QApplication>

#include <unistd.h>

int main(int argc, char **argv)
{
    if (geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX")) {
        // The web engine's sandbox cannot run as root.
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    }
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vorlane Browser"));

    VLAppDelegate delegate;
    QObject::connect(
        &app, &QCoreApplication::aboutToQuit, &delegate, &VLAppDelegate::applicationWillTerminate);
    if (!delegate.applicationDidFinishLaunching())
        return 1;
    return app.exec();
}
