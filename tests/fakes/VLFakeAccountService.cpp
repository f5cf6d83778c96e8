#include "tests/fakes/VLFakeAccountService.h"

#include "tests/fakes/LoopbackTlsOrigin.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>

namespace {

QString randomHex(int bytes)
{
    QByteArray data(bytes, Qt::Uninitialized);
    for (char &c : data)
        c = char(QRandomGenerator::global()->bounded(256));
    return QString::fromLatin1(data.toHex());
}

VLFakeHttpResponse json(const QJsonObject &object)
{
    return VLFakeHttpResponse::text(
        200, QJsonDocument(object).toJson(QJsonDocument::Compact), "application/json");
}

} // namespace

VLFakeAccountService::VLFakeAccountService()
{
    for (const char *region : { "/cn", "/com" })
        route("POST", QByteArray(region) + "/v2/login",
            [this](const VLFakeHttpRequest &r) { return login(r); });
}

bool VLFakeAccountService::startTls()
{
    QSslConfiguration configuration;
    if (!LoopbackTlsOrigin::makeServerConfiguration(configuration, m_certificatePem))
        return false;
    setSslConfiguration(configuration);
    return start();
}

bool VLFakeAccountService::writeCertificate(const QString &path) const
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(m_certificatePem) != m_certificatePem.size())
        return false;
    return true;
}

qint64 VLFakeAccountService::addAccount(const QString &name, const QString &password, const QString &region)
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    Account account;
    account.uid = m_nextUid++;
    account.passwordHash = QString::fromLatin1(
        QCryptographicHash::hash(password.toUtf8(), QCryptographicHash::Sha256).toHex());
    account.key = randomHex(16);
    account.vorAuth = randomHex(20);
    account.region = region;
    m_accounts.insert(name, account);
    return account.uid;
}

std::optional<VLFakeAccountService::Account> VLFakeAccountService::account(const QString &name) const
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    const auto it = m_accounts.constFind(name);
    if (it == m_accounts.cend())
        return std::nullopt;
    return *it;
}

void VLFakeAccountService::setLoginAnswer(std::optional<QByteArray> body)
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    m_loginAnswer = std::move(body);
}

VLFakeHttpResponse VLFakeAccountService::login(const VLFakeHttpRequest &request)
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    if (m_loginAnswer)
        return VLFakeHttpResponse::text(200, *m_loginAnswer, "application/json");
    if (!request.header("content-type").startsWith("application/json"))
        return VLFakeHttpResponse::text(415, "<html><body>unsupported</body></html>", "text/html");
    const QJsonObject body = QJsonDocument::fromJson(request.body).object();
    const auto found = m_accounts.constFind(body.value("account").toString());
    if (found == m_accounts.cend())
        return json({ { "result", 103 }, { "message", "account not found" } });
    if (found->passwordHash != body.value("password").toString())
        return json({ { "result", 102 }, { "message", "wrong password" } });
    return json({ { "result", 1 }, { "user_id", found->uid }, { "key", found->key },
        { "vorauth", found->vorAuth }, { "region_domain", found->region } });
}
