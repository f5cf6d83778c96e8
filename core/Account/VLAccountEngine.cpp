#include "core/Account/VLAccountEngine.h"

#include <QTimer>

VLAccountEngine::~VLAccountEngine() = default;

void VLAccountEngine::scheduledTimerRepeatsDuringDelegate(int seconds, VLTimerRepeatsDelegate *delegate)
{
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
    VLSingleton::singletonDealloc();
}
