#pragma once

#include "core/Utils/VLSingleton.h"

#include <QPointer>
#include <QString>

#include <memory>

class QTimer;

// The countdown's listener: told the seconds left once a second.
class VLTimerRepeatsDelegate {
public:
    virtual ~VLTimerRepeatsDelegate() = default;
    virtual void leftSeconds(int seconds) = 0;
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

private:
    VLAccountEngine() = default;
    ~VLAccountEngine() override;
    void singletonDealloc() override;
    void timerFireMethod();

    std::unique_ptr<QTimer> m_timer; // only while a countdown runs
    int m_secondsCount = 0;
    int m_intervalMs = 1000;
    VLTimerRepeatsDelegate *m_timerRepeatDelegate = nullptr; // not owned
    QString m_registerPhoneNumber;
    QString m_registerCountryCode;
    QString m_registerVerifyCode;
    int m_fromController = 0;
};
