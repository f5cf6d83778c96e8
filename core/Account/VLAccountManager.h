#pragma once

#include "core/Account/VLAccountForm.h"
#include "core/Account/VLUser.h"
#include "core/Utils/VLSingleton.h"

#include <QByteArray>

class VLAccountServiceAnswer;
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

// Notifications of the account, posted on the main thread.
extern const QString VLAccountChangedNotification; // "vl:account_user_changed"
extern const QString VLAccountAvatarDownloadedNotification; // "vl:account_avatar_downloaded"
extern const QString VLAccountProfileUpdatedNotification; // "vl:account_profile_updated"
extern const QString VLAccountLoginingChangedNotification; // "vl:account_logining_changed"
extern const QString VLAccountClearUserDataNotification; // "vl:account_clear_user_data" (object: uid)
extern const QString VLPkgType; // "intl"

// How the manager reaches the browser's cookie store (the web profile's), installed by the
// application; without one no cookie is set or deleted. Domains compare without a leading dot.
class VLAccountCookies {
public:
    virtual ~VLAccountCookies() = default;
    // A session cookie of the account service's pages: path "/", 30 days.
    virtual void setCookie(const QString &name, const QString &value, const QString &domain) = 0;
    // Every cookie of that name, whatever its domain.
    virtual void deleteCookiesNamed(const QString &name) = 0;
};

// The only place that knows who is signed in. Called on the main thread, except the reads of the
// current user (currentUserID(), isDefaultUser(), currentUser(), currentUserKey()), which any
// thread may make: the per-user folder and databases follow currentUserID() from database threads.
//
// Sign-in answers are read strictly (VLAccountLoginAnswer); a refusal or an answer without an
// integer uid leaves the signed-in user as it is. Every "VORAUTH" cookie is deleted before a new
// user's are set, so no other user's session outlives a change of user.
class VLAccountManager : public VLSingleton {
    VL_SINGLETON(VLAccountManager)

public:
    void initlizedWithVersionAppIdDeviceDeviceTokenPkgType(const QString &version, const QString &appId,
        const QString &deviceId, const QString &deviceToken, const QString &pkgType);
    void autoLogin();

    // An account result dictionary; called on a later turn of the main loop than the request's end.
    using ResultBlock = std::function<void(const QVariantMap &)>;
    // option: 0 remembers nothing, 1 the password, 2 the password and the automatic sign-in.
    void loginAsAccountPasswordRegionDomainOptionResult(const QString &account, const QString &password,
        const QString &regionDomain, int option, ResultBlock result);
    void logginAsUserOptionResult(const VLUser &user, int option, ResultBlock result);
    void logoutAndClearUserData(bool clear);
    bool saveUserPassword() const;
    void setCookies(std::shared_ptr<VLAccountCookies> cookies);

    // The region of a sign-in: the argument when it is not blank, else by the preferred language.
    static QString regionForSignIn(const QString &regionDomain);
    // The sign-in service base of a region; a region without a configured host (an unknown
    // "region_domain") falls back to the language's.
    static QString signInBase(const QString &regionDomain);
    // The sign-in request body: the members in the service's order, every value escaped.
    QByteArray loginBody(const VLUser &user) const;

    // Sign-up by mobile number when countryCode and verifyCode are both non-blank (trimmed), else
    // by e-mail; isLogining() while it runs. Success: {"result" YES, "object": the new VLUser}.
    void signUpAccountPasswordMobileCountryCodeMobileVerifyCodeResult(const QString &account,
        const QString &password, const QString &countryCode, const QString &verifyCode, ResultBlock result);
    // Success: {"result" YES}.
    void getVerifyCodeWithMobileCountryCodeResult(
        const QString &mobile, const QString &countryCode, ResultBlock result);
    // Success: {"result" YES, "name": the country}; a refusal's message is always "server_error".
    void getCountryNameWithResult(ResultBlock result);
    // Uploads the picture (JPEG data) and saves its address; the result comes after the address is
    // saved, the picture later with "vl:account_avatar_downloaded".
    void replaceAvatarWithImageResult(const QByteArray &jpeg, ResultBlock result);
    void saveAvatarUrlResult(const QString &url, ResultBlock result);
    // Fetches the signed-in user's avatar address into ".accounts/avatar_<uid>[.<ext>]"; only a
    // 2xx answer that is a picture of at most 5 MiB is kept. Reports through the notification.
    void downloadAvatar();
    // The profile answer of the user uid (the answer's text, nothing when unreadable): stored, and
    // "vl:account_profile_updated" posted, only while uid is still signed in.
    void handleUpdateProfile(qint64 uid, const std::optional<QString> &text);
    // The avatar file name of a user and address: "avatar_<uid>" and the address's extension when
    // it is 1 to 8 letters or digits.
    static QString avatarFileName(qint64 uid, const QString &avatarUrl);
    // The base of a service ("profileHost", "profileQueryHost") for a region; an unknown region
    // takes the language's.
    static QString serviceBase(const QString &service, const QString &region);
    // The region of the language: "cn" for "zh-Hans", else "com".
    static QString languageRegion();

    // A sign-in answer for user (sent with option): signs in, caches, sets the cookies and posts
    // only for an answer that signs in; the result dictionary either way.
    QVariantMap handleLoginAnswer(VLUser user, int option, const QByteArray &body);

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
    void setLogining(bool logining);
    // Runs a form POST of the profile service; finished hears the answer's text (decoded by the
    // declared character set, or as UTF-8) or the request's outcome dictionary.
    void sendForm(const QString &base, const QString &path, const VLAccountForm &form, bool utf8,
        std::function<void(const QVariantMap &failure, const QString &text)> finished);
    static void deliver(const ResultBlock &result, const QVariantMap &dictionary);
    bool isSignedIn(qint64 uid) const;
    // One step of an avatar change for the signed-in user: the form that fields makes of the user
    // and the uid, posted to path of the user's profile host. accepted hears an accepted answer;
    // every other outcome (no user, the request's failure, a change of user meanwhile, a refusal)
    // reaches result.
    using AvatarStepFields = std::function<VLAccountForm(const VLUser &user, const QString &uid)>;
    void sendAvatarStep(const QString &path, const AvatarStepFields &fields, ResultBlock result,
        std::function<void(const VLAccountServiceAnswer &answer)> accepted);
    void storeUser(const VLUser &user);

    mutable std::mutex m_mutex; // guards every field below
    QString m_appVer;
    QString m_appId;
    QString m_deviceID;
    QString m_pushToken;
    QString m_pkgType;
    std::optional<VLUser> m_onLineUser;
    std::optional<qint64> m_logoutUserID;
    bool m_isLogining = false;
    bool m_saveUserPassword = false;
    // A new picture was saved at the service: the next profile answer fetches it even when its
    // address did not change.
    bool m_avatarStale = false;
    std::shared_ptr<VLAccountCookies> m_cookies; // main thread only
    // Requests still under way hold it weakly: an answer after the manager's end is dropped.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
