/*
 * Takes a fake from main's arguments to a running event loop: parse() settles the port, and
 * serve() or listenFailed() then gives the exit status.
 */
#include "tests/fakes/VLFakeProgram.h"

#include <cstdio>

VLFakeProgram::VLFakeProgram(int &argc, char **argv, const QString &description)
    : m_app(argc, argv)
{
    m_parser.setApplicationDescription(description);
    m_parser.addHelpOption();
    m_parser.addOption({ QStringLiteral("port"), QStringLiteral("Port to listen on (0: any free one)."),
        QStringLiteral("port"), QStringLiteral("0") });
}

bool VLFakeProgram::parse(const QList<QCommandLineOption> &options)
{
    m_parser.addOptions(options);
    m_parser.process(m_app);
    bool ok = false;
    const uint port = m_parser.value(QStringLiteral("port")).toUInt(&ok);
    // The range is checked before the narrowing cast, since 65536 would otherwise turn into 0, the
    // value for any free port.
    if (!ok || port > 65535) {
        fail(kBadUsage, QStringLiteral("bad port"));
        return false;
    }
    m_port = quint16(port);
    return true;
}

int VLFakeProgram::fail(int code, const QString &message)
{
    std::fprintf(stderr, "%s\n", qPrintable(message));
    return code;
}

int VLFakeProgram::listenFailed() const
{
    return fail(kCannotStart, QStringLiteral("cannot listen on 127.0.0.1:%1").arg(m_port));
}

int VLFakeProgram::serve(const QStringList &lines)
{
    for (const QString &line : lines)
        std::printf("%s\n", qPrintable(line));
    // Output to a pipe is buffered and exec() blocks, so a program waiting for these lines would
    // not get them without the flush.
    std::fflush(stdout);
    return m_app.exec();
}
