#include "core/Account/VLAccountManager.h"

const QString VLAccountChangedNotification = QStringLiteral("vl:account_user_changed");
const QString VLAccountAvatarDownloadedNotification = QStringLiteral("vl:account_avatar_downloaded");
const QString VLAccountProfileUpdatedNotification = QStringLiteral("vl:account_profile_updated");
const QString VLPkgType = QStringLiteral("intl");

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
    // No user can be remembered yet: the automatic sign-in ends silently, as it does for a
    // missing cache.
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
    m_appVer.clear();
    m_appId.clear();
    m_deviceID.clear();
    m_pushToken.clear();
    m_pkgType.clear();
    VLSingleton::singletonDealloc();
}
