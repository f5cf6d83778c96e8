#include "app/VLAppDelegate.h"
#include "app/VLCommandLine.h"
#include "app/VLQuitSignals.h"
#include "app/VLSingleInstance.h"
#include "app/VLStartup.h"
#include "core/Web/VLWebDrawing.h"
#include "platform/VLAccessibility.h"
#include "platform/VLAppHome.h"
#include "platform/VLProgramEnd.h"

#include <QApplication>
#include <QTimer>

#include <cstdio>

int main(int argc, char **argv)
{
    // First: a quit signal from here on waits for the loop instead of ending the process at once.
    VLQuitSignals::catchEarly();
    // Before anything opens a socket.
    VLStartup::prepareProcess();

    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const VLCommandLine commandLine = VLCommandLine::parse(arguments);
    switch (commandLine.action()) {
    case VLCommandLine::Action::Help:
        std::fputs(qPrintable(VLCommandLine::usage()), stdout);
        return 0;
    case VLCommandLine::Action::Version:
        std::puts(qPrintable(VLCommandLine::versionText()));
        return 0;
    case VLCommandLine::Action::Error:
        std::fprintf(stderr, "vlbrowser: %s\n\n%s", qPrintable(commandLine.error()),
            qPrintable(VLCommandLine::usage()));
        return 2;
    case VLCommandLine::Action::Run:
        break;
    }
    const QString displayProblem = VLStartup::displayProblem();
    if (!displayProblem.isNull()) {
        std::fprintf(stderr, "%s\n", qPrintable(displayProblem));
        return 1;
    }

    // No thread runs before the application object; from here on the environment stays as it is.
    VLStartup::prepareBeforeThreads();
    VLAccessibility::install();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vorlane Browser"));

    // Reads the signals caught since main() began; one that comes during the start-up waits in the
    // pipe for the loop.
    VLQuitSignals quitSignals;
    QObject::connect(&quitSignals, &VLQuitSignals::quitRequested, &app, [] { QCoreApplication::quit(); });

    VLSingleInstance instance(VLAppHome::rootPath());
    switch (instance.claim(commandLine.addresses())) {
    case VLSingleInstance::Outcome::HandedOver:
        return 0;
    case VLSingleInstance::Outcome::NoAnswer:
        std::fprintf(stderr, "vlbrowser: the browser running on %s did not answer\n",
            qPrintable(VLAppHome::rootPath()));
        return 1;
    case VLSingleInstance::Outcome::Running:
    case VLSingleInstance::Outcome::Failed:
        break;
    }

    // Before the first web view or render widget.
    VLWebDrawing::choose();
    // Only a browser that goes on to open its window asks for the bus.
    VLStartup::connectSessionBusInBackground();
    VLAppDelegate delegate;
    // Every way out takes the same orderly quit: the last window closed, a signal, the session's
    // logout.
    QObject::connect(
        &app, &QCoreApplication::aboutToQuit, &delegate, &VLAppDelegate::applicationWillTerminate);
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &app, [] { QCoreApplication::quit(); });
    QObject::connect(
        &instance, &VLSingleInstance::addressesReceived, &delegate, &VLAppDelegate::openAddresses);

    if (!delegate.applicationDidFinishLaunching(commandLine.addresses()))
        return VLProgramEnd::end(1);
    // A signal read while the start-up turned the loop found no main loop to end: it ends it now.
    if (quitSignals.received())
        QTimer::singleShot(0, &app, [] { QCoreApplication::quit(); });
    const int status = app.exec();
    // The quit gave each worker its bound; one still inside an item (the cloud engine on a disk
    // that takes longer) must not meet the application and the statics being destroyed.
    return VLProgramEnd::end(status);
}
