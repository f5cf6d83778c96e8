/*
 * Sends the account requests for sign-in, registration, verification codes and country names, and
 * runs a countdown that reports to a delegate. Asynchronous calls meet in sendToDelegate(), which
 * files request and listener in m_pending until the answer comes; the synchronous ones wait in a
 * local event loop. The automatic sign-in uses neither way and passes its answer to the account
 * manager. singletonDealloc() cuts all of this off: it stops the countdown, empties the pending
 * list and expires the token the automatic sign-in checks.
 */
#include "core/Account/VLAccountEngine.h"

#include "core/Account/VLAccountCache.h"
#include "core/Account/VLAccountForm.h"
#include "core/Account/VLAccountManager.h"
#include "core/Library/Network/VLServiceRequest.h"
#include "core/Utils/Utils.h"
#include "platform/VLServiceSettings.h"

#include <QEventLoop>
#include <QJsonDocument>
#include <QTimer>

// Defined here, where QTimer is a complete type, as the deletion by m_timer's smart pointer needs.
VLAccountEngine::~VLAccountEngine() = default;

void VLAccountEngine::scheduledTimerRepeatsDuringDelegate(int seconds, VLTimerRepeatsDelegate *delegate)
{
    // Has to come first: it sets m_secondsCount to 0 and would wipe out the new value. It also
    // ends a countdown already running, so there is one at a time.
    cancelScheduledTimerRepeats();
    m_secondsCount = seconds;
    m_timerRepeatDelegate = delegate;
    m_timer = std::make_unique<QTimer>();
    m_timer->setInterval(m_intervalMs);
    QObject::connect(m_timer.get(), &QTimer::timeout, [this] { timerFireMethod(); });
    m_timer->start();
}

void VLAccountEngine::cancelScheduledTimerRepeats()
{
    m_secondsCount = 0;
    if (m_timer) {
        m_timer->stop();
        // The timer may be the one firing now: it goes once control is back in the event loop.
        m_timer.release()->deleteLater();
    }
}

// Reports the count first and lowers it afterwards, stopping once the reported value was negative.
// Started with 2, the delegate hears 2, 1, 0 and -1, the first of them one interval after the
// start.
void VLAccountEngine::timerFireMethod()
{
    if (m_timerRepeatDelegate)
        m_timerRepeatDelegate->leftSeconds(m_secondsCount);
    const int before = m_secondsCount--;
    if (before < 0)
        cancelScheduledTimerRepeats();
}

void VLAccountEngine::singletonDealloc()
{
    cancelScheduledTimerRepeats();
    m_timerRepeatDelegate = nullptr;
    m_registerPhoneNumber.clear();
    m_registerCountryCode.clear();
    m_registerVerifyCode.clear();
    // A request still under way then finds no listener when it finishes, and its answer is
    // dropped.
    m_pending.clear();
    // Expires the weak pointer held by the handler in autoLogin(), which then leaves the account
    // manager alone.
    m_alive.reset();
    VLSingleton::singletonDealloc();
}

// Older direct requests

namespace {

constexpr int kOlderTimeoutMs = 10000;

// A body that does not parse, an empty one included, gives an invalid variant, which callers can
// tell from a parsed answer with isValid().
QVariant parsedAnswer(const QByteArray &body)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError)
        return QVariant();
    return document.toVariant();
}

QString hostHeader(const QString &key)
{
    return VLServiceSettings::stringValue(key);
}

} // namespace

// "app" and "device" lead the form and the caller's parameters follow in the order given, so
// callers need not pass those two themselves.
QByteArray VLAccountEngine::formBody(const Parameters &parameters) const
{
    VLAccountForm form;
    VLAccountManager *manager = VLAccountManager::sharedInstance();
    form.add(QStringLiteral("app"), manager->appId()).add(QStringLiteral("device"), manager->deviceID());
    for (const auto &parameter : parameters)
        form.add(parameter.first, parameter.second);
    return form.body();
}

QByteArray VLAccountEngine::loginBody(const QString &account, const QString &password) const
{
    VLAccountManager *manager = VLAccountManager::sharedInstance();
    // An exact match: any other language code, including other forms of Chinese, gives "intl".
    const bool hans = Utils::userPreferredLanguage() == QLatin1String("zh-Hans");
    return VLAccountForm::jsonObject({
        { "account", account },
        { "password", Utils::SHA256EncodeFromString(password) },
        { "app", manager->appId() },
        { "ver", manager->appVer() },
        { "device", manager->deviceID() },
        { "product_type", hans ? QStringLiteral("zh-cn") : QStringLiteral("intl") },
        { "package_id", QStringLiteral("vl4") },
    });
}

// Builds the request without starting it. The caller sets the finished handler first and then
// calls start().
VLServiceRequest *VLAccountEngine::profileRequest(const QString &method, const Parameters &parameters)
{
    // Both the asynchronous and the synchronous forms go to the https base.
    auto *request = new VLServiceRequest(
        VLServiceSettings::stringValue(QStringLiteral("accountEngineProfileHttpsHost")),
        QLatin1Char('/') + method, formBody(parameters), kOlderTimeoutMs);
    request->setHeader("Content-Type", "application/x-www-form-urlencoded");
    const QString host = hostHeader(QStringLiteral("accountEngineProfileHostHeader"));
    // With an empty setting no "Host" header is set here.
    if (!host.isEmpty())
        request->setHeader("Host", host.toUtf8());
    return request;
}

void VLAccountEngine::sendToDelegate(VLServiceRequest *request, VLAccountHttpsDelegate *delegate)
{
    // Filed before start(), so the handler finds its entry however soon the answer comes. The
    // listener is looked up there and not captured, which lets unregisterHttpsDelegate() take it
    // away in the meantime.
    m_pending.append({ QPointer<VLServiceRequest>(request), delegate });
    request->setFinished([this, request](const VLServiceReply &reply) {
        VLAccountHttpsDelegate *listener = nullptr;
        for (auto it = m_pending.begin(); it != m_pending.end(); ++it) {
            if (it->first == request) {
                listener = it->second;
                // The entry goes before the listener is called, so a listener that sends another
                // request or unregisters itself does not meet a finished one in the list. Erasing
                // invalidates the iterator, hence the break.
                m_pending.erase(it);
                break;
            }
        }
        if (!listener)
            return;
        // A 200 answer gives two calls, status and then data, the data being an invalid variant if
        // the body was not JSON. A 404 gives the status alone, and an outcome other than Answered
        // or Failed gives no call.
        if (reply.outcome == VLServiceReply::Outcome::Answered) {
            listener->didReceiveResponseStatusCode(reply.status);
            if (reply.status == 200)
                listener->didReceiveData(parsedAnswer(reply.body));
        } else if (reply.outcome == VLServiceReply::Outcome::Failed) {
            listener->didFailWithError(reply.errorMessage);
        }
    });
    request->start();
}

void VLAccountEngine::sendHTTPSRequestWithParamsMethodDelegate(
    const Parameters &parameters, const QString &method, VLAccountHttpsDelegate *delegate)
{
    sendToDelegate(profileRequest(method, parameters), delegate);
}

// Blocks the caller but not the thread's events: timers and other handlers go on running in the
// local loop, so the caller's state may change before this returns. A failure, a status other than
// 200 and an unreadable body all give nothing.
std::optional<QVariant> VLAccountEngine::sendRequestWithParamsMethod(
    const Parameters &parameters, const QString &method)
{
    VLServiceRequest *request = profileRequest(method, parameters);
    std::optional<QVariant> answer;
    bool done = false;
    QEventLoop loop;
    // Capturing locals by reference relies on this function not returning before the handler has
    // run.
    request->setFinished([&](const VLServiceReply &reply) {
        if (reply.outcome == VLServiceReply::Outcome::Answered && reply.status == 200) {
            const QVariant parsed = parsedAnswer(reply.body);
            if (parsed.isValid())
                answer = parsed;
        }
        // Needed in case the handler runs inside start(): quit() has no effect on a loop that has
        // not begun, and exec() would then wait with nothing left to end it.
        done = true;
        loop.quit();
    });
    request->start();
    // The request reports at the latest when its time-out has passed.
    if (!done)
        loop.exec();
    return answer;
}

// Like profileRequest(), returns a request not yet started, because its two callers attach
// different handlers.
VLServiceRequest *VLAccountEngine::loginRequest(const QString &account, const QString &password) const
{
    auto *request
        = new VLServiceRequest(VLServiceSettings::stringValue(QStringLiteral("accountEngineLoginHost")),
            QStringLiteral("/v2/login"), loginBody(account, password), kOlderTimeoutMs);
    request->setHeader("Content-Type", "application/json");
    const QString host = hostHeader(QStringLiteral("accountEngineLoginHostHeader"));
    if (!host.isEmpty())
        request->setHeader("Host", host.toUtf8());
    return request;
}

void VLAccountEngine::loginWithAccountPasswordDelegate(
    const QString &account, const QString &password, VLAccountHttpsDelegate *delegate)
{
    sendToDelegate(loginRequest(account, password), delegate);
}

void VLAccountEngine::getVerifyCodeWithMobileCountryCodeDelegate(
    const QString &mobile, const QString &countryCode, VLAccountHttpsDelegate *delegate)
{
    sendHTTPSRequestWithParamsMethodDelegate(
        { { "ln", "cn" }, { "country", countryCode }, { "mobile", mobile } }, "getMobileVcode", delegate);
}

void VLAccountEngine::getCountryNameWithDelegate(VLAccountHttpsDelegate *delegate)
{
    sendHTTPSRequestWithParamsMethodDelegate({}, "getCountryName", delegate);
}

void VLAccountEngine::registerAccountWithMobileCountryCodeVerifyCodePasswordDelegate(const QString &mobile,
    const QString &countryCode, const QString &verifyCode, const QString &password,
    VLAccountHttpsDelegate *delegate)
{
    // Mobile and email registration share the "register" method; "accounttype" tells them apart
    // and decides which other fields go along.
    sendHTTPSRequestWithParamsMethodDelegate(
        { { "ln", "cn" }, { "accounttype", "mobile" }, { "country", countryCode }, { "mobile", mobile },
            { "mobilecode", verifyCode }, { "password", password } },
        "register", delegate);
}

void VLAccountEngine::registerAccountWithEmailPasswordDelegate(
    const QString &email, const QString &password, VLAccountHttpsDelegate *delegate)
{
    sendHTTPSRequestWithParamsMethodDelegate(
        { { "ln", "cn" }, { "accounttype", "email" }, { "email", email }, { "password", password } },
        "register", delegate);
}

// The blocking twin of getVerifyCodeWithMobileCountryCodeDelegate(). The parameters are spelled
// out in both, so a change to one has to be made in the other; the same goes for the register
// pairs below.
std::optional<QVariant> VLAccountEngine::getVerifyCodeWithMobileCountryCode(
    const QString &mobile, const QString &countryCode)
{
    return sendRequestWithParamsMethod(
        { { "ln", "cn" }, { "country", countryCode }, { "mobile", mobile } }, "getMobileVcode");
}

std::optional<QVariant> VLAccountEngine::getCountryName()
{
    return sendRequestWithParamsMethod({}, "getCountryName");
}

std::optional<QVariant> VLAccountEngine::registerAccountWithMobileCountryCodeVerifyCodePassword(
    const QString &mobile, const QString &countryCode, const QString &verifyCode, const QString &password)
{
    return sendRequestWithParamsMethod(
        { { "ln", "cn" }, { "accounttype", "mobile" }, { "country", countryCode }, { "mobile", mobile },
            { "mobilecode", verifyCode }, { "password", password } },
        "register");
}

std::optional<QVariant> VLAccountEngine::registerAccountWithEmailPassword(
    const QString &email, const QString &password)
{
    return sendRequestWithParamsMethod(
        { { "ln", "cn" }, { "accounttype", "email" }, { "email", email }, { "password", password } },
        "register");
}

// Sends nothing unless the cache holds both an automatic sign-in uid and a readable user for it. A
// failed attempt is silent, with no delegate to tell.
void VLAccountEngine::autoLogin()
{
    const std::optional<qint64> uid = VLAccountCache::autoLoginUid();
    const std::optional<VLUser> user = uid ? VLAccountCache::userFromCacheWithUid(*uid) : std::nullopt;
    if (!user)
        return;
    VLServiceRequest *request = loginRequest(user->userName, user->password);
    // The handler holds its own copy of the user and a weak token instead of this engine. As the
    // request is not in m_pending, the token is what stops a late answer after singletonDealloc().
    request->setFinished([alive = std::weak_ptr<bool>(m_alive), user = *user](const VLServiceReply &reply) {
        // Only an answer that signs in changes the user (and so announces a change).
        if (alive.expired() || reply.outcome != VLServiceReply::Outcome::Answered || reply.status != 200)
            return;
        VLAccountManager::sharedInstance()->handleLoginAnswer(user, 2, reply.body);
    });
    request->start();
}

void VLAccountEngine::unregisterHttpsDelegate(VLAccountHttpsDelegate *delegate)
{
    for (auto &pending : m_pending) {
        // Clears the listener but keeps the entry, so the request runs to its end and its handler
        // removes the entry then. The loop goes on after a match because one delegate may have
        // several requests under way.
        if (pending.second == delegate)
            pending.second = nullptr;
    }
}
