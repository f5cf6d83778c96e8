// The simulated progress of the address bar.
#include "core/Core/VLAddressProgressDelegate.h"
#include "core/Core/VLAddressProgressStrategy.h"

#include <QList>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Drives the strategy by hand, one updateProgress() per tick, and compares what it reports. The
// strategy pushes each change to the delegate it was given, so this list holds the notifications
// in order, while progress() and finished() show the state that changed silently.
class Recorder : public VLAddressProgressDelegate {
public:
    void notifyProgressChanged(float progress) override { values.append(progress); }
    QList<float> values;
};

class AddressProgressStrategyTest : public ::testing::Test {
protected:
    void SetUp() override { strategy.setDelegate(&recorder); }
    VLAddressProgressStrategy strategy;
    Recorder recorder;
};

TEST_F(AddressProgressStrategyTest, TicksApproachOneAndTheEndShowsExactlyOne)
{
    strategy.updateProgress();
    strategy.updateProgress();
    strategy.updateProgress();
    ASSERT_EQ(recorder.values.size(), 3);
    // Each tick adds a hundredth of what is left: 0.01, then 0.01 + 0.99 * 0.01 = 0.0199, then
    // 0.0199 + 0.9801 * 0.01 = 0.029701. After n ticks that makes 1 - 0.99^n.
    EXPECT_FLOAT_EQ(recorder.values[0], 0.01f);
    EXPECT_FLOAT_EQ(recorder.values[1], 0.0199f);
    EXPECT_FLOAT_EQ(recorder.values[2], 0.029701f);

    // Starts at 3 because three ticks already ran, which makes 100 in total.
    for (int i = 3; i < 100; ++i)
        strategy.updateProgress();
    EXPECT_NEAR(strategy.progress(), 1 - std::pow(0.99, 100), 1e-4);
    for (int i = 0; i < 100; ++i)
        strategy.updateProgress();
    EXPECT_NEAR(strategy.progress(), 1 - std::pow(0.99, 200), 1e-4);
    EXPECT_LT(strategy.progress(), 1.0f);

    recorder.values.clear();
    strategy.setFinished(true);
    EXPECT_EQ(recorder.values, QList<float> { 1.0f });
    strategy.updateProgress();
    EXPECT_EQ(recorder.values.size(), 1);
    EXPECT_EQ(strategy.progress(), 1.0f);
}

TEST_F(AddressProgressStrategyTest, ResetAndRunningAgainTellNobody)
{
    strategy.setFinished(true);
    recorder.values.clear();
    strategy.resetProgress();
    // A reset clears the value but not the finished flag, so ticks stay without effect until
    // setFinished(false).
    EXPECT_EQ(strategy.progress(), 0.0f);
    EXPECT_TRUE(strategy.finished());
    strategy.updateProgress(); // still finished: nothing
    strategy.setFinished(false);
    EXPECT_TRUE(recorder.values.isEmpty());
    strategy.updateProgress();
    EXPECT_EQ(recorder.values, QList<float> { 0.01f });
}

} // namespace
