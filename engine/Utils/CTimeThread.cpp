/*
 * Caches monotonic milliseconds plus the test advance in an atomic that readers load without a
 * clock call.
 */
#include "Utils/CTimeThread.h"

#include "Utils/utils.h"

std::atomic<uint32_t> CTimeThread::_currentTime { 0 };
std::atomic<uint32_t> CTimeThread::_testAdvance { 0 };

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
    // The cast keeps the low 32 bits: a sum of 4294967296 ms, about 49.7 days, is stored as 0.
    _currentTime.store(uint32_t(getMonotonicTime64()) + _testAdvance.load(), std::memory_order_relaxed);
}

void CTimeThread::advanceForTest(uint32_t ms)
{
    _testAdvance += ms;
    updateTime();
}
