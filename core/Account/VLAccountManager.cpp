#include "core/Account/VLAccountManager.h"

#include "core/Account/VLAccountCache.h"
#include "core/Account/VLAccountLoginAnswer.h"
#include "core/Account/VLAccountRequest.h"
#include "core/Utils/Utils.h"
#include "platform/VLNotificationCenter.h"
#include "platform/VLServiceSettings.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>

const QString VLAccountChangedNotification = QStringLiteral("vl:account_user_changed");
const QString VLAccountAvatarDownloadedNotification = QStringLiteral("vl:account_avatar_downloaded");
const QString VLAccountProfileUpdatedNotification = QStringLiteral("vl:account_profile_updated");
const QString VLAccountLoginingChangedNotification = QStringLiteral("vl:account_logining_changed");
const QString VLAccountClearUserDataNotification = QStringLiteral("vl:account_clear_user_data");
const QString VLPkgType = QStringLiteral("intl");

namespace {

const QString kVorAuthCookie = QStringLiteral("VORAUTH");
constexpr int kSignInTimeoutMs = 30000;

QByteArray jsonText(const QString &text)
{
    // One value of an array, written by the JSON writer, so that whatever was typed is escaped.
    QByteArray array = QJsonDocument(QJsonArray { text }).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

QString regionSuffix(const QString &region)
{
    return region == QLatin1String("cn") ? QStringLiteral("Cn") : QStringLiteral("Com");
}

} // namespace

QString VLAccountManager::regionForSignIn(const QString &regionDomain)
{
    if (!regionDomain.trimmed().isEmpty())
        return regionDomain;
    return Utils::userPreferredLanguage() == QLatin1String("zh-Hans") ? QStringLiteral("cn")
                                                                      : QStringLiteral("com");
}

QString VLAccountManager::signInBase(const QString &regionDomain)
{
    const QString region = regionDomain == QLatin1String("cn") || regionDomain == QLatin1String("com")
        ? regionDomain
        : regionForSignIn(QString());
    return VLServiceSettings::stringValue(QStringLiteral("accountHost") + regionSuffix(region));
}

QByteArray VLAccountManager::loginBody(const VLUser &user) const
{
    const QList<QPair<const char *, QString>> members {
        { "app", appId() },
        { "ver", appVer() },
        { "device", deviceID() },
        { "product_type", pkgType() },
        { "password", Utils::SHA256EncodeFromString(user.password) },
        { "account", user.userName },
    };
    QByteArray body = "{";
    for (const auto &member : members) {
        if (body.size() > 1)
            body += ',';
        body += '"' + QByteArray(member.first) + "\":" + jsonText(member.second);
    }
    return body + '}';
}

void VLAccountManager::loginAsAccountPasswordRegionDomainOptionResult(const QString &account,
    const QString &password, const QString &regionDomain, int option, ResultBlock result)
{
    VLUser user;
    user.userName = account;
    user.password = password;
    user.regionDomain = regionForSignIn(regionDomain);
    logginAsUserOptionResult(user, option, std::move(result));
}

void VLAccountManager::logginAsUserOptionResult(const VLUser &user, int option, ResultBlock result)
{
    auto *request = new VLAccountRequest(
        signInBase(user.regionDomain), QStringLiteral("/v2/login"), loginBody(user), kSignInTimeoutMs);
    request->setHeader("Charset", "UTF-8");
    request->setHeader("Content-Type", "application/json");
    request->setFinished(
        [this, alive = std::weak_ptr<bool>(m_alive), user, option, result](const VLAccountReply &reply) {
            if (alive.expired())
                return;
            setLogining(false);
            QVariantMap dictionary = reply.outcome == VLAccountReply::Outcome::Answered
                ? handleLoginAnswer(user, option, reply.body)
                : VLAccountRequest::outcomeDictionary(reply);
            if (result)
                QMetaObject::invokeMethod(
                    qApp, [result, dictionary] { result(dictionary); }, Qt::QueuedConnection);
        });
    request->start();
    setLogining(true);
}

QVariantMap VLAccountManager::handleLoginAnswer(VLUser user, int option, const QByteArray &body)
{
    const VLAccountLoginAnswer answer = VLAccountLoginAnswer::parse(body);
    if (answer.kind != VLAccountLoginAnswer::Kind::SignedIn)
        return answer.resultDictionary();
    user.setValid(true);
    user.uid = answer.uid;
    user.key = answer.key;
    user.vorAuth = answer.vorAuth;
    if (!answer.regionDomain.isNull())
        user.regionDomain = answer.regionDomain;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_onLineUser = user;
        m_saveUserPassword = option == 1 || option == 2;
    }
    VLAccountCache::writeUserDataToFile(user, option == 1 || option == 2);
    if (option == 2)
        VLAccountCache::writeAutoLoginUserToFile(user);
    if (m_cookies) {
        m_cookies->deleteCookiesNamed(kVorAuthCookie);
        if (!user.vorAuth.isEmpty()) {
            for (const char *region : { "Cn", "Com" }) {
                const QString domain = VLServiceSettings::stringValue(
                    QStringLiteral("accountCookieDomain") + QLatin1String(region));
                if (!domain.isEmpty())
                    m_cookies->setCookie(kVorAuthCookie, user.vorAuth, domain);
            }
        }
    }
    VLNotificationCenter::defaultCenter().post(VLAccountChangedNotification);
    return answer.resultDictionary();
}

void VLAccountManager::logoutAndClearUserData(bool clear)
{
    const std::optional<VLUser> user = currentUser();
    if (user) {
        VLAccountCache::forgetSignedOutUser(*user, clear);
        if (clear && user->uid)
            VLNotificationCenter::defaultCenter().post(VLAccountClearUserDataNotification, *user->uid);
    }
    if (m_cookies)
        m_cookies->deleteCookiesNamed(kVorAuthCookie);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_logoutUserID = user ? user->uid : std::nullopt;
        m_onLineUser.reset();
    }
    VLNotificationCenter::defaultCenter().post(VLAccountChangedNotification);
}

bool VLAccountManager::saveUserPassword() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_saveUserPassword;
}

void VLAccountManager::setCookies(std::shared_ptr<VLAccountCookies> cookies)
{
    m_cookies = std::move(cookies);
}

void VLAccountManager::setLogining(bool logining)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_isLogining == logining)
            return;
        m_isLogining = logining;
    }
    VLNotificationCenter::defaultCenter().post(VLAccountLoginingChangedNotification);
}

void VLAccountManager::initlizedWithVersionAppIdDeviceDeviceTokenPkgType(const QString &version,
    const QString &appId, const QString &deviceId, const QString &deviceToken, const QString &pkgType)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_appVer = version;
    m_appId = appId;
    m_deviceID = deviceId;
    m_pushToken = deviceToken;
    m_pkgType = pkgType;
}

void VLAccountManager::autoLogin()
{
    const std::optional<qint64> uid = VLAccountCache::autoLoginUid();
    if (!uid)
        return;
    const std::optional<VLUser> user = VLAccountCache::userFromCacheWithUid(*uid);
    if (user)
        logginAsUserOptionResult(*user, 2, nullptr);
}

bool VLAccountManager::isDefaultUser() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return !m_onLineUser;
}

std::optional<VLUser> VLAccountManager::currentUser() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_onLineUser;
}

std::optional<qint64> VLAccountManager::currentUserID() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_onLineUser ? m_onLineUser->uid : std::nullopt;
}

QString VLAccountManager::currentUserKey() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_onLineUser ? m_onLineUser->key : QString();
}

QString VLAccountManager::currentUserAuth() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_onLineUser ? m_onLineUser->vorAuth : QString();
}

bool VLAccountManager::isCurrentUserValid() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_onLineUser && m_onLineUser->isValid();
}

bool VLAccountManager::isLogining() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_isLogining;
}

std::optional<qint64> VLAccountManager::logoutUserID() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_logoutUserID;
}

void VLAccountManager::updateProfile()
{
    // The guest has no profile to refresh.
}

QString VLAccountManager::appVer() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_appVer;
}

QString VLAccountManager::appId() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_appId;
}

QString VLAccountManager::pkgType() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_pkgType;
}

QString VLAccountManager::deviceID() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_deviceID;
}

void VLAccountManager::setDeviceID(const QString &deviceId)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_deviceID = deviceId;
}

QString VLAccountManager::applePushDeviceToken() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_pushToken;
}

void VLAccountManager::setApplePushDeviceToken(const QString &token)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_pushToken = token;
}

void VLAccountManager::singletonDealloc()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_onLineUser.reset();
    m_alive.reset();
    m_cookies.reset();
    m_appVer.clear();
    m_appId.clear();
    m_deviceID.clear();
    m_pushToken.clear();
    m_pkgType.clear();
    VLSingleton::singletonDealloc();
}
