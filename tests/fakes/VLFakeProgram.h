#pragma once

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QList>
#include <QString>
#include <QStringList>

// The frame of a fake run as a program of its own, so that a person or a benchmark can point the
// browser or the engine at it: the application, a command line with --help and --port (0, the
// default, for any free port) beside the fake's own options, messages on the standard error with
// the exit status to give, and, once the fake listens on 127.0.0.1, what to read on the standard
// output; then it serves until the process is killed.
// Used from main() only, on the main thread.
class VLFakeProgram {
public:
    // argc and argv are main's: the application keeps referring to them.
    VLFakeProgram(int &argc, char **argv, const QString &description);

    // Reads the command line with the fake's own options besides --port; --help prints and exits.
    // False, after saying so on the standard error, when --port is no port number.
    bool parse(const QList<QCommandLineOption> &options = {});
    const QCommandLineParser &options() const { return m_parser; }
    quint16 port() const { return m_port; }

    // Says message on the standard error; answers code as main's exit status.
    static int fail(int code, const QString &message);
    // The fake could not listen on the port asked for.
    int listenFailed() const;
    // Prints the lines on the standard output, then serves until the process is killed.
    int serve(const QStringList &lines = {});

    // Exit statuses: a command line that cannot be followed, and a fake that cannot start.
    static constexpr int kBadUsage = 2;
    static constexpr int kCannotStart = 1;

private:
    QCoreApplication m_app;
    QCommandLineParser m_parser;
    quint16 m_port = 0;
};
