/*
 * Holds the signed-in user and the program's identity, and runs the requests that change or
 * refresh that user. A sign-in goes from the request through the answer parser and the opening of
 * the user's database to the shared state, the cache files, the cookies and the change
 * notification. Profile and picture requests remember the uid they were made for and do not apply
 * their answer to another user. The state behind the getters shares one non-recursive mutex,
 * released before notifications are posted. Replies test a weak token that singletonDealloc()
 * expires.
 */
#include "core/Account/VLAccountManager.h"

#include "core/Account/VLAccountCache.h"
#include "core/Account/VLAccountEncFrame.h"
#include "core/Account/VLAccountLoginAnswer.h"
#include "core/Account/VLAccountServiceAnswer.h"
#include "core/Databases/VLDatabaseUtils.h"
#include "core/Library/Network/VLServiceRequest.h"
#include "core/Utils/AppUtils.h"
#include "core/Utils/Utils.h"
#include "platform/VLFileSaveNotice.h"
#include "platform/VLFileWriter.h"
#include "platform/VLNotificationCenter.h"
#include "platform/VLServiceSettings.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QRegularExpression>

const QString VLAccountChangedNotification = QStringLiteral("vl:account_user_changed");
const QString VLAccountAvatarDownloadedNotification = QStringLiteral("vl:account_avatar_downloaded");
const QString VLAccountProfileUpdatedNotification = QStringLiteral("vl:account_profile_updated");
const QString VLAccountLoginingChangedNotification = QStringLiteral("vl:account_logining_changed");
const QString VLAccountClearUserDataNotification = QStringLiteral("vl:account_clear_user_data");
const QString VLPkgType = QStringLiteral("intl");

namespace {

Q_LOGGING_CATEGORY(lcAccount, "vl.core.account")

const QString kVorAuthCookie = QStringLiteral("VORAUTH");
constexpr int kSignInTimeoutMs = 30000;
constexpr int kServiceTimeoutMs = 10000;
// 5,242,880 bytes; given to the request as its limit and checked once more on the body that
// arrives.
constexpr qsizetype kLargestAvatar = 5 * 1024 * 1024;

QString regionSuffix(const QString &region)
{
    return region == QLatin1String("cn") ? QStringLiteral("Cn") : QStringLiteral("Com");
}

} // namespace

// A region that is not blank is returned as it stands, even an unknown one; signInBase() and
// serviceBase() deal with that. A blank one follows the preferred language: "zh-Hans" gives "cn",
// any other "com".
QString VLAccountManager::regionForSignIn(const QString &regionDomain)
{
    if (!regionDomain.trimmed().isEmpty())
        return regionDomain;
    return Utils::userPreferredLanguage() == QLatin1String("zh-Hans") ? QStringLiteral("cn")
                                                                      : QStringLiteral("com");
}

QString VLAccountManager::signInBase(const QString &regionDomain)
{
    // Only the settings "accountHostCn" and "accountHostCom" are asked for, so a user stored with,
    // say, "eu" is sent to the region of the preferred language.
    const QString region = regionDomain == QLatin1String("cn") || regionDomain == QLatin1String("com")
        ? regionDomain
        : regionForSignIn(QString());
    return VLServiceSettings::stringValue(QStringLiteral("accountHost") + regionSuffix(region));
}

QByteArray VLAccountManager::loginBody(const VLUser &user) const
{
    return VLAccountForm::jsonObject({
        { "app", appId() },
        { "ver", appVer() },
        { "device", deviceID() },
        { "product_type", pkgType() },
        { "password", Utils::SHA256EncodeFromString(user.password) },
        { "account", user.userName },
    });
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

// Ends in one of three ways: no answer gives the outcome dictionary, a refusal goes straight to
// handleLoginAnswer(), and a success gets there once the user's database is open. Each time the
// signing-in flag drops first and result runs on a later turn.
void VLAccountManager::logginAsUserOptionResult(const VLUser &user, int option, ResultBlock result)
{
    auto *request = new VLServiceRequest(
        signInBase(user.regionDomain), QStringLiteral("/v2/login"), loginBody(user), kSignInTimeoutMs);
    request->setHeader("Charset", "UTF-8");
    request->setHeader("Content-Type", "application/json");
    request->setFinished(
        [this, alive = std::weak_ptr<bool>(m_alive), user, option, result](const VLServiceReply &reply) {
            if (alive.expired())
                return;
            if (reply.outcome != VLServiceReply::Outcome::Answered) {
                setLogining(false);
                deliver(result, VLServiceRequest::outcomeDictionary(reply));
                return;
            }
            // Owns a copy of the body, because the reply is only borrowed for this callback while
            // the database step may end later. The token is tested again because the manager may
            // be torn down in between.
            auto signIn = [this, alive, user, option, result, body = reply.body] {
                if (alive.expired())
                    return;
                setLogining(false);
                deliver(result, handleLoginAnswer(user, option, body));
            };
            const VLAccountLoginAnswer answer = VLAccountLoginAnswer::parse(reply.body);
            if (answer.kind != VLAccountLoginAnswer::Kind::SignedIn) {
                signIn();
                return;
            }
            // The user's own database is opened before anyone hears of the sign-in, off the main
            // thread: on a first sign-in it is made, which waits for the disk, and the screens that
            // follow the user read it at once.
            VLDatabaseUtils::openUserDatabaseInBackground(answer.uid, std::move(signIn));
        });
    request->start();
    setLogining(true);
}

// Completes its own copy of the user with what the answer brought. The order matters: shared state
// first, then files and cookies, the notification last, so that listeners find everything in
// place. A refusal returns before any of it and leaves the previous user signed in.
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
        // Options 1 and 2 both turn password saving on; 2 also records the user for autoLogin().
        // Other values do neither. storeUser() reads the flag later, so profile updates follow the
        // same choice.
        m_saveUserPassword = option == 1 || option == 2;
    }
    VLAccountCache::writeUserDataToFile(user, option == 1 || option == 2);
    if (option == 2)
        VLAccountCache::writeAutoLoginUserToFile(user);
    if (m_cookies) {
        // Deleted before the new value is looked at, so an answer without "vorauth" does not leave
        // the previous user's cookie behind.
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
    // Posted with the mutex free: a listener calling currentUser() on this thread would otherwise
    // lock a mutex the thread already holds.
    VLNotificationCenter::defaultCenter().post(VLAccountChangedNotification);
    return answer.resultDictionary();
}

// Works on a copy of the user taken at the start, since the remembered uid is still needed when
// the state is dropped. With nobody signed in, the cookie is still deleted and the change still
// posted, and logoutUserID() becomes empty.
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
        // Otherwise a picture refresh owed to this user would force a fetch for whoever signs in
        // next.
        m_avatarStale = false;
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

// Posts only on a real change: setting true twice announces it once. The inner block ends the lock
// before the post, as listeners may call isLogining(), which takes the same mutex.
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

// Request bodies read these values when they are built, so this has to run before the first
// request; a later call affects only requests made after it.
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

// Needs both a remembered uid and a cached user under it; if either is missing, no request is
// made. Option 2 makes a success write the cache and the auto-login record anew.
void VLAccountManager::autoLogin()
{
    const std::optional<qint64> uid = VLAccountCache::autoLoginUid();
    const std::optional<VLUser> user = uid ? VLAccountCache::userFromCacheWithUid(*uid) : std::nullopt;
    if (user) {
        // A success announces itself; a failure leaves the guest, already announced by nobody.
        logginAsUserOptionResult(*user, 2, nullptr);
        return;
    }
    // Nobody to sign in: the guest is the outcome, announced on a later turn like a sign-in's.
    QMetaObject::invokeMethod(
        qApp, [] { VLNotificationCenter::defaultCenter().post(VLAccountChangedNotification); },
        Qt::QueuedConnection);
}

bool VLAccountManager::isDefaultUser() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return !m_onLineUser;
}

// Gives a copy; changes to it do not reach the manager until it is handed to storeUser().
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

// Dropping m_alive expires the weak tokens held by requests under way, so their callbacks return
// before touching this object.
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

// Account services

QString VLAccountManager::languageRegion()
{
    return regionForSignIn(QString());
}

// Same fallback as signInBase(), for any service: "profileHost" with "com" reads the setting
// "profileHostCom", and an unknown or blank region takes that of the language.
QString VLAccountManager::serviceBase(const QString &service, const QString &region)
{
    const QString known
        = region == QLatin1String("cn") || region == QLatin1String("com") ? region : languageRegion();
    return VLServiceSettings::stringValue(service + regionSuffix(known));
}

// Queues the block on the application's event loop, so a caller does not hear back from inside its
// own call, even when sendAvatarStep() gives up at once. A null block, as autoLogin() passes, is
// dropped.
void VLAccountManager::deliver(const ResultBlock &result, const QVariantMap &dictionary)
{
    if (result)
        QMetaObject::invokeMethod(
            qApp, [result, dictionary] { result(dictionary); }, Qt::QueuedConnection);
}

bool VLAccountManager::isSignedIn(qint64 uid) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_onLineUser && m_onLineUser->uid == uid;
}

// Replaces the whole user, so callers start from a currentUser() copy and change only their own
// fields. The lock ends before saveUserPassword(), which takes it again.
void VLAccountManager::storeUser(const VLUser &user)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_onLineUser = user;
    }
    VLAccountCache::writeUserDataToFile(user, saveUserPassword());
}

// finished gets either a failure dictionary and no text, or an empty dictionary and the decoded
// text; callers tell them apart by failure.isEmpty(). The HTTP status is not looked at here. The
// token test lets callers capture this without a test of their own.
void VLAccountManager::sendForm(const QString &base, const QString &path, const VLAccountForm &form,
    bool utf8, std::function<void(const QVariantMap &failure, const QString &text)> finished)
{
    auto *request = new VLServiceRequest(base, path, form.body(), kServiceTimeoutMs);
    request->setHeader("Content-Type", VLServiceRequest::formContentType);
    request->setFinished([alive = std::weak_ptr<bool>(m_alive), utf8, finished](const VLServiceReply &reply) {
        if (alive.expired())
            return;
        if (reply.outcome != VLServiceReply::Outcome::Answered)
            finished(VLServiceRequest::outcomeDictionary(reply), QString());
        else
            finished(QVariantMap(), VLAccountForm::decodeText(reply.body, reply.contentType, utf8));
    });
    request->start();
}

void VLAccountManager::signUpAccountPasswordMobileCountryCodeMobileVerifyCodeResult(const QString &account,
    const QString &password, const QString &countryCode, const QString &verifyCode, ResultBlock result)
{
    VLUser user;
    user.userName = account;
    user.password = password;
    user.regionDomain = languageRegion();
    // Both must be filled in: a country code with a verify code of blanks makes this an e-mail
    // sign-up, and the account is then sent as the address.
    const bool mobile = !countryCode.trimmed().isEmpty() && !verifyCode.trimmed().isEmpty();
    VLAccountForm form;
    form.add("ln", Utils::userPreferredLanguage() == QLatin1String("zh-Hans") ? "zh-cn" : "en");
    if (mobile)
        form.add("accounttype", "mobile")
            .add("mobile", account)
            .add("country", countryCode)
            .add("mobilecode", verifyCode);
    else
        form.add("accounttype", "email").add("email", account);
    form.add("password", password).add("app", appId()).add("device", deviceID());
    sendForm(serviceBase("profileHost", user.regionDomain), "/register", form, false,
        [this, user, result](const QVariantMap &failure, const QString &text) {
            setLogining(false);
            deliver(result, failure.isEmpty() ? VLAccountServiceAnswer::signUpResult(text, user) : failure);
        });
    setLogining(true);
}

void VLAccountManager::getVerifyCodeWithMobileCountryCodeResult(
    const QString &mobile, const QString &countryCode, ResultBlock result)
{
    VLAccountForm form;
    form.add("ln", Utils::userPreferredLanguage() == QLatin1String("zh-Hans") ? "zh-cn" : "en")
        .add("mobile", mobile)
        .add("country", countryCode)
        .add("app", appId())
        .add("device", deviceID());
    sendForm(serviceBase("profileHost", languageRegion()), "/getMobileVcode", form, true,
        [result](const QVariantMap &failure, const QString &text) {
            deliver(result, failure.isEmpty() ? VLAccountServiceAnswer::verifyCodeResult(text) : failure);
        });
}

void VLAccountManager::getCountryNameWithResult(ResultBlock result)
{
    VLAccountForm form;
    form.add("app", appId()).add("device", deviceID());
    sendForm(serviceBase("profileHost", languageRegion()), "/getCountryName", form, true,
        [result](const QVariantMap &failure, const QString &text) {
            deliver(result, failure.isEmpty() ? VLAccountServiceAnswer::countryNameResult(text) : failure);
        });
}

namespace {

// The region of the upload and its address: the user's, "cn" when blank.
QString avatarRegion(const VLUser &user)
{
    return user.regionDomain.trimmed().isEmpty() ? QStringLiteral("cn") : user.regionDomain;
}

} // namespace

void VLAccountManager::updateProfile()
{
    const std::optional<VLUser> user = currentUser();
    if (!user || !user->uid)
        return;
    const qint64 uid = *user->uid;
    // Written by hand so that user_id is a bare number, which jsonObject() cannot give. The texts
    // go through jsonText(), so a quote in one of them does not end its string early.
    const QByteArray plain = "{\"user_id\":" + QByteArray::number(uid) + ",\"app\":"
        + VLAccountForm::jsonText(appId()) + ",\"device\":" + VLAccountForm::jsonText(deviceID())
        + ",\"key\":" + VLAccountForm::jsonText(user->key) + '}';
    auto *request = new VLServiceRequest(serviceBase("profileQueryHost", avatarRegion(*user)), "/vl3/query",
        VLAccountEncFrame::queryBody(plain, VLServiceSettings::stringValue("accountEncKey")),
        kServiceTimeoutMs);
    request->setHeader("Content-Type", "application/x-www-form-urlencoded");
    request->setFinished([this, alive = std::weak_ptr<bool>(m_alive), uid](const VLServiceReply &reply) {
        // A failed query changes nothing; the next change of user asks again.
        if (alive.expired() || reply.outcome != VLServiceReply::Outcome::Answered || reply.status / 100 != 2)
            return;
        handleUpdateProfile(uid,
            VLAccountEncFrame::extractResponse(reply.body, VLServiceSettings::stringValue("accountEncKey")));
    });
    request->start();
}

// Merges a profile into a copy of the user, stores it, then fetches the picture if needed. The
// answer is dropped when the user has changed since the query. An unreadable one also leaves
// m_avatarStale set, so a refresh still owed waits for the next readable answer.
void VLAccountManager::handleUpdateProfile(qint64 uid, const std::optional<QString> &text)
{
    std::optional<VLUser> user = currentUser();
    if (!user || user->uid != uid)
        return;
    const std::optional<VLAccountProfile> profile = text ? VLAccountProfile::parse(*text) : std::nullopt;
    if (!profile) {
        qCInfo(lcAccount) << "an unreadable profile answer was ignored";
        return;
    }
    const bool newAddress = !profile->avatarUrl.trimmed().isEmpty() && profile->avatarUrl != user->avatarUrl;
    const bool noFile
        = user->avatarFilePath.trimmed().isEmpty() || !VLFileWriter::exists(user->avatarFilePath);
    bool fetch = newAddress || noFile;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Reads and clears the flag under one lock. It covers a picture replaced under an
        // unchanged address, which the two tests above cannot notice.
        fetch = fetch || m_avatarStale;
        m_avatarStale = false;
    }
    user->avatarUrl = profile->avatarUrl;
    user->grade = profile->grade;
    user->onlineTime = profile->onlineTime;
    user->point = profile->point;
    user->status = profile->status;
    user->updateTime = profile->updateTime;
    user->nickName = profile->nickName;
    if (fetch) {
        // The path is cleared along with the file, so the stored user does not name a removed
        // picture. If the download then fails, noFile is true at the next answer and the fetch is
        // tried again.
        if (!user->avatarFilePath.isEmpty())
            QFile::remove(user->avatarFilePath);
        user->avatarFilePath.clear();
    }
    // Must come before downloadAvatar(), which reads the address from currentUser() and not from
    // this copy.
    storeUser(*user);
    if (fetch)
        downloadAvatar();
    VLNotificationCenter::defaultCenter().post(VLAccountProfileUpdatedNotification);
}

// Only a suffix of 1 to 8 letters and digits is taken over, which keeps separators and long
// endings out of the file name. For uid 42, a path ending in "me.png" gives "avatar_42.png", and
// one without a suffix "avatar_42".
QString VLAccountManager::avatarFileName(qint64 uid, const QString &avatarUrl)
{
    static const QRegularExpression extension(QStringLiteral("^[A-Za-z0-9]{1,8}$"));
    const QString suffix = QFileInfo(QUrl(avatarUrl).path()).suffix();
    QString name = QStringLiteral("avatar_") + QString::number(uid);
    if (extension.match(suffix).hasMatch())
        name += QLatin1Char('.') + suffix;
    return name;
}

void VLAccountManager::downloadAvatar()
{
    const std::optional<VLUser> user = currentUser();
    if (!user || !user->uid || user->avatarUrl.trimmed().isEmpty())
        return;
    const qint64 uid = *user->uid;
    const QUrl url(user->avatarUrl);
    // The request takes the address in two pieces: scheme and authority as the base, then the path
    // with its query.
    auto *request
        = new VLServiceRequest(url.toString(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment),
            url.toString(QUrl::RemoveScheme | QUrl::RemoveAuthority), QByteArray(), kServiceTimeoutMs);
    request->setGet();
    // The picture may live on any web server the profile names.
    request->policy().httpsOnly = false;
    request->policy().maxAnswerBytes = kLargestAvatar;
    request->setFinished([this, alive = std::weak_ptr<bool>(m_alive), uid, address = user->avatarUrl](
                             const VLServiceReply &reply) {
        if (alive.expired() || reply.outcome != VLServiceReply::Outcome::Answered)
            return;
        // Read afresh, since the user may have been stored again while the picture was on its way;
        // writing back the older copy would undo that.
        std::optional<VLUser> current = currentUser();
        if (!current || current->uid != uid)
            return;
        // Integer division lets 200 to 299 through. fromData() gives a null image for bytes it
        // cannot decode, so an error page sent with status 200 is not saved as a picture.
        if (reply.status / 100 != 2 || reply.body.size() > kLargestAvatar
            || QImage::fromData(reply.body).isNull()) {
            qCInfo(lcAccount) << "the avatar answer was not a picture; status" << reply.status;
            return;
        }
        const QString path
            = VLAccountCache::usersConfigurationPath() + QLatin1Char('/') + avatarFileName(uid, address);
        // Synced off the main thread; readers take it from the file writer until it is on disk
        // (VLFileWriter::contentOf()). A picture the disk refuses is told to the person, and the
        // next profile answer fetches it again.
        VLFileWriter::write(
            path, reply.body, VLFileSaveNotice::onFailure(VLFileSaveNotice::What::AccountPicture));
        current->avatarFilePath = path;
        storeUser(*current);
        VLNotificationCenter::defaultCenter().post(VLAccountAvatarDownloadedNotification);
    });
    request->start();
}

// The frame both picture steps share. accepted is called only if an answer came, the same uid is
// still signed in and the answer reports no failure, tested in that order. Otherwise result gets
// the reason, so accepted has to deliver the success itself.
void VLAccountManager::sendAvatarStep(const QString &path, const AvatarStepFields &fields, ResultBlock result,
    std::function<void(const VLAccountServiceAnswer &answer)> accepted)
{
    const std::optional<VLUser> user = currentUser();
    if (!user || !user->uid) {
        deliver(result, VLAccountServiceAnswer::userChangedResult());
        return;
    }
    const qint64 uid = *user->uid;
    // fields runs here, before this method returns, and is not kept; the lambdas passed in rely on
    // that, as they borrow their caller's arguments by reference.
    sendForm(serviceBase("profileHost", avatarRegion(*user)), path, fields(*user, QString::number(uid)),
        false,
        [this, uid, result, accepted = std::move(accepted)](const QVariantMap &failure, const QString &text) {
            const VLAccountServiceAnswer answer = VLAccountServiceAnswer::parse(text);
            if (!failure.isEmpty())
                return deliver(result, failure);
            if (!isSignedIn(uid))
                return deliver(result, VLAccountServiceAnswer::userChangedResult());
            if (const QVariantMap refused = answer.failureDictionary(); !refused.isEmpty())
                return deliver(result, refused);
            accepted(answer);
        });
}

// Works in two requests: /uploadavatar returns a link, then saveAvatarUrlResult() sends that link
// to /modify. result travels along and is answered by the step that fails or by the last one.
void VLAccountManager::replaceAvatarWithImageResult(const QByteArray &jpeg, ResultBlock result)
{
    const auto fields = [this, &jpeg](const VLUser &user, const QString &uid) {
        VLAccountForm form;
        form.add("avatar_file",
                QStringLiteral("data:image/jpg;base64,") + QString::fromLatin1(jpeg.toBase64()))
            .add("uid", uid)
            .add("hashkey", user.key)
            .add("key", user.key)
            .add("device", deviceID())
            .add("app", appId());
        return form;
    };
    sendAvatarStep("/uploadavatar", fields, result, [this, result](const VLAccountServiceAnswer &answer) {
        const QString link = answer.object().value(QLatin1String("avatar_link")).toString();
        if (link.trimmed().isEmpty())
            return deliver(result, { { "result", false }, { "errorSource", 1 } });
        saveAvatarUrlResult(link, result);
    });
}

void VLAccountManager::saveAvatarUrlResult(const QString &url, ResultBlock result)
{
    const auto fields = [this, &url](const VLUser &user, const QString &uid) {
        VLAccountForm form;
        form.add("avatar_link", url)
            .add("uid", uid)
            .add("hashkey", user.key)
            .add("app", appId())
            .add("device", deviceID());
        return form;
    };
    sendAvatarStep("/modify", fields, result, [this, result](const VLAccountServiceAnswer &) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // Set before updateProfile(), so the profile answer fetches the picture again even if
            // its address did not change.
            m_avatarStale = true;
        }
        updateProfile();
        // Success is told once the link is accepted; the profile and the picture follow later with
        // their own notifications.
        deliver(result, { { "result", true } });
    });
}

// The path follows the uid signed in at the moment of the call, so one kept across a change of
// user belongs to the earlier user. For the guest an empty uid is passed on.
QString AppUtils::currentUserPath()
{
    return userPathWithUserID(VLAccountManager::sharedInstance()->currentUserID());
}
