// The yardstick of the cold-start benchmark: the least program that shows one page, a
// QWebEngineView in a 1024 x 768 window loading the address it is given. By default on an
// off-the-record profile that writes nothing; with "--storage DIR" on a profile that keeps its
// storage and its disk cache below DIR, as a browser does.
//   bench_cold_start_bare_view [--storage DIR] ADDRESS
#include <QApplication>
#include <QUrl>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include <memory>

#include <unistd.h>

int main(int argc, char **argv)
{
    if (geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    QString storage;
    QString address;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        if (arguments.at(i) == QLatin1String("--storage") && i + 1 < arguments.size())
            storage = arguments.at(++i);
        else
            address = arguments.at(i);
    }
    if (address.isEmpty())
        return 2;
    std::unique_ptr<QWebEngineProfile> profile;
    if (!storage.isEmpty()) {
        profile = std::make_unique<QWebEngineProfile>(QStringLiteral("bare"));
        profile->setPersistentStoragePath(storage + QStringLiteral("/WebEngine"));
        profile->setCachePath(storage + QStringLiteral("/Caches"));
        profile->setHttpCacheType(QWebEngineProfile::DiskHttpCache);
    }
    {
        QWebEngineView view(profile ? profile.get() : QWebEngineProfile::defaultProfile());
        view.resize(1024, 768);
        view.load(QUrl(address));
        view.show();
        const int code = app.exec();
        return code; // the view goes before its profile
    }
}
