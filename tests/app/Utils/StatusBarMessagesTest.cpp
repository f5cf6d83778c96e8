// The message strip: the order and pace of its queue, taps on it, and where it lies.
#include "app/Utils/VLCustomStatusBar.h"
#include "app/Utils/VLCustomStatusBarManager.h"
#include "platform/VLUserDefaults.h"
#include "platform/VLWindow.h"
#include "tests/support/VLCoreTestHome.h"
#include "tests/support/VLWaitFor.h"

#include <QAccessible>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

class StatusBarTest : public VLCoreTestHome {
protected:
    void TearDown() override
    {
        VLCustomStatusBarManager::cleanup();
        VLCustomStatusBarManager::setTiming({});
        VLCoreTestHome::TearDown();
    }
    static VLCustomStatusBarManager *manager() { return VLCustomStatusBarManager::sharedInstance(); }
    // What a person sees: the text on the strip, or nothing while it is hidden.
    static QString onScreen()
    {
        VLCustomStatusBar *bar = manager()->customBar();
        return bar && bar->isVisible() ? bar->statusLabel()->text() : QString();
    }
};

// One step of a scenario: post messages, or let the queue's timer tick once; then what shows and
// how long until the next tick (0: no timer).
struct Step {
    QStringList post; // empty: one tick
    QString shown;
    int intervalMs;
};

TEST_F(StatusBarTest, TheQueueShowsOneAtATimeLongAloneAndBrieflyWhileOthersWait)
{
    struct Scenario {
        const char *name;
        QList<Step> steps;
    };
    const Scenario scenarios[] = {
        { "one message stays the long period, then the strip goes",
            { { { "sent" }, "sent", 3000 }, { {}, QString(), 0 } } },
        { "four at once: the first three briefly, the last the long period",
            { { { "a", "b", "c", "d" }, "a", 1000 }, { {}, "b", 1000 }, { {}, "c", 1000 }, { {}, "d", 3000 },
                { {}, QString(), 0 } } },
        { "a second message shortens the first's period",
            { { { "a" }, "a", 3000 }, { { "b" }, "a", 1000 }, { {}, "b", 3000 }, { {}, QString(), 0 } } },
        { "a message during the last one's long period brings the brief pace back",
            { { { "a", "b" }, "a", 1000 }, { {}, "b", 3000 }, { { "c" }, "b", 1000 }, { {}, "c", 3000 },
                { {}, QString(), 0 } } },
        { "empty messages never show and start nothing",
            { { { "", QString() }, QString(), 0 }, { { "", "x", "" }, "x", 3000 } } },
    };
    for (const Scenario &scenario : scenarios) {
        SCOPED_TRACE(scenario.name);
        VLCustomStatusBarManager::cleanup();
        int index = 0;
        for (const Step &step : scenario.steps) {
            SCOPED_TRACE(index++);
            if (step.post.isEmpty()) {
                manager()->handleTimer();
            } else {
                for (const QString &message : step.post)
                    manager()->showMessage(message);
            }
            EXPECT_EQ(onScreen(), step.shown);
            EXPECT_EQ(manager()->showTimerInterval(), step.intervalMs);
            if (!step.shown.isEmpty()) {
                EXPECT_EQ(manager()->messageArray().value(0), step.shown);
            }
        }
    }
    EXPECT_EQ(manager()->messageArray(), QStringList({ QStringLiteral("x") }));
}

TEST_F(StatusBarTest, TheTimerDrivesTheQueueAtItsOwnPace)
{
    // A long period of 1200 ms and a brief one of 200 ms in place of 3 s and 1 s; the bounds
    // leave room for timers that run a little early or late on a busy machine.
    VLCustomStatusBarManager::setTiming({ 1200, 200 });
    QElapsedTimer clock;
    clock.start();
    manager()->showMessage(QStringLiteral("first"));
    EXPECT_EQ(onScreen(), QStringLiteral("first"));
    QTest::qWait(100);
    manager()->showMessage(QStringLiteral("second"));
    // The first leaves a brief period after the second came, well before its long period ends.
    ASSERT_TRUE(VLWait::waitFor([] { return onScreen() == QLatin1String("second"); }, 3000));
    const qint64 firstLeft = clock.elapsed();
    EXPECT_GE(firstLeft, 250);
    EXPECT_LT(firstLeft, 1100);
    // The last of the run stays the long period, then the strip goes and the timer stops.
    ASSERT_TRUE(VLWait::waitFor([] { return onScreen().isEmpty(); }, 5000));
    EXPECT_GE(clock.elapsed() - firstLeft, 1050);
    EXPECT_EQ(manager()->showTimerInterval(), 0);
    EXPECT_TRUE(manager()->messageArray().isEmpty());
}

class TapListener : public VLCustomStatusBarManagerDelegate {
public:
    void statusBarDidClicked() override { ++taps; }
    int taps = 0;
};

// A message with an action: a tap while it shows runs its action, not the delegate's; told again
// it keeps one place with its latest text and action; it can be taken back.
TEST_F(StatusBarTest, AMessageWithAnActionRunsItWhenTappedAndKeepsOnePlace)
{
    VLWindow window;
    window.resize(800, 600);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    TapListener listener;
    manager()->setDelegateStatusBar(&listener);
    QStringList ran;
    manager()->showMessage(QStringLiteral("plain"));
    manager()->showMessageWithAction("links", "2 more", [&] { ran << "first"; });
    manager()->showMessageWithAction("links", "3 more", [&] { ran << "latest"; });
    EXPECT_EQ(manager()->messageArray(), QStringList({ "plain", "3 more" }));
    const auto tap = [] { QTest::mouseClick(manager()->customBar()->statusButton(), Qt::LeftButton); };

    tap(); // on a plain message: the delegate hears it
    EXPECT_EQ(listener.taps, 1);
    EXPECT_TRUE(ran.isEmpty());
    manager()->handleTimer();
    EXPECT_EQ(onScreen(), "3 more");
    manager()->showMessageWithAction("links", "4 more", [&] { ran << "on screen"; });
    EXPECT_EQ(onScreen(), "4 more");
    tap();
    EXPECT_EQ(ran, QStringList { "on screen" });
    EXPECT_EQ(listener.taps, 1);
    EXPECT_TRUE(onScreen().isEmpty()) << "the tapped message left";
    tap(); // nothing left to do: nothing runs twice
    EXPECT_EQ(ran.size(), 1);

    // Taken back while it waits, and while it shows.
    manager()->showMessage(QStringLiteral("one"));
    manager()->showMessageWithAction("links", "5 more", [&] { ran << "taken back"; });
    manager()->showMessage(QStringLiteral("two"));
    manager()->removeMessagesOfKind("links");
    EXPECT_EQ(manager()->messageArray(), QStringList({ "one", "two" }));
    manager()->handleTimer();
    manager()->showMessageWithAction("links", "6 more", [&] { ran << "taken back"; });
    manager()->handleTimer();
    EXPECT_EQ(onScreen(), "6 more");
    manager()->removeMessagesOfKind("links");
    EXPECT_TRUE(onScreen().isEmpty());
    EXPECT_EQ(ran.size(), 1);
    manager()->setDelegateStatusBar(nullptr);
}

// The strip's button has no text of its own: a screen reader hears it named, in the interface's
// language, after what it is while no message has shown (hidden, it is still offered), and after
// the message a press acts on once one shows.
TEST_F(StatusBarTest, TheStripsButtonIsNamedForAScreenReaderShownOrHidden)
{
    const struct {
        const char *language;
        const char *name;
    } cases[] = { { "en", "Message" }, { "zh-Hans", "\u6d88\u606f" } };
    addCleanup([] {
        VLUserDefaults::standardUserDefaults().setObjectForKey(QVariant(), QStringLiteral("AppleLanguages"));
    });
    for (const auto &c : cases) {
        SCOPED_TRACE(c.language);
        VLUserDefaults::standardUserDefaults().setObjectForKey(
            QStringList { QString::fromLatin1(c.language) }, QStringLiteral("AppleLanguages"));
        VLWindow window;
        window.resize(800, 600);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        VLCustomStatusBarManager::cleanup();
        QPushButton *button = manager()->customBar()->statusButton();
        const auto heard = [&] {
            QAccessibleInterface *node = QAccessible::queryAccessibleInterface(button);
            return node ? node->text(QAccessible::Name) : QString();
        };
        EXPECT_FALSE(button->isVisible());
        EXPECT_EQ(heard(), QString::fromUtf8(c.name));
        manager()->showMessage(QStringLiteral("3 more links received, show"));
        EXPECT_TRUE(button->isVisible());
        EXPECT_EQ(heard(), QStringLiteral("3 more links received, show"));
        VLCustomStatusBarManager::cleanup();
    }
}

TEST_F(StatusBarTest, TheStripLiesOverTheWindowsTopEdgeAndPassesTapsOn)
{
    VLWindow window;
    window.resize(800, 600);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    manager()->showOrHide();
    const int orientation = manager()->interfaceOrientation();
    EXPECT_NE(orientation, 0);
    manager()->showMessage(QStringLiteral("Sent to your tablet"));
    VLCustomStatusBar *bar = manager()->customBar();
    EXPECT_EQ(bar->parentWidget(), &window);
    EXPECT_EQ(bar->geometry(), QRect(0, 0, 800, VLCustomStatusBar::kHeight));
    EXPECT_EQ(bar->statusLabel()->geometry(), bar->rect());
    EXPECT_EQ(bar->statusButton()->geometry(), bar->rect());
    EXPECT_TRUE(bar->isVisible());

    window.resize(1024, 600);
    EXPECT_TRUE(VLWait::waitFor([&] { return bar->width() == 1024; }, 2000));
    EXPECT_EQ(bar->statusLabel()->width(), 1024);

    // A tap with nobody listening goes nowhere; a listener hears each one.
    QTest::mouseClick(bar->statusButton(), Qt::LeftButton);
    TapListener listener;
    manager()->setDelegateStatusBar(&listener);
    QTest::mouseClick(bar->statusButton(), Qt::LeftButton);
    EXPECT_EQ(listener.taps, 1);
    manager()->setDelegateStatusBar(nullptr);

    // Laid out again only when the orientation changed.
    manager()->setInterfaceOrientation(orientation);
    bar->setGeometry(0, 0, 10, 10);
    manager()->showOrHide();
    EXPECT_EQ(bar->width(), 10);
    manager()->setInterfaceOrientation(0);
    manager()->showOrHide();
    EXPECT_EQ(bar->width(), 1024);
    EXPECT_EQ(manager()->interfaceOrientation(), orientation);

    // Hidden at once on demand, and by its own one-shot timer.
    manager()->hideStatusBar();
    EXPECT_FALSE(bar->isVisible());
    bar->showWithStatusMessage(QStringLiteral("again"));
    bar->showWithStatusMessage(QString());
    EXPECT_EQ(bar->statusLabel()->text(), QStringLiteral("again"));
    manager()->createTimer(0.02f);
    EXPECT_TRUE(VLWait::waitFor([&] { return !bar->isVisible(); }, 2000));

    // The strip goes with a window that is deleted; the next message brings a new one.
    delete bar;
    EXPECT_EQ(manager()->customBar(), nullptr);
    manager()->showMessage(QStringLiteral("still heard"));
    EXPECT_TRUE(VLWait::waitFor([&] { return onScreen() == QStringLiteral("still heard"); }, 8000));
}

} // namespace
