// Runs the file-sync fake on 127.0.0.1 until it is killed, and prints the address to give the
// engine as its service host (the resources live below "<address>/filesync").
#include "tests/fakes/VLFakeFileSyncService.h"
#include "tests/fakes/VLFakeProgram.h"

#include <QFile>

int main(int argc, char **argv)
{
    VLFakeProgram program(argc, argv, QStringLiteral("Loopback fake of the file-sync service."));
    if (!program.parse({
            { QStringLiteral("user"),
                QStringLiteral(
                    "A user that may sign in, as ID:KEY; may be repeated (default test:test-key)."),
                QStringLiteral("id:key") },
            { QStringLiteral("quiet-log"), QStringLiteral("Keep no record of requests (long runs).") },
            { QStringLiteral("no-content-check"),
                QStringLiteral("Do not re-hash whole contents on announce (segments are still checked).") },
            { QStringLiteral("no-segment-check"),
                QStringLiteral("Do not check uploaded segments against their names (benchmarks).") },
            { QStringLiteral("put"),
                QStringLiteral(
                    "Put a local file into an app of the first user before serving, as APP/PATH=FILE; "
                    "may be repeated."),
                QStringLiteral("app/path=file") },
        }))
        return VLFakeProgram::kBadUsage;
    const QCommandLineParser &options = program.options();

    VLFakeFileSyncService service;
    // A program that may move gigabytes keeps no copy of every request.
    service.setRecordRequests(!options.isSet(QStringLiteral("quiet-log")));
    // The two content options are negative, so both checks run unless their option is given.
    service.setVerifyContentDigest(!options.isSet(QStringLiteral("no-content-check")));
    service.setVerifySegments(!options.isSet(QStringLiteral("no-segment-check")));
    // The default user exists only when no --user is given; naming one replaces it. The list is
    // therefore never empty below.
    QStringList users = options.values(QStringLiteral("user"));
    if (users.isEmpty())
        users.append(QStringLiteral("test:test-key"));
    for (const QString &user : users) {
        // The first colon splits, so a key may hold colons itself: "a:b:c" is user "a" with key
        // "b:c". A missing colon (-1) and an empty ID (0) are both refused, while an empty key
        // passes.
        const int colon = user.indexOf(QLatin1Char(':'));
        if (colon <= 0)
            return VLFakeProgram::fail(
                VLFakeProgram::kBadUsage, QStringLiteral("bad user \"%1\": expected ID:KEY").arg(user));
        service.addUser(user.left(colon), user.mid(colon + 1));
    }
    // The loop above has already checked that this entry has a colon after at least one character.
    const QString firstUser = users.first().left(users.first().indexOf(QLatin1Char(':')));
    for (const QString &put : options.values(QStringLiteral("put"))) {
        // The first slash ends the app and the first "=" ends the path. For
        // "notes/docs/a.txt=/tmp/a.txt" they stand at 5 and 16, so the path is the 10 characters
        // from 6, "docs/a.txt", and the file name starts at 17. The path cannot contain "=", but
        // the file name can.
        const int slash = put.indexOf(QLatin1Char('/'));
        const int eq = put.indexOf(QLatin1Char('='));
        QFile file(put.mid(eq + 1));
        // The position test refuses an empty app, an empty path, a missing "=" and a slash found
        // only in the file name, as in "a=/tmp/x". It comes first, so such a file is not opened.
        if (slash <= 0 || eq <= slash + 1 || !file.open(QIODevice::ReadOnly))
            return VLFakeProgram::fail(VLFakeProgram::kBadUsage,
                QStringLiteral("bad --put \"%1\": expected APP/PATH=FILE of a readable file").arg(put));
        service.putFile(firstUser, put.left(slash), put.mid(slash + 1, eq - slash - 1), file.readAll());
    }
    // Users and files are in place before the service listens, so the first request already finds
    // them.
    if (!service.start(program.port()))
        return program.listenFailed();
    return program.serve({ service.baseUrl() });
}
