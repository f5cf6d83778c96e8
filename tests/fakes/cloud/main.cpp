// Runs the push, device and transfer fakes on 127.0.0.1 until it is killed, wired together as the
// services are: a device's bind or leave is announced to the user's devices over the push channel,
// and an item sent to a device or shared with a person is announced to them there. It prints the
// service settings (user default "ServiceSettings") that point a browser at them, then what each
// client says of itself as it binds a device or a push channel (never its key or token).
//
// All three serve TLS (https, wss) with one certificate made at start, which nobody trusts: --ca
// adds it to a PEM file, meant to be the one the browser's setting "accountExtraCaFile" names (the
// account fake's), so that the browser trusts both fakes and still verifies every connection.
//
// --share-verdicts scripts the verdict header of the first shares, one value each in turn ("none":
// no header, as a refusal without a verdict), so that a refused share can be tried.
#include "tests/fakes/LoopbackTlsOrigin.h"
#include "tests/fakes/VLFakeDeviceService.h"
#include "tests/fakes/VLFakeProgram.h"
#include "tests/fakes/VLFakePushService.h"
#include "tests/fakes/VLFakeTransferService.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <cstdio>
#include <mutex>
#include <optional>
#include <utility>

namespace {

void printLine(const char *what, const QJsonObject &object)
{
    std::printf("%s: %s\n", what, QJsonDocument(object).toJson(QJsonDocument::Compact).constData());
    std::fflush(stdout);
}

// The transfer fake whose first shares get the given verdict headers, in turn.
class ScriptedTransferService : public VLFakeTransferService {
public:
    explicit ScriptedTransferService(QStringList verdicts)
        : m_verdicts(std::move(verdicts))
    { }

protected:
    VLFakeHttpResponse handle(const VLFakeHttpRequest &request) override
    {
        if (request.method == "POST" && request.path == "/share") {
            std::optional<QString> verdict;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                if (!m_verdicts.isEmpty())
                    verdict = m_verdicts.takeFirst();
            }
            if (verdict) {
                Script next;
                next.resultCode = *verdict == QLatin1String("none") ? QByteArray() : verdict->toLatin1();
                next.times = 1;
                script(QStringLiteral("share"), next);
            }
        }
        return VLFakeTransferService::handle(request);
    }

private:
    std::mutex m_mutex;
    QStringList m_verdicts;
};

} // namespace

int main(int argc, char **argv)
{
    VLFakeProgram program(argc, argv,
        QStringLiteral("Loopback fakes of the push, device and transfer services, on free ports."));
    if (!program.parse({
            { QStringLiteral("user"),
                QStringLiteral("A user the services know, as ID:KEY (the file-sync fake's form; the id "
                               "a whole number); may be repeated (default 1:test-key)."),
                QStringLiteral("id:key") },
            { QStringLiteral("ca"),
                QStringLiteral("Append the services' certificate to this PEM file (made if missing)."),
                QStringLiteral("file") },
            { QStringLiteral("share-verdicts"),
                QStringLiteral("The verdict header of the first shares, in turn, comma-separated "
                               "(200, 420, ...; none: no header); later shares get 200."),
                QStringLiteral("list") },
        }))
        return VLFakeProgram::kBadUsage;
    if (program.port() != 0)
        return VLFakeProgram::fail(
            VLFakeProgram::kBadUsage, QStringLiteral("--port: the three services take free ports"));

    QStringList users = program.options().values(QStringLiteral("user"));
    if (users.isEmpty())
        users.append(QStringLiteral("1:test-key"));
    VLFakePushService push;
    VLFakeDeviceService devices;
    ScriptedTransferService transfer(program.options()
                                         .value(QStringLiteral("share-verdicts"))
                                         .split(QLatin1Char(','), Qt::SkipEmptyParts));
    for (const QString &user : users) {
        const int colon = user.indexOf(QLatin1Char(':'));
        bool number = false;
        const qint64 uid = user.left(colon).toLongLong(&number);
        if (colon <= 0 || !number)
            return VLFakeProgram::fail(VLFakeProgram::kBadUsage,
                QStringLiteral("bad user \"%1\": expected ID:KEY with a numeric ID").arg(user));
        devices.setUser(uid, user.mid(colon + 1));
        transfer.addUser(user.left(colon), user.mid(colon + 1));
    }
    QSslConfiguration tls;
    QByteArray certificate;
    if (!LoopbackTlsOrigin::makeServerConfiguration(tls, certificate))
        return VLFakeProgram::fail(
            VLFakeProgram::kCannotStart, QStringLiteral("could not make a certificate"));
    devices.setSslConfiguration(tls);
    if (!push.start(tls) || !devices.start() || !transfer.startService(tls))
        return VLFakeProgram::fail(
            VLFakeProgram::kCannotStart, QStringLiteral("could not start the services"));
    if (const QString ca = program.options().value(QStringLiteral("ca")); !ca.isEmpty()) {
        QFile file(ca);
        if (!file.open(QIODevice::Append) || file.write('\n' + certificate) != certificate.size() + 1)
            return VLFakeProgram::fail(
                VLFakeProgram::kCannotStart, QStringLiteral("could not write %1").arg(ca));
    }
    devices.setPushService(&push);
    transfer.setPushService(&push);
    devices.setDeviceBound([](qint64, const QJsonObject &device) { printLine("device bound", device); });
    QObject::connect(
        &push, &VLFakePushService::frameReceived, [](const QString &protocol, const QVariantMap &data) {
            if (protocol != QLatin1String("ClientBinding"))
                return;
            for (const QVariant &entry : data.value(QStringLiteral("client_list")).toList()) {
                QJsonObject client = QJsonObject::fromVariantMap(entry.toMap());
                client.remove(QStringLiteral("auth_token"));
                printLine("push client", client);
            }
        });
    return program.serve({ QStringLiteral("service settings (user default \"ServiceSettings\"):"),
        QStringLiteral("  pushHost = %1").arg(push.url()),
        QStringLiteral("  deviceHost = %1").arg(devices.baseUrl()),
        QStringLiteral("  transferHost = %1").arg(transfer.baseUrl()) });
}
