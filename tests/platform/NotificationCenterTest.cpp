#include "platform/VLDispatch.h"
#include "platform/VLNotificationCenter.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

namespace {

struct NotificationCenterTest : ::testing::Test {
    VLNotificationCenter center;
};

TEST_F(NotificationCenterTest, DeliversSynchronouslyInRegistrationOrderWithPayload)
{
    std::vector<int> order;
    QString seenInfo;
    int seenObject = 0;
    center.addObserver(this, QStringLiteral("a"), [&](const VLNotification &n) {
        order.push_back(1);
        seenObject = n.objectAs<int>();
        seenInfo = n.userInfo.value(QStringLiteral("k")).toString();
    });
    center.addObserver(this, QString(), [&](const VLNotification &) { order.push_back(2); }); // every name
    center.addObserver(this, QStringLiteral("b"), [&](const VLNotification &) { order.push_back(3); });
    center.addObserver(this, QStringLiteral("a"), [&](const VLNotification &) { order.push_back(4); });

    center.post(QStringLiteral("a"), 42, { { QStringLiteral("k"), QStringLiteral("v") } });

    EXPECT_EQ(order, (std::vector<int> { 1, 2, 4 }));
    EXPECT_EQ(seenObject, 42);
    EXPECT_EQ(seenInfo, QStringLiteral("v"));
}

TEST_F(NotificationCenterTest, RemovalDuringDeliveryIsSafeAndTakesEffectAtOnce)
{
    std::vector<int> order;
    VLNotificationCenter::Token second = 0;
    int owner2 = 0;
    center.addObserver(this, QStringLiteral("n"), [&](const VLNotification &) {
        order.push_back(1);
        center.removeObserver(second); // a later observer of this same post
        center.removeObserver(this); // the running observer itself
    });
    second = center.addObserver(
        &owner2, QStringLiteral("n"), [&](const VLNotification &) { order.push_back(2); });
    center.addObserver(&owner2, QStringLiteral("n"), [&](const VLNotification &) {
        order.push_back(3);
        // Added during a delivery: first hears the next post.
        center.addObserver(&owner2, QStringLiteral("n"), [&](const VLNotification &) { order.push_back(4); });
    });

    center.post(QStringLiteral("n"));
    EXPECT_EQ(order, (std::vector<int> { 1, 3 }));
    order.clear();
    center.post(QStringLiteral("n"));
    EXPECT_EQ(order, (std::vector<int> { 3, 4 }));

    center.removeObserver(&owner2, QStringLiteral("n"));
    order.clear();
    center.post(QStringLiteral("n"));
    EXPECT_TRUE(order.empty());
}

TEST_F(NotificationCenterTest, PostRunsOnThePostingThreadAndPostOnMainNeverWaits)
{
    std::atomic<QThread *> deliveredOn { nullptr };
    std::atomic<int> mainDeliveries { 0 };
    center.addObserver(this, QStringLiteral("direct"),
        [&](const VLNotification &) { deliveredOn = QThread::currentThread(); });
    center.addObserver(this, QStringLiteral("main"), [&](const VLNotification &) {
        if (VLDispatch::isMainThread())
            ++mainDeliveries;
    });

    QThread *worker = QThread::create([&] {
        center.post(QStringLiteral("direct"));
        center.postOnMainThread(QStringLiteral("main")); // must return although main is not turning
    });
    worker->start();
    ASSERT_TRUE(worker->wait(5000));
    EXPECT_EQ(deliveredOn.load(), worker);
    EXPECT_EQ(mainDeliveries.load(), 0);

    // From the main thread too, the post waits for a later turn of the loop.
    center.postOnMainThread(QStringLiteral("main"));
    EXPECT_EQ(mainDeliveries.load(), 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(mainDeliveries.load(), 2);
    delete worker;
}

// An owner that is a QObject takes its observers with it when it goes, on whichever thread it is
// destroyed, also when nobody removed them: a later post does not call into what the callbacks
// captured (a case's stack, a closed screen).
TEST_F(NotificationCenterTest, AQObjectOwnerTakesItsObserversWithIt)
{
    std::atomic<int> calls { 0 };
    const auto count = [&calls](const VLNotification &) { ++calls; };
    auto *owner = new QObject;
    center.addObserver(owner, QStringLiteral("n"), count);
    center.addObserver(owner, QString(), count);
    center.post(QStringLiteral("n"));
    EXPECT_EQ(calls.load(), 2);
    delete owner;
    center.post(QStringLiteral("n"));
    EXPECT_EQ(calls.load(), 2);

    calls = 0;
    QThread *worker = QThread::create([&] {
        QObject elsewhere;
        center.addObserver(&elsewhere, QStringLiteral("n"), count);
        center.post(QStringLiteral("n"));
    });
    worker->start();
    ASSERT_TRUE(worker->wait(5000));
    delete worker;
    center.post(QStringLiteral("n"));
    EXPECT_EQ(calls.load(), 1);
}

// A QObject that is not the first base of its class: removing it as itself removes what it added
// as itself, and its destruction afterwards finds nothing to remove. A centre that goes before an
// owner it watched leaves that owner nothing to call.
TEST_F(NotificationCenterTest, AQObjectOwnerIsTheSameOwnerWhicheverWayItIsNamed)
{
    struct Data {
        virtual ~Data() = default;
        int value = 0;
    };
    struct Listener : Data, QObject {
        void listen(VLNotificationCenter &c, int &calls)
        {
            c.addObserver(this, QStringLiteral("n"), [&calls](const VLNotification &) { ++calls; });
        }
        void stop(VLNotificationCenter &c) { c.removeObserver(this); }
    };
    int calls = 0;
    {
        Listener listener;
        listener.listen(center, calls);
        center.post(QStringLiteral("n"));
        listener.stop(center);
        center.post(QStringLiteral("n"));
    }
    EXPECT_EQ(calls, 1);

    auto outlived = std::make_unique<VLNotificationCenter>();
    auto owner = std::make_unique<QObject>();
    outlived->addObserver(owner.get(), QStringLiteral("n"), [](const VLNotification &) {});
    outlived.reset();
    owner.reset();
}

} // namespace
