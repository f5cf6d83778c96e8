// The engine clock: a cached 32-bit millisecond count that every time-out and interval of the
// engine is measured in (compare with before()). It moves only when updateTime is called, which
// the engine thread does twice per round of its main loop. Its source is the monotonic clock, so a
// step of the wall clock neither fails transfers in flight nor stalls retries.
#pragma once

#include <atomic>
#include <cstdint>

#include "Utils/Thread.h"

class CTimeThread : public Thread {
public:
    static CTimeThread *instance();
    static uint32_t currentTime() { return _currentTime.load(std::memory_order_relaxed); }
    static void updateTime();
    // Tests move the clock forward instead of waiting: every later updateTime adds the total
    // advance, so intervals and time-outs can be crossed at once.
    static void advanceForTest(uint32_t ms);

    // Never started as a thread: the clock is refreshed by its callers.
    void doTask() override { }

private:
    CTimeThread();
    static std::atomic<uint32_t> _currentTime;
    static std::atomic<uint32_t> _testAdvance;
};
