// The picture switch of the settings rows, driven with the mouse as a person would.
#include "app/Settings/VLSwitch.h"
#include "app/Settings/VLSwitchDelegate.h"
#include "tests/support/VLWaitFor.h"

#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

class SwitchRecorder : public VLSwitchDelegate {
public:
    void switchControlValueDidChange(VLSwitch *control) override { states << control->isOn(); }
    QList<bool> states;
};

class SwitchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        holder = std::make_unique<QWidget>();
        holder->resize(200, 60);
        control = new VLSwitch(QRect(50, 17, VLSwitch::kWidth, VLSwitch::kHeight), holder.get());
        control->setDelegate(&recorder);
        holder->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(holder.get()));
    }

    bool settled() const
    {
        return VLWait::waitFor(
            [this] { return control->stripOffset() == (control->isOn() ? 0 : -VLSwitch::kTravel); });
    }

    std::unique_ptr<QWidget> holder;
    VLSwitch *control = nullptr;
    SwitchRecorder recorder;
};

TEST_F(SwitchTest, StartsOnAndSetOnAloneTellsNobody)
{
    EXPECT_TRUE(control->isOn());
    EXPECT_EQ(control->stripOffset(), 0);
    control->setOn(false);
    EXPECT_FALSE(control->isOn());
    EXPECT_TRUE(settled());
    control->setOn(true);
    EXPECT_TRUE(settled());
    EXPECT_TRUE(recorder.states.isEmpty());
}

TEST_F(SwitchTest, EachClickTogglesAndTellsOnce)
{
    QTest::mouseClick(control, Qt::LeftButton, {}, QPoint(20, 13));
    EXPECT_FALSE(control->isOn());
    EXPECT_EQ(recorder.states, (QList<bool> { false }));
    EXPECT_TRUE(settled());
    QTest::mouseClick(control, Qt::LeftButton, {}, QPoint(60, 13));
    EXPECT_TRUE(control->isOn());
    EXPECT_EQ(recorder.states, (QList<bool> { false, true }));
    EXPECT_TRUE(settled());
}

TEST_F(SwitchTest, ADragSettlesOnTheSideMoreThanHalfShownAndAlwaysTells)
{
    // The strip follows the pointer between 0 and -39 and rests on the side whose centre is
    // right of the middle (x above -19.5) or left of it.
    const struct {
        bool startOn;
        QList<int> steps;
        qreal whileHeld; // the strip's place before the release
        bool endsOn;
    } cases[] = {
        // Back where it began: the same state, still told (the part beyond the end is lost).
        { true, { 10, 0 }, -10, true },
        { true, { -10, -15 }, -15, true },
        { true, { -10, -25 }, -25, false },
        { true, { -10, -200 }, -39, false }, // stopped at the end
        { true, { 10, 200 }, 0, true },
        { false, { 10, 25 }, -14, true },
        { false, { 10, 15 }, -24, false },
        { false, { -10, -200 }, -39, false },
    };
    for (const auto &c : cases) {
        control->setOn(c.startOn);
        ASSERT_TRUE(settled());
        recorder.states.clear();
        const int y = VLSwitch::kHeight / 2;
        QTest::mousePress(control, Qt::LeftButton, {}, QPoint(39, y));
        for (int step : c.steps)
            QTest::mouseMove(control, QPoint(39 + step, y));
        EXPECT_EQ(control->stripOffset(), c.whileHeld) << c.steps.last();
        EXPECT_TRUE(recorder.states.isEmpty()); // nothing is told while the finger is down
        QTest::mouseRelease(control, Qt::LeftButton, {}, QPoint(39 + c.steps.last(), y));
        EXPECT_EQ(control->isOn(), c.endsOn) << c.steps.last();
        EXPECT_EQ(recorder.states, (QList<bool> { c.endsOn })) << c.steps.last();
        EXPECT_TRUE(settled());
    }
}

} // namespace
