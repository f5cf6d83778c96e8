// Runs the file-sync fake on 127.0.0.1 until it is killed, and prints the address to give the
// engine as its service host (the resources live below "<address>/filesync").
#include "tests/fakes/VLFakeFileSyncService.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Loopback fake of the file-sync service."));
    parser.addHelpOption();
    parser.addOption({ QStringLiteral("port"), QStringLiteral("Port to listen on (0: any free one)."),
        QStringLiteral("port"), QStringLiteral("0") });
    parser.addOption({ QStringLiteral("user"),
        QStringLiteral("A user that may sign in, as ID:KEY; may be repeated (default test:test-key)."),
        QStringLiteral("id:key") });
    parser.addOption(
        { QStringLiteral("quiet-log"), QStringLiteral("Keep no record of requests (long runs).") });
    parser.addOption({ QStringLiteral("no-content-check"),
        QStringLiteral("Do not re-hash whole contents on announce (segments are still checked).") });
    parser.addOption({ QStringLiteral("no-segment-check"),
        QStringLiteral("Do not check uploaded segments against their names (benchmarks).") });
    parser.addOption({ QStringLiteral("put"),
        QStringLiteral("Put a local file into an app of the first user before serving, as APP/PATH=FILE; "
                       "may be repeated."),
        QStringLiteral("app/path=file") });
    parser.process(app);

    bool ok = false;
    const uint port = parser.value(QStringLiteral("port")).toUInt(&ok);
    if (!ok || port > 65535) {
        std::fprintf(stderr, "bad port\n");
        return 2;
    }
    VLFakeFileSyncService service;
    // A program that may move gigabytes keeps no copy of every request.
    service.setRecordRequests(!parser.isSet(QStringLiteral("quiet-log")));
    service.setVerifyContentDigest(!parser.isSet(QStringLiteral("no-content-check")));
    service.setVerifySegments(!parser.isSet(QStringLiteral("no-segment-check")));
    QStringList users = parser.values(QStringLiteral("user"));
    if (users.isEmpty())
        users.append(QStringLiteral("test:test-key"));
    for (const QString &user : users) {
        const int colon = user.indexOf(QLatin1Char(':'));
        if (colon <= 0) {
            std::fprintf(stderr, "bad user \"%s\": expected ID:KEY\n", qPrintable(user));
            return 2;
        }
        service.addUser(user.left(colon), user.mid(colon + 1));
    }
    const QString firstUser = users.first().left(users.first().indexOf(QLatin1Char(':')));
    for (const QString &put : parser.values(QStringLiteral("put"))) {
        const int slash = put.indexOf(QLatin1Char('/'));
        const int eq = put.indexOf(QLatin1Char('='));
        QFile file(put.mid(eq + 1));
        if (slash <= 0 || eq <= slash + 1 || !file.open(QIODevice::ReadOnly)) {
            std::fprintf(
                stderr, "bad --put \"%s\": expected APP/PATH=FILE of a readable file\n", qPrintable(put));
            return 2;
        }
        service.putFile(firstUser, put.left(slash), put.mid(slash + 1, eq - slash - 1), file.readAll());
    }
    if (!service.start(quint16(port))) {
        std::fprintf(stderr, "cannot listen on 127.0.0.1:%u\n", port);
        return 1;
    }
    std::printf("%s\n", qPrintable(service.baseUrl()));
    std::fflush(stdout);
    return app.exec();
}
