#pragma once

#include "core/Utils/VLSingleton.h"

#include <QList>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>

class QTimer;
class VLServiceRequest;
struct VLServiceReply;

// The countdown's listener: told the seconds left once a second.
class VLTimerRepeatsDelegate {
public:
    virtual ~VLTimerRepeatsDelegate() = default;
    virtual void leftSeconds(int seconds) = 0;
};

// The listener of the older direct requests. Calls come on the main thread, on a later turn than
// the request.
class VLAccountHttpsDelegate {
public:
    virtual ~VLAccountHttpsDelegate() = default;
    // The answer's HTTP status; anything but 200 ends the request here.
    virtual void didReceiveResponseStatusCode(int) { }
    // The answer parsed as JSON; null when it is not JSON.
    virtual void didReceiveData(const QVariant &answer) = 0;
    // The request failed (refused, dropped, timed out, not https, untrusted certificate).
    virtual void didFailWithError(const QString &) { }
};

// What the steps of the mobile sign-up hand on to each other (number, dialling code, verify
// code), and the one-second countdown before another verify code may be asked for. The sign-up
// state stays until overwritten. Main thread only.
//
// The countdown tells its listener the value, then lowers it, and stops right after telling -1:
// a start of 60 gives 60, 59, ... 0, -1 (62 calls, the first a second after the start). A new
// start stops a running countdown first. The listener is not owned; one that is cleared or
// replaced does not stop the countdown.
class VLAccountEngine : public VLSingleton {
    VL_SINGLETON(VLAccountEngine)

public:
    void scheduledTimerRepeatsDuringDelegate(int seconds, VLTimerRepeatsDelegate *delegate);
    void cancelScheduledTimerRepeats();
    int leftSecondsCount() const { return m_secondsCount; }
    // Whether a countdown still ticks (it also ticks a last time at 0 and at -1).
    bool isCountingDown() const { return m_timer != nullptr; }
    VLTimerRepeatsDelegate *timerRepeatDelegate() const { return m_timerRepeatDelegate; }
    void setTimerRepeatDelegate(VLTimerRepeatsDelegate *delegate) { m_timerRepeatDelegate = delegate; }

    QString registerPhoneNumber() const { return m_registerPhoneNumber; }
    void setRegisterPhoneNumber(const QString &number) { m_registerPhoneNumber = number; }
    QString registerCountryCode() const { return m_registerCountryCode; }
    void setRegisterCountryCode(const QString &code) { m_registerCountryCode = code; }
    QString registerVerifyCode() const { return m_registerVerifyCode; }
    void setRegisterVerifyCode(const QString &code) { m_registerVerifyCode = code; }

    // The return routing after a sign-in. No screen of this program is a routing target, so
    // following it only resets it to 0.
    int fromController() const { return m_fromController; }
    void setFromController(int value) { m_fromController = value; }
    void backToFromController() { m_fromController = 0; }

    // The countdown's step, one second; tests shorten it.
    void setTimerIntervalForTesting(int ms) { m_intervalMs = ms; }

    // Older direct requests. Nothing in the browser calls them; they stay for whoever still
    // speaks the older forms. They go only to the https bases of the settings (the synchronous
    // forms too), with the account manager's device id, never a hardware address, and the
    // passwords of the sign-ups only over verified TLS. The synchronous forms wait in a nested
    // event loop, at most the time-out, and give the answer parsed as JSON, nothing when none.
    void loginWithAccountPasswordDelegate(
        const QString &account, const QString &password, VLAccountHttpsDelegate *delegate);
    void getVerifyCodeWithMobileCountryCodeDelegate(
        const QString &mobile, const QString &countryCode, VLAccountHttpsDelegate *delegate);
    void getCountryNameWithDelegate(VLAccountHttpsDelegate *delegate);
    void registerAccountWithMobileCountryCodeVerifyCodePasswordDelegate(const QString &mobile,
        const QString &countryCode, const QString &verifyCode, const QString &password,
        VLAccountHttpsDelegate *delegate);
    void registerAccountWithEmailPasswordDelegate(
        const QString &email, const QString &password, VLAccountHttpsDelegate *delegate);
    std::optional<QVariant> getVerifyCodeWithMobileCountryCode(
        const QString &mobile, const QString &countryCode);
    std::optional<QVariant> getCountryName();
    std::optional<QVariant> registerAccountWithMobileCountryCodeVerifyCodePassword(const QString &mobile,
        const QString &countryCode, const QString &verifyCode, const QString &password);
    std::optional<QVariant> registerAccountWithEmailPassword(const QString &email, const QString &password);
    // Signs the remembered user in through the older sign-in; the user is set, and the change
    // announced, only after an answer that signs in.
    void autoLogin();
    // The delegate hears nothing more from requests under way.
    void unregisterHttpsDelegate(VLAccountHttpsDelegate *delegate);

    // The older form body: "app" and "device" first, then the parameters in order.
    QByteArray formBody(const QList<QPair<QString, QString>> &parameters) const;
    // The older sign-in body, members in its own order.
    QByteArray loginBody(const QString &account, const QString &password) const;

private:
    VLAccountEngine() = default;
    ~VLAccountEngine() override;
    void singletonDealloc() override;
    void timerFireMethod();
    using Parameters = QList<QPair<QString, QString>>;
    VLServiceRequest *loginRequest(const QString &account, const QString &password) const;
    VLServiceRequest *profileRequest(const QString &method, const Parameters &parameters);
    void sendHTTPSRequestWithParamsMethodDelegate(
        const Parameters &parameters, const QString &method, VLAccountHttpsDelegate *delegate);
    std::optional<QVariant> sendRequestWithParamsMethod(const Parameters &parameters, const QString &method);
    void sendToDelegate(VLServiceRequest *request, VLAccountHttpsDelegate *delegate);

    std::unique_ptr<QTimer> m_timer; // only while a countdown runs
    int m_secondsCount = 0;
    int m_intervalMs = 1000;
    VLTimerRepeatsDelegate *m_timerRepeatDelegate = nullptr; // not owned
    QString m_registerPhoneNumber;
    QString m_registerCountryCode;
    QString m_registerVerifyCode;
    int m_fromController = 0;
    // Requests under way and their delegates; a delegate that unregisters is cleared.
    QList<QPair<QPointer<VLServiceRequest>, VLAccountHttpsDelegate *>> m_pending;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
