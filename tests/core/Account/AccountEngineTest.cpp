/*
 * Checks the account engine's countdown and the small pieces of sign-up and routing state it
 * holds. A countdown runs on the event loop and tells its listener one value per step, so the
 * tests wait with VLWait and then compare the list of values heard. Most countdowns use a
 * shortened step; one test keeps the normal step to measure its length.
 */
#include "core/Account/VLAccountEngine.h"
#include "tests/support/VLCoreTestHome.h"
#include "tests/support/VLWaitFor.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

namespace {

class Listener : public VLTimerRepeatsDelegate {
public:
    void leftSeconds(int seconds) override { values.append(seconds); }
    QList<int> values;
};

class AccountEngineTest : public VLCoreTestHome {
protected:
    static VLAccountEngine *engine() { return VLAccountEngine::sharedInstance(); }
    // Counts down with both ends included: range(5, -1) gives 5, 4, 3, 2, 1, 0, -1, which is seven
    // values.
    static QList<int> range(int from, int to)
    {
        QList<int> values;
        for (int v = from; v >= to; --v)
            values.append(v);
        return values;
    }
    // Keeps the event loop turning for the given time, so that a step too many would be heard. The
    // wait's own limit is a second longer, so the elapsed time ends it.
    static void runEvents(int ms)
    {
        QElapsedTimer timer;
        timer.start();
        VLWait::waitFor([&] { return timer.elapsed() >= ms; }, ms + 1000);
    }
};

TEST_F(AccountEngineTest, ACountdownOfSixtyTellsSixtyTwoValuesThenStops)
{
    engine()->setTimerIntervalForTesting(2);
    Listener listener;
    engine()->scheduledTimerRepeatsDuringDelegate(60, &listener);
    EXPECT_TRUE(listener.values.isEmpty()) << "the first value comes a step after the start";
    // From 60 down to -1 makes 62 values. The extra 50 ms below would let a 63rd arrive and spoil
    // the comparison.
    ASSERT_TRUE(VLWait::waitFor([&] { return listener.values.size() >= 62; }));
    runEvents(50);
    EXPECT_EQ(listener.values, range(60, -1));
    EXPECT_EQ(engine()->leftSecondsCount(), 0);
}

TEST_F(AccountEngineTest, TheFirstValueComesASecondAfterTheStart)
{
    Listener listener;
    QElapsedTimer clock;
    clock.start();
    engine()->scheduledTimerRepeatsDuringDelegate(60, &listener);
    ASSERT_TRUE(VLWait::waitFor([&] { return !listener.values.isEmpty(); }, 3000));
    // The bound is 900 and not 1000, to leave room for a timer that fires slightly early.
    EXPECT_GE(clock.elapsed(), 900);
    EXPECT_EQ(listener.values, QList<int> { 60 });
    // The listener was told 60, but the count has already moved on to the next value.
    EXPECT_EQ(engine()->leftSecondsCount(), 59);
    engine()->cancelScheduledTimerRepeats();
    EXPECT_EQ(engine()->leftSecondsCount(), 0);
}

TEST_F(AccountEngineTest, ARestartStopsTheOldCountdownAndANilListenerDoesNotStopIt)
{
    engine()->setTimerIntervalForTesting(2);
    Listener listener;
    engine()->scheduledTimerRepeatsDuringDelegate(60, &listener);
    ASSERT_TRUE(VLWait::waitFor([&] { return listener.values.size() >= 3; }));
    Listener second;
    engine()->scheduledTimerRepeatsDuringDelegate(5, &second);
    // No events run between the restart and this line, so any later growth would come from the old
    // countdown.
    const int firstCalls = listener.values.size();
    ASSERT_TRUE(VLWait::waitFor([&] { return second.values.size() >= 7; }));
    runEvents(50);
    EXPECT_EQ(listener.values.size(), firstCalls);
    EXPECT_EQ(second.values, range(5, -1));

    // Without a listener the countdown still runs to its end.
    engine()->scheduledTimerRepeatsDuringDelegate(3, nullptr);
    EXPECT_EQ(engine()->leftSecondsCount(), 3);
    ASSERT_TRUE(VLWait::waitFor([&] { return !engine()->isCountingDown(); }));
    EXPECT_EQ(engine()->leftSecondsCount(), 0);
    Listener late;
    // Set after the countdown has ended, so there is no step left to report.
    engine()->setTimerRepeatDelegate(&late);
    runEvents(50);
    EXPECT_TRUE(late.values.isEmpty());
}

TEST_F(AccountEngineTest, RoutingOnlyResetsAndSignUpStateStays)
{
    engine()->setFromController(3);
    engine()->backToFromController();
    EXPECT_EQ(engine()->fromController(), 0);
    engine()->setRegisterPhoneNumber("13800000000");
    engine()->setRegisterCountryCode("86");
    engine()->setRegisterVerifyCode("123456");
    EXPECT_EQ(engine()->registerCountryCode(), "86");
    EXPECT_EQ(engine()->registerVerifyCode(), "123456");
}

} // namespace
