#pragma once

#include "core/Account/VLUser.h"
#include "core/Utils/VLSingleton.h"

#include <QString>

#include <mutex>
#include <optional>

// Notifications of the account, posted on the main thread.
extern const QString VLAccountChangedNotification; // "vl:account_user_changed"
extern const QString VLAccountAvatarDownloadedNotification; // "vl:account_avatar_downloaded"
extern const QString VLAccountProfileUpdatedNotification; // "vl:account_profile_updated"
extern const QString VLPkgType; // "intl"

// The only place that knows who is signed in. Called on the main thread, except the reads of the
// current user (currentUserID(), isDefaultUser(), currentUser(), currentUserKey()), which any
// thread may make: the per-user folder and databases follow currentUserID() from database threads.
//
// Until the account service's sign-in is built the manager answers for the guest: nobody is
// signed in and autoLogin() ends silently (no remembered user).
class VLAccountManager : public VLSingleton {
    VL_SINGLETON(VLAccountManager)

public:
    void initlizedWithVersionAppIdDeviceDeviceTokenPkgType(const QString &version, const QString &appId,
        const QString &deviceId, const QString &deviceToken, const QString &pkgType);
    void autoLogin();

    bool isDefaultUser() const;
    std::optional<VLUser> currentUser() const; // a copy; nothing for the guest
    std::optional<qint64> currentUserID() const;
    QString currentUserKey() const; // null for the guest
    QString currentUserAuth() const; // null for the guest
    bool isCurrentUserValid() const;
    bool isLogining() const;
    std::optional<qint64> logoutUserID() const;
    void updateProfile();

    QString appVer() const;
    QString appId() const;
    QString pkgType() const;
    QString deviceID() const;
    void setDeviceID(const QString &deviceId);
    QString applePushDeviceToken() const;
    void setApplePushDeviceToken(const QString &token);

private:
    VLAccountManager() = default;
    ~VLAccountManager() override = default;
    void singletonDealloc() override;

    mutable std::mutex m_mutex; // guards every field below
    QString m_appVer;
    QString m_appId;
    QString m_deviceID;
    QString m_pushToken;
    QString m_pkgType;
    std::optional<VLUser> m_onLineUser;
    std::optional<qint64> m_logoutUserID;
    bool m_isLogining = false;
};
