// Runs the account fake on 127.0.0.1 until it is killed. It prints the service settings that point
// a browser at it (and, with --home, stores them in that home's user defaults), then each
// verification code it issues, since no text message is sent.
#include "platform/VLUserDefaults.h"
#include "tests/fakes/VLFakeAccountService.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Loopback fake of the account service."));
    parser.addHelpOption();
    parser.addOption({ QStringLiteral("port"), QStringLiteral("Port of the service (0: any free one)."),
        QStringLiteral("port"), QStringLiteral("0") });
    parser.addOption({ QStringLiteral("vcode"), QStringLiteral("Issue this verification code every time."),
        QStringLiteral("code") });
    parser.addOption({ QStringLiteral("home"),
        QStringLiteral("A browser home (VL_HOME) whose user defaults get the settings."),
        QStringLiteral("dir") });
    parser.addOption({ QStringLiteral("user"),
        QStringLiteral("An account that exists from the start, as NAME:PASSWORD; may be repeated."),
        QStringLiteral("name:password") });
    parser.process(app);

    bool ok = false;
    const uint port = parser.value(QStringLiteral("port")).toUInt(&ok);
    if (!ok || port > 65535) {
        std::fprintf(stderr, "bad port\n");
        return 2;
    }
    VLFakeAccountService service;
    service.setVerificationCode(parser.value(QStringLiteral("vcode")));
    for (const QString &user : parser.values(QStringLiteral("user"))) {
        const int colon = user.indexOf(QLatin1Char(':'));
        if (colon <= 0) {
            std::fprintf(stderr, "bad user \"%s\": expected NAME:PASSWORD\n", qPrintable(user.left(colon)));
            return 2;
        }
        service.addAccount(user.left(colon), user.mid(colon + 1));
    }
    service.setCodeIssued([](const QString &country, const QString &mobile, const QString &code) {
        std::printf(
            "verification code for +%s %s: %s\n", qPrintable(country), qPrintable(mobile), qPrintable(code));
        std::fflush(stdout);
    });
    if (!service.startTls(quint16(port))) {
        std::fprintf(stderr, "could not start the service\n");
        return 1;
    }
    const QString home = parser.value(QStringLiteral("home"));
    const QString caPath = QDir(home.isEmpty() ? QDir::currentPath() : home)
                               .absoluteFilePath(QStringLiteral("account-service-ca.pem"));
    if (!home.isEmpty())
        QDir().mkpath(home);
    if (!service.writeCertificate(caPath)) {
        std::fprintf(stderr, "could not write %s\n", qPrintable(caPath));
        return 1;
    }
    const QVariantMap settings = service.clientSettings(caPath);
    std::printf("service settings (user default \"ServiceSettings\"):\n");
    for (auto it = settings.cbegin(); it != settings.cend(); ++it)
        std::printf("  %s = %s\n", qPrintable(it.key()), qPrintable(it.value().toString()));
    if (!home.isEmpty()) {
        qputenv("VL_HOME", QDir(home).absolutePath().toUtf8());
        VLUserDefaults &defaults = VLUserDefaults::standardUserDefaults();
        QVariantMap stored = defaults.dictionaryForKey(QStringLiteral("ServiceSettings"));
        for (auto it = settings.cbegin(); it != settings.cend(); ++it)
            stored.insert(it.key(), it.value());
        defaults.setObjectForKey(stored, QStringLiteral("ServiceSettings"));
        defaults.synchronize();
        std::printf("stored in the user defaults of %s\n", qPrintable(home));
    }
    std::fflush(stdout);
    return app.exec();
}
