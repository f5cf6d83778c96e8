// Runs the configuration fake on 127.0.0.1 until it is killed, and prints the address to give the
// browser as its "updateConfigHost" service setting.
#include "tests/fakes/VLFakeQuickDialService.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Loopback fake of the update and quick-dial configuration service."));
    parser.addHelpOption();
    parser.addOption({ QStringLiteral("port"), QStringLiteral("Port to listen on (0: any free one)."),
        QStringLiteral("port"), QStringLiteral("0") });
    parser.addOption({ QStringLiteral("dir"),
        QStringLiteral("Serve the files of this folder at /res/<name> (for example your own quickdial.xml, "
                       "in which {base} stands for the fake's address)."),
        QStringLiteral("folder") });
    parser.process(app);

    bool ok = false;
    const uint port = parser.value(QStringLiteral("port")).toUInt(&ok);
    if (!ok || port > 65535) {
        std::fprintf(stderr, "bad port\n");
        return 2;
    }
    VLFakeQuickDialService service;
    if (parser.isSet(QStringLiteral("dir")) && service.loadFolder(parser.value(QStringLiteral("dir"))) == 0) {
        std::fprintf(stderr, "no readable file in %s\n", qPrintable(parser.value(QStringLiteral("dir"))));
        return 2;
    }
    if (!service.start(quint16(port))) {
        std::fprintf(stderr, "cannot listen on 127.0.0.1:%u\n", port);
        return 1;
    }
    std::printf("%s\n", qPrintable(service.baseUrl()));
    std::fflush(stdout);
    return app.exec();
}
