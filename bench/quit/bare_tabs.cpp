// The yardstick of the quit benchmark: the least program that holds its pages in tabs, one
// QWebEngineView per address given, keeps what they store on disk as a browser does (a named
// profile), and quits in order on SIGTERM.
#include <QApplication>
#include <QSocketNotifier>
#include <QTabWidget>
#include <QUrl>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include <csignal>
#include <unistd.h>

namespace {

int g_quitPipe[2] = { -1, -1 };

void onTerm(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(g_quitPipe[1], &byte, 1);
}

} // namespace

int main(int argc, char **argv)
{
    if (geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    if (argc < 2 || ::pipe(g_quitPipe) != 0)
        return 2;
    std::signal(SIGTERM, onTerm);
    QSocketNotifier quitNotifier(g_quitPipe[0], QSocketNotifier::Read);
    QObject::connect(&quitNotifier, &QSocketNotifier::activated, &app, [] { QCoreApplication::quit(); });

    QWebEngineProfile profile(QStringLiteral("bare"));
    QTabWidget tabs;
    tabs.resize(1024, 768);
    for (int i = 1; i < argc; ++i) {
        auto *view = new QWebEngineView(&profile);
        view->load(QUrl(QString::fromLocal8Bit(argv[i])));
        tabs.addTab(view, QString::number(i));
    }
    tabs.show();
    const int code = app.exec();
    // The views go before their profile.
    while (tabs.count() > 0)
        delete tabs.widget(0);
    return code;
}
