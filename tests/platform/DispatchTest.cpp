/*
 * Checks when work handed to the main thread runs: the cases themselves occupy that thread, so
 * queued callbacks get their turn only while a case pumps events, through processEvents or inside
 * waitUntil.
 */
#include "platform/VLDispatch.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

TEST(Dispatch, MainAsyncIsFifoAndAlwaysLater)
{
    std::vector<int> order;
    VLDispatch::mainAsync([&] { order.push_back(1); });
    VLDispatch::mainAsync([&] { order.push_back(2); });
    // Pushed after both posts yet expected first: 0 at the front shows that neither callback ran
    // inside mainAsync.
    order.push_back(0);
    QCoreApplication::processEvents();
    EXPECT_EQ(order, (std::vector<int> { 0, 1, 2 }));
}

TEST(Dispatch, MainSyncRunsInlineOnMainAndWaitsFromAWorker)
{
    bool inline_ = false;
    VLDispatch::mainSync([&] { inline_ = true; });
    EXPECT_TRUE(inline_);

    std::atomic<bool> ranOnMain { false };
    std::atomic<bool> workerSawIt { false };
    QThread *worker = QThread::create([&] {
        VLDispatch::mainSync([&] { ranOnMain = VLDispatch::isMainThread(); });
        workerSawIt = ranOnMain.load();
    });
    worker->start();
    // The main thread has to keep turning here: a plain wait() on the worker would block the very
    // thread its mainSync waits for.
    ASSERT_TRUE(VLDispatch::waitUntil([&] { return worker->isFinished(); }, QDeadlineTimer(5000), 5));
    EXPECT_TRUE(workerSawIt);
    delete worker;
}

TEST(Dispatch, AfterDelayAndNestedWaitWithDeadline)
{
    std::atomic<bool> fired { false };
    VLDispatch::after(30, [&] { fired = true; });
    EXPECT_FALSE(fired);
    EXPECT_TRUE(VLDispatch::waitUntil([&] { return fired.load(); }, QDeadlineTimer(5000), 5));

    // A condition that never holds ends at the deadline with false.
    EXPECT_FALSE(VLDispatch::waitUntil([] { return false; }, QDeadlineTimer(50), 5));
}
