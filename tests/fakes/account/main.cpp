// Runs the account fake on 127.0.0.1 until it is killed. It prints the service settings that point
// a browser at it (and, with --home, stores them in that home's user defaults), then each
// verification code it issues, since no text message is sent, and each sign-in with the
// application id the client gave.
#include "platform/VLFileWriter.h"
#include "platform/VLProgramEnd.h"
#include "platform/VLUserDefaults.h"
#include "tests/fakes/VLFakeAccountService.h"
#include "tests/fakes/VLFakeProgram.h"

#include <QDir>

#include <cstdio>

// Sets up in a fixed order: accounts and callbacks, then the server, then its certificate, then
// the settings that name that certificate. A failure at any step returns before serve(), which is
// handed the settings lines, so no settings are printed for a service that did not come up.
int main(int argc, char **argv)
{
    VLFakeProgram program(argc, argv, QStringLiteral("Loopback fake of the account service."));
    if (!program.parse({
            { QStringLiteral("vcode"), QStringLiteral("Issue this verification code every time."),
                QStringLiteral("code") },
            { QStringLiteral("home"),
                QStringLiteral("A browser home (VL_HOME) whose user defaults get the settings."),
                QStringLiteral("dir") },
            { QStringLiteral("user"),
                QStringLiteral("An account that exists from the start, as NAME:PASSWORD; may be repeated."),
                QStringLiteral("name:password") },
        }))
        return VLFakeProgram::kBadUsage;
    const QCommandLineParser &options = program.options();

    VLFakeAccountService service;
    service.setVerificationCode(options.value(QStringLiteral("vcode")));
    for (const QString &user : options.values(QStringLiteral("user"))) {
        // Splits at the first colon, so "bob:a:b" is the account "bob" with the password "a:b". A
        // missing colon (-1) and an empty name (0) are both refused; "bob:" passes with an empty
        // password.
        const int colon = user.indexOf(QLatin1Char(':'));
        if (colon <= 0)
            return VLFakeProgram::fail(VLFakeProgram::kBadUsage,
                QStringLiteral("bad user \"%1\": expected NAME:PASSWORD").arg(user));
        service.addAccount(user.left(colon), user.mid(colon + 1));
    }
    // Both callbacks are in place before startTls(), so the first client's code and sign-in are
    // printed too. Each line is flushed at once, since stdout is buffered when it goes to a pipe
    // or file and a waiting reader would not see it.
    service.setCodeIssued([](const QString &country, const QString &mobile, const QString &code) {
        std::printf(
            "verification code for +%s %s: %s\n", qPrintable(country), qPrintable(mobile), qPrintable(code));
        std::fflush(stdout);
    });
    service.setSignedIn([](const QString &account, const QString &app) {
        std::printf("signed in: %s from app %s\n", qPrintable(account), qPrintable(app));
        std::fflush(stdout);
    });
    if (!service.startTls(program.port()))
        return VLFakeProgram::fail(
            VLFakeProgram::kCannotStart, QStringLiteral("could not start the service"));
    const QString home = options.value(QStringLiteral("home"));
    // Made absolute because the path is handed on in the client settings, and the browser reading
    // them may run in another directory. Without --home the certificate lands in the current
    // directory.
    const QString caPath = QDir(home.isEmpty() ? QDir::currentPath() : home)
                               .absoluteFilePath(QStringLiteral("account-service-ca.pem"));
    // Must come before writeCertificate(), which puts its file into this directory; an existing
    // directory is fine.
    if (!home.isEmpty())
        QDir().mkpath(home);
    if (!service.writeCertificate(caPath))
        return VLFakeProgram::fail(
            VLFakeProgram::kCannotStart, QStringLiteral("could not write %1").arg(caPath));
    const QVariantMap settings = service.clientSettings(caPath);
    QStringList lines { QStringLiteral("service settings (user default \"ServiceSettings\"):") };
    for (auto it = settings.cbegin(); it != settings.cend(); ++it)
        lines << QStringLiteral("  %1 = %2").arg(it.key(), it.value().toString());
    if (!home.isEmpty()) {
        // Set before standardUserDefaults() is first called here, so that the defaults opened are
        // those of the given home and not of whoever runs the fake.
        qputenv("VL_HOME", QDir(home).absolutePath().toUtf8());
        VLUserDefaults &defaults = VLUserDefaults::standardUserDefaults();
        // Merges into what the home already holds: a "pushHost" stored earlier stays unless these
        // settings name it as well, while entries of the same name are replaced.
        QVariantMap stored = defaults.dictionaryForKey(QStringLiteral("ServiceSettings"));
        for (auto it = settings.cbegin(); it != settings.cend(); ++it)
            stored.insert(it.key(), it.value());
        defaults.setObjectForKey(stored, QStringLiteral("ServiceSettings"));
        defaults.synchronize();
        // Said only once on disk: a program started on the home right after reads them there.
        if (!VLFileWriter::flush(QDeadlineTimer(60000)))
            return VLFakeProgram::fail(VLFakeProgram::kCannotStart,
                QStringLiteral("could not store the settings in the user defaults of %1").arg(home));
        lines << QStringLiteral("stored in the user defaults of %1").arg(home);
    }
    return VLProgramEnd::end(program.serve(lines));
}
