#include "platform/VLDispatch.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

TEST(Dispatch, MainAsyncIsFifoAndAlwaysLater)
{
    std::vector<int> order;
    VLDispatch::mainAsync([&] { order.push_back(1); });
    VLDispatch::mainAsync([&] { order.push_back(2); });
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

TEST(Dispatch, GlobalPoolRunsInTheBackgroundAndDrains)
{
    std::atomic<int> done { 0 };
    std::atomic<bool> offMain { true };
    for (int i = 0; i < 8; ++i) {
        VLDispatch::globalAsync([&] {
            if (VLDispatch::isMainThread())
                offMain = false;
            QThread::msleep(5);
            ++done;
        });
    }
    VLDispatch::drainGlobal();
    EXPECT_EQ(done.load(), 8);
    EXPECT_TRUE(offMain);
}

TEST(Dispatch, ASerialQueueRunsItsWorkOneAtATimeInOrderOffTheMainThread)
{
    VLDispatch::SerialQueue queue;
    std::mutex lock;
    std::vector<int> order;
    std::atomic<int> running { 0 };
    std::atomic<bool> overlapped { false };
    std::atomic<bool> offMain { true };
    // Given from two threads at once: each thread's items keep their order.
    const auto give = [&](int first) {
        for (int i = first; i < first + 50; ++i) {
            queue.async([&, i] {
                if (++running > 1)
                    overlapped = true;
                if (VLDispatch::isMainThread())
                    offMain = false;
                {
                    const std::lock_guard<std::mutex> guard(lock);
                    order.push_back(i);
                }
                --running;
            });
        }
    };
    std::thread other(give, 1000);
    give(0);
    other.join();
    VLDispatch::drainGlobal();
    ASSERT_EQ(order.size(), 100u);
    EXPECT_FALSE(overlapped);
    EXPECT_TRUE(offMain);
    std::vector<int> mine, theirs;
    for (int i : order)
        (i < 1000 ? mine : theirs).push_back(i);
    EXPECT_TRUE(std::is_sorted(mine.begin(), mine.end()));
    EXPECT_TRUE(std::is_sorted(theirs.begin(), theirs.end()));

    // Work given after the queue ran dry starts it again.
    bool later = false;
    queue.async([&] { later = true; });
    VLDispatch::drainGlobal();
    EXPECT_TRUE(later);
}
