// The one background worker: every row runs once on a worker with a thread of its own and once on
// a worker of the shared pool.
#include "platform/VLWorker.h"
#include "tests/support/VLLogCapture.h"
#include "tests/support/VLWaitForStd.h"

#include <QCoreApplication>
#include <QObject>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using Runner = VLWorker::Runner;
using AtQuit = VLWorker::AtQuit;

// For waits that are expected to succeed: a passing row goes on as soon as the event comes, and a
// failing one ends after this long.
constexpr int kLongMs = 20000;

// The name turns up in the log lines the rows look for. A bound of 0 leaves the worker with
// kQuitStallBound for its stall bound, while 100 gives it 100 ms.
VLWorker::Declaration declared(Runner runner, AtQuit atQuit = AtQuit::Finish, int boundMs = 0)
{
    return { QStringLiteral("test worker"), runner, atQuit, boundMs, false };
}

// An item that waits until the test opens the gate (bounded, so that a failed row cannot hang the
// run), and tells when it has started.
class Gate {
public:
    // Good for one run: setting m_started a second time would throw. The item uses this object, so
    // a row opens the gate and drains the worker before the gate goes out of scope.
    VLWorker::Work item()
    {
        return [this] {
            m_started.set_value();
            m_opened.wait_for(std::chrono::milliseconds(kLongMs));
        };
    }
    // Once this is true the item occupies the worker, so whatever is posted behind it is known to
    // be still queued.
    bool waitStarted()
    {
        return m_startedFuture.wait_for(std::chrono::milliseconds(kLongMs)) == std::future_status::ready;
    }
    // To be called once. Opening before the item begins to wait does no harm, since the shared
    // future stays ready.
    void open() { m_open.set_value(); }

private:
    // The order of these members matters: each future is taken from the promise declared above it,
    // and members are initialised in the order of their declaration.
    std::promise<void> m_started;
    std::future<void> m_startedFuture = m_started.get_future();
    std::promise<void> m_open;
    std::shared_future<void> m_opened = m_open.get_future().share();
};

// What the replies of a row heard, on which thread.
struct Replies {
    // Has no lock, because replies are expected on the main thread, where the rows read them too.
    std::vector<VLWorker::Result<int>> results;
    bool offMain = false;

    // The function keeps a pointer to this object, which therefore has to outlive the replies.
    // offMain stays true once a single reply came on another thread.
    std::function<void(VLWorker::Result<int>)> record()
    {
        return [this](VLWorker::Result<int> result) {
            offMain = offMain || !VLDispatch::isMainThread();
            results.push_back(std::move(result));
        };
    }
};

// The check is a plain function pointer, so the lambdas in the table can't capture anything and
// each builds its own worker.
struct Row {
    const char *name;
    void (*check)(Runner runner);
};

const Row kRows[] = {
    { "items run one at a time, in the order each thread posted them, off the main thread",
        [](Runner runner) {
            VLWorker worker(declared(runner));
            std::mutex lock;
            std::vector<int> order;
            std::atomic<int> running { 0 };
            std::atomic<bool> overlapped { false };
            std::atomic<bool> onMain { false };
            // Posts 50 numbers in rising order, starting from first. The lambda copies i, which
            // changes with the loop, and refers to the rest.
            const auto give = [&](int first) {
                for (int i = first; i < first + 50; ++i) {
                    worker.post([&, i] {
                        // A second item running at the same time would raise the count to 2 here,
                        // before the first one has lowered it again.
                        if (++running > 1)
                            overlapped = true;
                        onMain = onMain || VLDispatch::isMainThread();
                        {
                            // The lock keeps the vector whole even if items do overlap, so that
                            // the failure shows as a failed check and not as a crash.
                            const std::lock_guard<std::mutex> guard(lock);
                            order.push_back(i);
                        }
                        --running;
                    });
                }
            };
            std::thread other(give, 1000);
            give(0);
            // Joined before the drain, so that all 100 items are posted by then.
            other.join();
            ASSERT_TRUE(worker.drain(QDeadlineTimer(kLongMs)));
            ASSERT_EQ(order.size(), 100u);
            EXPECT_FALSE(overlapped);
            EXPECT_FALSE(onMain);
            std::vector<int> mine, theirs;
            // The numbers below 1000 were posted by this thread, the others by the second one.
            // Each half must be sorted; how the two halves mix is left open.
            for (int i : order)
                (i < 1000 ? mine : theirs).push_back(i);
            EXPECT_TRUE(std::is_sorted(mine.begin(), mine.end()));
            EXPECT_TRUE(std::is_sorted(theirs.begin(), theirs.end()));
            // Work posted after the worker ran dry starts it again.
            bool later = false;
            worker.post([&] { later = true; });
            ASSERT_TRUE(worker.drain(QDeadlineTimer(kLongMs)));
            EXPECT_TRUE(later);
        } },
    { "drain answers false at its deadline while an item runs, true once all ran",
        [](Runner runner) {
            VLWorker worker(declared(runner));
            Gate gate;
            // The gate fills the worker, so the item posted after it can't have run when the short
            // drain gives up.
            worker.post(gate.item());
            bool after = false;
            worker.post([&] { after = true; });
            ASSERT_TRUE(gate.waitStarted());
            EXPECT_FALSE(worker.drain(QDeadlineTimer(50)));
            EXPECT_FALSE(after);
            gate.open();
            EXPECT_TRUE(worker.drain(QDeadlineTimer(kLongMs)));
            EXPECT_TRUE(after);
            // Nothing queued: at once.
            EXPECT_TRUE(worker.drain(QDeadlineTimer(0)));
        } },
    { "drainUnlessStalled waits for as long as items keep ending, and gives up on a worker that ends none",
        [](Runner runner) {
            VLWorker worker(declared(runner));
            // A slow disk: every item takes a while, and all of them together longer than the
            // bound on the wait for one.
            constexpr int kItems = 8;
            // Eight items of 150 ms take about 1200 ms, twice the 600 ms bound below, while each
            // one stays well within it. The drain can succeed only if the bound starts again
            // whenever an item ends.
            std::atomic<int> ran { 0 };
            for (int i = 0; i < kItems; ++i) {
                worker.post([&] {
                    std::this_thread::sleep_for(std::chrono::milliseconds(150));
                    ++ran;
                });
            }
            const auto began = std::chrono::steady_clock::now();
            EXPECT_TRUE(worker.drainUnlessStalled(std::chrono::milliseconds(600)));
            EXPECT_EQ(ran.load(), kItems);
            // Guards the row itself: had the items finished sooner than the bound, the true answer
            // above would prove nothing.
            EXPECT_GE(std::chrono::steady_clock::now() - began, std::chrono::milliseconds(600))
                << "the whole took longer than the bound on one wait";

            // A held worker ends no item, so this wait has nothing to renew its bound and must
            // give up after 100 ms, though not before.
            worker.setHeldForTesting(true);
            worker.post([&] { ++ran; });
            const auto stalled = std::chrono::steady_clock::now();
            EXPECT_FALSE(worker.drainUnlessStalled(std::chrono::milliseconds(100)));
            EXPECT_GE(std::chrono::steady_clock::now() - stalled, std::chrono::milliseconds(100));
            EXPECT_EQ(ran.load(), kItems);
            worker.setHeldForTesting(false);
            // Giving up on the wait dropped nothing: the held item runs after the release and
            // makes the ninth.
            EXPECT_TRUE(worker.drainUnlessStalled(std::chrono::milliseconds(kLongMs)));
            EXPECT_EQ(ran.load(), kItems + 1);
        } },
    { "a reply comes on the main thread while its context lives, and never once it is gone",
        [](Runner runner) {
            VLWorker worker(declared(runner));
            Replies replies;
            QObject kept;
            auto *gone = new QObject;
            Gate gate;
            // Posted first, so that both replies are still to come when one of the contexts is
            // deleted.
            worker.post(gate.item());
            worker.postAndReply<int>([] { return 7; }, replies.record(), &kept);
            worker.postAndReply<int>([] { return 8; }, replies.record(), gone);
            ASSERT_TRUE(gate.waitStarted());
            // Deleted on the main thread before its work has run, so the reply with 8 has no
            // context left to go to.
            delete gone;
            gate.open();
            ASSERT_TRUE(worker.drain(QDeadlineTimer(kLongMs)));
            // The work has ended, but its reply waits in the event queue of the main thread, which
            // hasn't been served yet.
            EXPECT_TRUE(replies.results.empty()) << "answered on a later turn of the main thread";
            // Delivers the waiting replies without running an event loop. Of the two, just the 7
            // arrives.
            QCoreApplication::sendPostedEvents();
            ASSERT_EQ(replies.results.size(), 1u);
            EXPECT_EQ(replies.results[0].value, 7);
            EXPECT_FALSE(replies.offMain);
        } },
    { "a held worker starts nothing until it is released",
        [](Runner runner) {
            VLWorker worker(declared(runner));
            worker.setHeldForTesting(true);
            std::atomic<int> ran { 0 };
            for (int i = 0; i < 3; ++i)
                worker.post([&] { ++ran; });
            // The queue can't empty while the worker is held, so the drain reports its deadline,
            // and the count shows that nothing has started.
            EXPECT_FALSE(worker.drain(QDeadlineTimer(100)));
            EXPECT_EQ(ran.load(), 0);
            worker.setHeldForTesting(false);
            EXPECT_TRUE(worker.drain(QDeadlineTimer(kLongMs)));
            EXPECT_EQ(ran.load(), 3);
        } },
    { "an item that throws is logged, its reply gets the failure, and the next items run",
        [](Runner runner) {
            VLLogCapture log;
            VLWorker worker(declared(runner));
            Replies replies;
            QObject context;
            // Has no reply, so the log is the one place where this failure can be seen.
            worker.post([] { throw std::runtime_error("the disk went away"); });
            // The return type is written out, since a lambda that just throws would be taken to
            // return void.
            worker.postAndReply<int>(
                []() -> int { throw std::runtime_error("the engine refused"); }, replies.record(), &context);
            worker.postAndReply<int>([] { return 3; }, replies.record(), &context);
            ASSERT_TRUE(worker.drain(QDeadlineTimer(kLongMs)));
            QCoreApplication::sendPostedEvents();
            // One reply for each of the two items that asked for one, in the order they were
            // posted: the failure first, then the 3 that shows the worker went on.
            ASSERT_EQ(replies.results.size(), 2u);
            EXPECT_FALSE(replies.results[0].ok());
            EXPECT_EQ(replies.results[0].failure, QStringLiteral("the engine refused"));
            EXPECT_EQ(replies.results[1].value, 3);
            // The log names the worker by its declared name, followed by the text of the
            // exception.
            EXPECT_TRUE(
                log.contains(QStringLiteral("worker test worker : an item failed: the disk went away")))
                << log.messages().join('\n').toStdString();
            EXPECT_TRUE(log.contains(QStringLiteral("an item failed: the engine refused")));
        } },
    { "at the quit, a worker that finishes runs everything queued",
        [](Runner runner) {
            VLWorker worker(declared(runner, AtQuit::Finish));
            std::atomic<int> ran { 0 };
            for (int i = 0; i < 20; ++i) {
                // The short sleep keeps items queued when the quit begins, so that the quit has
                // something to finish. It answers true because all 20 ran.
                worker.post([&] {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    ++ran;
                });
            }
            EXPECT_TRUE(worker.quit());
            EXPECT_EQ(ran.load(), 20);
        } },
    { "at the quit, past its bound a worker drops what has not started and answers it",
        [](Runner runner) {
            VLWorker worker(declared(runner, AtQuit::FinishWithin, 50));
            Replies replies;
            QObject context;
            Gate gate;
            // The gate stays shut longer than the 50 ms bound, so the item behind it can't start
            // in time and is the one dropped.
            worker.post(gate.item());
            worker.postAndReply<int>([] { return 1; }, replies.record(), &context);
            ASSERT_TRUE(gate.waitStarted());
            // False, as queued work was dropped. The quit returns while the first item is still
            // waiting at the gate.
            EXPECT_FALSE(worker.quit());
            gate.open();
            // The item under way survived the quit and still uses the gate, so it has to end
            // before the row does.
            ASSERT_TRUE(worker.drain(QDeadlineTimer(kLongMs)));
            QCoreApplication::sendPostedEvents();
            // A dropped item still gets its one reply, with the reason in place of the value 1.
            ASSERT_EQ(replies.results.size(), 1u);
            EXPECT_EQ(replies.results[0].failure, QStringLiteral("dropped at the quit"));
        } },
    { "at the quit, a worker that drops waits only for the item under way, which may end early",
        [](Runner runner) {
            VLWorker worker(declared(runner, AtQuit::Drop));
            std::promise<void> started;
            std::atomic<bool> sawQuit { false };
            // Ends as soon as it sees the quit, the way long work can cut itself short. Were
            // isQuitting() false during the quit, it would wait out the full time and leave
            // sawQuit false.
            worker.post([&] {
                started.set_value();
                sawQuit = VLWaitStd::waitFor(
                    [&] { return worker.isQuitting(); }, std::chrono::milliseconds(kLongMs));
            });
            std::atomic<int> ran { 0 };
            worker.post([&] { ++ran; });
            worker.post([&] { ++ran; });
            // Without this wait the quit could come before the item had started and drop it
            // together with the two behind it.
            ASSERT_EQ(
                started.get_future().wait_for(std::chrono::milliseconds(kLongMs)), std::future_status::ready);
            // False because the two queued items were dropped, even though the one under way ended
            // in good time.
            EXPECT_FALSE(worker.quit());
            EXPECT_TRUE(sawQuit) << "the item under way ended before the quit returned";
            // The flag is down again once the quit has returned.
            EXPECT_FALSE(worker.isQuitting());
            // Dropped items no longer count as outstanding, so even an expired deadline finds the
            // worker idle.
            EXPECT_TRUE(worker.drain(QDeadlineTimer(0)));
            EXPECT_EQ(ran.load(), 0);
        } },
    { "work that returns nothing has a reply too: that it ran, or why not",
        [](Runner runner) {
            VLWorker worker(declared(runner, AtQuit::FinishWithin, 50));
            std::vector<VLWorker::Result<void>> replies;
            QObject context;
            const auto record = [&](VLWorker::Result<void> result) { replies.push_back(std::move(result)); };
            bool ran = false;
            worker.postAndReply<void>([&] { ran = true; }, record, &context);
            worker.postAndReply<void>(
                [] { throw std::runtime_error("the disk went away"); }, record, &context);
            Gate gate;
            // Posted after the first two items, so these have run by the time the gate reports its
            // start. The third one waits behind it and falls to the 50 ms bound.
            worker.post(gate.item());
            worker.postAndReply<void>([] {}, record, &context);
            ASSERT_TRUE(gate.waitStarted());
            EXPECT_FALSE(worker.quit());
            gate.open();
            ASSERT_TRUE(worker.drain(QDeadlineTimer(kLongMs)));
            QCoreApplication::sendPostedEvents();
            // Three outcomes in the order of posting: it ran, it threw, it was dropped. With no
            // value to look at, ok() and failure tell them apart.
            ASSERT_EQ(replies.size(), 3u);
            EXPECT_TRUE(ran);
            EXPECT_TRUE(replies[0].ok());
            EXPECT_FALSE(replies[1].ok());
            EXPECT_EQ(replies[1].failure, QStringLiteral("the disk went away"));
            EXPECT_EQ(replies[2].failure, QStringLiteral("dropped at the quit"));
        } },
    { "past its quit a worker that drops runs no new work: it answers it dropped and logs the first poster",
        [](Runner runner) {
            VLLogCapture log;
            VLWorker dropping(declared(runner, AtQuit::Drop));
            VLWorker finishing(declared(runner, AtQuit::Finish));
            // Both workers are idle here, so the quit has nothing to drop and what follows
            // concerns late posts alone.
            dropping.quit();
            finishing.quit();
            std::atomic<int> ran { 0 };
            QString failure;
            // The second function is told why the work won't run. It is called before post()
            // returns, as the check right below relies on.
            dropping.post([&] { ++ran; }, [&](const QString &why) { failure = why; });
            EXPECT_EQ(failure, QStringLiteral("dropped at the quit"));
            dropping.post([&] { ++ran; });
            Replies replies;
            QObject context;
            // The reply of a late post still goes through the main thread, so it shows up after
            // the events are sent and not at once.
            dropping.postAndReply<int>([] { return 1; }, replies.record(), &context);
            ASSERT_TRUE(dropping.drain(QDeadlineTimer(kLongMs)));
            QCoreApplication::sendPostedEvents();
            EXPECT_EQ(ran.load(), 0);
            ASSERT_EQ(replies.results.size(), 1u);
            EXPECT_EQ(replies.results[0].failure, QStringLiteral("dropped at the quit"));
            // Three posts came after the quit, but there is one line in the log. It names the
            // source file of the first, which leads a maintainer to the caller.
            const QStringList late = log.messages().filter(QStringLiteral("posted after its quit"));
            ASSERT_EQ(late.size(), 1) << log.messages().join('\n').toStdString();
            EXPECT_TRUE(late[0].contains(QStringLiteral("WorkerTest.cpp:"))) << late[0].toStdString();
            // Work the person must not lose is still taken after the quit (a file handed over late).
            finishing.post([&] { ++ran; });
            ASSERT_TRUE(finishing.drain(QDeadlineTimer(kLongMs)));
            EXPECT_EQ(ran.load(), 1);
            // Another run in the same process.
            VLWorker::reopenAllForTesting();
            dropping.post([&] { ++ran; });
            ASSERT_TRUE(dropping.drain(QDeadlineTimer(kLongMs)));
            // One run from the finishing worker and one from the reopened worker; the three late
            // posts stay dropped.
            EXPECT_EQ(ran.load(), 2);
        } },
    { "no quit waits for ever: an item that does not end within the stall bound runs on, the rest is dropped",
        [](Runner runner) {
            // Both kinds need the bound. A finishing worker would otherwise wait for the item at
            // the gate, and a dropping one waits for the item under way as well.
            for (AtQuit atQuit : { AtQuit::Finish, AtQuit::Drop }) {
                SCOPED_TRACE(atQuit == AtQuit::Finish ? "finishing" : "dropping");
                VLLogCapture log;
                VLWorker worker(declared(runner, atQuit, 100));
                EXPECT_EQ(worker.quitStallBound(), std::chrono::milliseconds(100));
                Gate gate;
                worker.post(gate.item());
                Replies replies;
                QObject context;
                worker.postAndReply<int>([] { return 1; }, replies.record(), &context);
                ASSERT_TRUE(gate.waitStarted());
                // Returns after about 100 ms with the gate still shut. The item behind it is
                // dropped even by the worker that is meant to finish its work.
                EXPECT_FALSE(worker.quit());
                EXPECT_TRUE(log.contains(QStringLiteral("runs on while the process ends")))
                    << log.messages().join('\n').toStdString();
                // Opened after the quit has given up, so that the item can end before the gate and
                // the replies are destroyed.
                gate.open();
                ASSERT_TRUE(worker.drain(QDeadlineTimer(kLongMs)));
                QCoreApplication::sendPostedEvents();
                ASSERT_EQ(replies.results.size(), 1u);
                EXPECT_EQ(replies.results[0].failure, QStringLiteral("dropped at the quit"));
            }
            // Declared with a bound of 0, the worker falls back to the common stall bound.
            EXPECT_EQ(VLWorker(declared(runner)).quitStallBound(), VLWorker::kQuitStallBound);
        } },
    { "quitAll leaves the workers their owners quit in a step of their own",
        [](Runner runner) {
            VLWorker::Declaration byOwner = declared(runner, AtQuit::Drop);
            byOwner.quitByOwner = true;
            VLWorker owned(byOwner);
            VLWorker general(declared(runner, AtQuit::Drop));
            std::atomic<int> ownedRan { 0 };
            std::atomic<int> generalRan { 0 };
            // Both workers are held before anything is posted, so that neither item can run ahead
            // of quitAll() and blur the result.
            owned.setHeldForTesting(true);
            general.setHeldForTesting(true);
            owned.post([&] { ++ownedRan; });
            general.post([&] { ++generalRan; });
            // Should empty the queue of the general worker and leave the other one alone, which is
            // why one item runs after the release and the other doesn't.
            VLWorker::quitAll();
            owned.setHeldForTesting(false);
            general.setHeldForTesting(false);
            ASSERT_TRUE(owned.drain(QDeadlineTimer(kLongMs)));
            // True although its item didn't run: a dropped item leaves nothing to wait for.
            ASSERT_TRUE(general.drain(QDeadlineTimer(kLongMs)));
            EXPECT_EQ(ownedRan.load(), 1);
            EXPECT_EQ(generalRan.load(), 0);
        } },
};

TEST(Worker, KeepsOrderDrainsHoldsRepliesFailuresAndQuits)
{
    // An ASSERT that fails inside a check returns from that lambda alone, so the remaining rows
    // still run.
    for (const Row &row : kRows) {
        for (Runner runner : { Runner::OwnThread, Runner::Pool }) {
            // Puts the row and the kind of runner into each failure message, since all rows share
            // this one test.
            SCOPED_TRACE(std::string(row.name) + (runner == Runner::Pool ? " (pool)" : " (own thread)"));
            row.check(runner);
        }
    }
}

// The end of a program whose quit gave up on an item under way (the cloud engine's on a slow disk):
// the process ends at once with its status rather than destroying, under the item, the statics it
// may use (a test process crashed so after its case had passed).
TEST(WorkerDeathTest, TheEndOfTheProcessDoesNotWaitForNorDestroyUnderAnItemItsQuitGaveUpOn)
{
    // In this style the child process runs the test binary afresh up to the statement, which suits
    // code that starts threads better than a bare fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The gate is never opened, so the quit gives up after 50 ms with the item under way. The exit
    // code tells how far the child came: 90 if the item didn't start, 91 if endProcessUnlessIdle()
    // returned, 7 if it ended the process itself. The text is looked for in what the child wrote
    // to its error output.
    EXPECT_EXIT(
        {
            VLWorker worker(declared(Runner::OwnThread, AtQuit::FinishWithin, 50));
            Gate gate;
            worker.post(gate.item());
            if (!gate.waitStarted())
                std::_Exit(90);
            worker.quit();
            VLWorker::endProcessUnlessIdle(7);
            std::_Exit(91);
        },
        ::testing::ExitedWithCode(7), "still under way in test worker");
}

} // namespace
