// The main of every test executable: an offscreen application object, then GoogleTest.
#include <QApplication>
#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    ::testing::InitGoogleTest(&argc, argv);
    // The offscreen platform's own screen is 800 x 600, smaller than the browser's window, which
    // opens as large as its screen allows. Tests run on a desktop screen that holds the window at
    // its design size (1024 x 768) and every other window size they use. The platform reads the
    // file once, when the application is made; the processes the tests start get the platform as
    // it was asked for.
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    QTemporaryDir screenDir;
    if (platform == "offscreen" && screenDir.isValid()) {
        QFile screen(screenDir.filePath(QStringLiteral("screen.json")));
        if (screen.open(QIODevice::WriteOnly)
            && screen.write(R"({"screens": [{"name": "test", "x": 0, "y": 0, "width": 1920, "height": 1080,)"
                            R"( "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})")
                > 0) {
            screen.close();
            qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(screen.fileName()));
        }
    }
    QApplication app(argc, argv);
    qputenv("QT_QPA_PLATFORM", platform);
    return RUN_ALL_TESTS();
}
