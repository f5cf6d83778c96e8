#include "Utils/CTimeThread.h"

#include "Utils/utils.h"

std::atomic<uint32_t> CTimeThread::_currentTime { 0 };

CTimeThread::CTimeThread()
{
    updateTime();
}

CTimeThread *CTimeThread::instance()
{
    static CTimeThread *const _instance = new CTimeThread();
    return _instance;
}

void CTimeThread::updateTime()
{
    _currentTime.store(uint32_t(getMonotonicTime64()), std::memory_order_relaxed);
}
