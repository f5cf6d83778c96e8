// The main of every test executable: an offscreen application object, then GoogleTest.
#include "platform/VLProcessEnvironment.h"
#include "platform/VLProgramEnd.h"

#include <QApplication>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ctime>
#include <vector>

int main(int argc, char **argv)
{
    // The environment changes only here, before the application object and so before any thread,
    // and through the browser's own preparation: what the test program needs first, then what
    // the browser's main() sets.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // One time zone for every test, whatever the machine's: one with summer time (days of 23 and
    // 25 hours) and an offset from UTC, so that a mix-up of local and universal time shows.
    qputenv("TZ", "Europe/Berlin");
    tzset();
    // The desktop's data folder is one of the test program's own: a test sees what a library
    // writes there, and nothing reaches the real one.
    QTemporaryDir desktop;
    const QString desktopData = desktop.filePath(QStringLiteral("data"));
    if (desktop.isValid() && QDir().mkpath(desktopData))
        qputenv("XDG_DATA_HOME", QFile::encodeName(desktopData));
    // What libraries put in the application's standard locations (the web engine's set-up of its
    // profile) stays in a folder of the test program's own, as the browser keeps it in its home.
    QTemporaryDir applicationLocations;
    VLProcessEnvironment::prepareBeforeThreads(applicationLocations.path());
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    ::testing::InitGoogleTest(&argc, argv);
    // The offscreen platform's own screen is 800 x 600, smaller than the browser's window, which
    // opens as large as its screen allows. Tests run on a desktop screen that holds the window at
    // its design size (1024 x 768) and every other window size they use. The platform reads the
    // file once, when the application is made, from its command line: the processes the tests
    // start get the platform as it was asked for.
    std::vector<char *> arguments(argv, argv + argc);
    QByteArray platform;
    QTemporaryDir screenDir;
    if (qgetenv("QT_QPA_PLATFORM") == "offscreen" && screenDir.isValid()) {
        QFile screen(screenDir.filePath(QStringLiteral("screen.json")));
        if (screen.open(QIODevice::WriteOnly)
            && screen.write(R"({"screens": [{"name": "test", "x": 0, "y": 0, "width": 1920, "height": 1080,)"
                            R"( "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})")
                > 0) {
            screen.close();
            platform = "offscreen:configfile=" + QFile::encodeName(screen.fileName());
            arguments.push_back(const_cast<char *>("-platform"));
            arguments.push_back(platform.data());
        }
    }
    // Hosts with an international name ("xn--...") are the loopback fakes' to the web engine: the
    // tests of how such a host shows load their pages from there, and no name is looked up.
    arguments.push_back(const_cast<char *>("--webEngineArgs"));
    arguments.push_back(const_cast<char *>("--host-resolver-rules=MAP xn--* 127.0.0.1"));
    arguments.push_back(nullptr);
    int count = int(arguments.size()) - 1;
    QApplication app(count, arguments.data());
    const int result = RUN_ALL_TESTS();
    // As the browser's end does: the background work a case started (a picture still being
    // encoded, say) ends here, not under the process's exit while the libraries it uses unload;
    // a worker its owner quits (the cloud engine's) may still be inside a call a case started when
    // the bound of the case's end gave up on it: the process's statics must not go under it.
    return VLProgramEnd::end(result);
}
