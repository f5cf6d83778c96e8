// The tab publisher: which tabs go out, when, and what happens to their records as the cloud
// host answers.
#include "core/Core/VLCloudTiming.h"
#include "core/Core/VLTabSyncManager.h"
#include "core/Core/VLViewController.h"
#include "core/Core/VLViewControllerNavigator.h"
#include "platform/VLDispatch.h"
#include "tests/support/VLCoreTestHome.h"
#include "tests/support/VLWaitFor.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <ostream>
#include <tuple>
#include <utility>

namespace {

// One request the publisher made: "send" with the tab, "close" with the tab id, or "closeAll".
struct Request {
    QString operation;
    QString tabId;
    QString title;
    QString url;
    qint64 atMs = 0;

    bool operator==(const Request &other) const
    {
        return operation == other.operation && tabId == other.tabId && title == other.title
            && url == other.url;
    }
};

void PrintTo(const Request &request, std::ostream *out)
{
    *out << request.operation.toStdString() << " " << request.tabId.toStdString() << " ["
         << request.title.toStdString() << "] [" << request.url.toStdString() << "]";
}

Request sent(const QString &tabId, const QString &title, const QString &url)
{
    return { QStringLiteral("send"), tabId, title, url };
}

Request closed(const QString &tabId)
{
    return { QStringLiteral("close"), tabId, {}, {} };
}

Request closedAll()
{
    return { QStringLiteral("closeAll"), {}, {}, {} };
}

// The requests of one sync, which go out in no particular order.
QList<Request> inAnyOrder(QList<Request> requests)
{
    std::sort(requests.begin(), requests.end(), [](const Request &a, const Request &b) {
        return std::tie(a.operation, a.tabId, a.title, a.url)
            < std::tie(b.operation, b.tabId, b.title, b.url);
    });
    return requests;
}

// Records each request and answers it on a later turn with the code answer() gives, as the cloud
// host does; with hold set, the answer blocks are kept for the test to release.
class RecordingSink : public VLTabSyncSink {
public:
    bool guest = false;
    bool traceless = false;
    bool autoSync = true;
    bool hold = false;
    std::function<int(const Request &)> answer = [](const Request &) { return 0; };
    QList<Request> requests;
    QList<std::function<void()>> held;
    QElapsedTimer clock;
    // How often the publisher asked whether it may send now: each sync asks.
    mutable int syncChecks = 0;

    bool isGuest() const override
    {
        ++syncChecks;
        return guest;
    }
    bool isTraceless() const override { return traceless; }
    bool autoTabSync() const override { return autoSync; }

    void sendTab(const CloudAppTabItem &tab, ReturnBlock block) override
    {
        take({ QStringLiteral("send"), tab.uuid, tab.title, tab.url }, std::move(block));
    }
    void closeTab(const QString &tabId, ReturnBlock block) override
    {
        take({ QStringLiteral("close"), tabId, {}, {} }, std::move(block));
    }
    void closeAllTabs(ReturnBlock block) override { take(closedAll(), std::move(block)); }

    void releaseHeld()
    {
        const QList<std::function<void()>> answers = std::exchange(held, {});
        for (const std::function<void()> &release : answers)
            VLDispatch::mainAsync(release);
    }

private:
    void take(Request request, ReturnBlock block)
    {
        request.atMs = clock.elapsed();
        requests.append(request);
        const int code = answer(request);
        std::function<void()> release = [block = std::move(block), code] { block(code); };
        if (hold)
            held.append(std::move(release));
        else
            VLDispatch::mainAsync(std::move(release));
    }
};

// The least time a wait of ms can be seen to take: Qt's default timers may fire up to 5% early,
// and two readings of a millisecond clock each drop their fraction, so their difference can be
// one less than the time that passed.
constexpr qint64 shortestSeenWait(int ms)
{
    return qint64(ms) * 95 / 100 - 1;
}

class TabSyncManagerTest : public VLCoreTestHome {
protected:
    static constexpr int kSyncDelayMs = 100;
    static constexpr int kResetRetryMs = 250;

    void SetUp() override
    {
        VLCoreTestHome::SetUp();
        VLCloudTiming timing;
        timing.tabSyncDelayMs = kSyncDelayMs;
        timing.tabResetRetryMs = kResetRetryMs;
        VLCloudTiming::setForTesting(timing);
        sink->clock.start();
        manager()->setSink(sink);
    }
    void TearDown() override
    {
        VLCloudTiming::resetForTesting();
        VLCoreTestHome::TearDown();
    }

    // A tab showing one page.
    std::unique_ptr<VLViewControllerNavigator> tab(
        const QString &id, const QString &title, const QString &url)
    {
        auto page
            = VLViewController::makeShared(new VLViewController(QString(), QString(), nullptr, nullptr));
        page->setTitle(title);
        page->setUrl(url);
        auto navigator = std::make_unique<VLViewControllerNavigator>(page);
        navigator->setTabId(id);
        return navigator;
    }
    static void show(VLViewControllerNavigator &navigator, const QString &title, const QString &url)
    {
        navigator.currentController()->setTitle(title);
        navigator.currentController()->setUrl(url);
    }

    static VLTabSyncManager *manager() { return VLTabSyncManager::sharedInstance(); }
    QString stateOf(const QString &tabId) const
    {
        const std::shared_ptr<VLTabSyncObject> object = manager()->tabsDic().value(tabId);
        return object ? object->syncState : QStringLiteral("absent");
    }
    bool waitForState(const QString &tabId, const QString &state)
    {
        return VLWait::waitFor([&] { return stateOf(tabId) == state; });
    }
    bool waitForRequests(int count, int timeoutMs = 10000)
    {
        return VLWait::waitFor([&] { return sink->requests.size() >= count; }, timeoutMs);
    }
    // Waits until the publisher ran one more sync than it had when called.
    bool waitForNextSync(int checksBefore)
    {
        return VLWait::waitFor([&] { return sink->syncChecks > checksBefore; });
    }
    // A tab is published; its request is the last one made.
    void publishMarker(const QString &id = QStringLiteral("marker"))
    {
        m_markers.push_back(tab(id, QStringLiteral("Marker"), QStringLiteral("https://marker.example/")));
        const int before = int(sink->requests.size());
        manager()->monitorNewTab(m_markers.back().get());
        ASSERT_TRUE(waitForRequests(before + 1));
        ASSERT_TRUE(waitForState(id, VLTabSyncStateSynced));
    }
    static Request markerSent(const QString &id = QStringLiteral("marker"))
    {
        return sent(id, QStringLiteral("Marker"), QStringLiteral("https://marker.example/"));
    }

    std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
    std::vector<std::unique_ptr<VLViewControllerNavigator>> m_markers;
};

// A burst of changes, each within the wait of the one before, publishes the tab once, with its
// last state, one wait after the last change.
TEST_F(TabSyncManagerTest, ABurstOfChangesPublishesOnceAfterTheLast)
{
    VLCloudTiming timing = VLCloudTiming::current();
    timing.tabSyncDelayMs = 600;
    VLCloudTiming::setForTesting(timing);
    const auto a
        = tab(QStringLiteral("tab-a"), QStringLiteral("Title 1"), QStringLiteral("https://a.example/1"));

    manager()->monitorNewTab(a.get());
    qint64 lastChangeMs = 0;
    // Each change 100 ms after the one before.
    for (int i = 2; i <= 5; ++i) {
        const qint64 due = sink->clock.elapsed() + 100;
        VLWait::waitFor([&] { return sink->clock.elapsed() >= due; });
        show(*a, QStringLiteral("Title %1").arg(i), QStringLiteral("https://a.example/%1").arg(i));
        // Read before the change is handed over: the wait starts inside the call, and a busy
        // machine may run other work between the call's end and a reading after it.
        lastChangeMs = sink->clock.elapsed();
        manager()->updateTabInfo(a.get());
    }
    ASSERT_TRUE(waitForRequests(1));
    EXPECT_GE(sink->requests.first().atMs - lastChangeMs, shortestSeenWait(600));
    publishMarker();
    EXPECT_EQ(sink->requests,
        (QList<Request> {
            sent(QStringLiteral("tab-a"), QStringLiteral("Title 5"), QStringLiteral("https://a.example/5")),
            markerSent() }));
    EXPECT_EQ(stateOf(QStringLiteral("tab-a")), VLTabSyncStateSynced);
}

// Only http and https pages are published: a published tab that moves to any other page is
// withdrawn, and a new tab on such a page is not recorded.
TEST_F(TabSyncManagerTest, OnlyHttpAndHttpsPagesArePublished)
{
    const QString pages[] = { QStringLiteral("vl://home"), QStringLiteral("file:///tmp/page.html"),
        QStringLiteral("data:text/html,hello"), QStringLiteral("about:blank"),
        QStringLiteral("ftp://files.example/"), QStringLiteral("www.example.com/no-scheme") };
    for (const QString &page : pages) {
        SCOPED_TRACE(page.toStdString());
        sink->requests.clear();
        const auto a
            = tab(QStringLiteral("tab-a"), QStringLiteral("Alpha"), QStringLiteral("HTTPS://a.example/"));
        manager()->monitorNewTab(a.get());
        ASSERT_TRUE(waitForRequests(1));
        ASSERT_TRUE(waitForState(QStringLiteral("tab-a"), VLTabSyncStateSynced));

        show(*a, QStringLiteral("Elsewhere"), page);
        manager()->updateTabInfo(a.get());
        ASSERT_TRUE(waitForRequests(2));
        EXPECT_EQ(sink->requests.last(), closed(QStringLiteral("tab-a")));
        EXPECT_TRUE(waitForState(QStringLiteral("tab-a"), QStringLiteral("absent")));

        const auto b = tab(QStringLiteral("tab-b"), QStringLiteral("Beta"), page);
        manager()->monitorNewTab(b.get());
        EXPECT_EQ(stateOf(QStringLiteral("tab-b")), QStringLiteral("absent"));
    }
}

// A withdrawal answered with success or "nothing there" forgets the tab; any other answer keeps it
// to be withdrawn at the next sync. Closing also withdraws a tab that was never published.
TEST_F(TabSyncManagerTest, AClosedTabIsWithdrawnUntilTheServiceConfirms)
{
    const struct {
        const char *name;
        bool publishedFirst;
        int answer;
        QString stateAfter;
    } cases[] = {
        { "published, then closed", true, 0, QStringLiteral("absent") },
        { "never published: nothing there", false, -15, QStringLiteral("absent") },
        { "the withdrawal fails", true, -7, VLTabSyncStateClosed },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        sink->requests.clear();
        sink->answer = [](const Request &) { return 0; };
        const auto a
            = tab(QStringLiteral("tab-a"), QStringLiteral("Alpha"), QStringLiteral("https://a.example/"));
        if (c.publishedFirst) {
            manager()->monitorNewTab(a.get());
            ASSERT_TRUE(waitForRequests(1));
            ASSERT_TRUE(waitForState(QStringLiteral("tab-a"), VLTabSyncStateSynced));
            sink->requests.clear();
        }
        const int answer = c.answer;
        sink->answer
            = [answer](const Request &r) { return r.operation == QLatin1String("close") ? answer : 0; };
        manager()->removeTabFromMonitor(a.get());
        publishMarker();
        EXPECT_EQ(inAnyOrder(sink->requests), inAnyOrder({ closed(QStringLiteral("tab-a")), markerSent() }));
        EXPECT_EQ(stateOf(QStringLiteral("tab-a")), c.stateAfter);

        // A withdrawal still owed goes out at the next sync.
        sink->requests.clear();
        sink->answer = [](const Request &) { return 0; };
        publishMarker(QStringLiteral("marker-2"));
        const QList<Request> expected = c.stateAfter == VLTabSyncStateClosed
            ? QList<Request> { closed(QStringLiteral("tab-a")), markerSent(QStringLiteral("marker-2")) }
            : QList<Request> { markerSent(QStringLiteral("marker-2")) };
        EXPECT_EQ(inAnyOrder(sink->requests), inAnyOrder(expected));
        EXPECT_TRUE(waitForState(QStringLiteral("tab-a"), QStringLiteral("absent")));
    }
}

// A tab without a title or address to show waits, unsent, until it has both.
TEST_F(TabSyncManagerTest, ABlankTitleWaitsUntilTheTabHasOne)
{
    const auto a
        = tab(QStringLiteral("tab-a"), QStringLiteral(" \r\n\t"), QStringLiteral("https://a.example/"));
    manager()->monitorNewTab(a.get());
    publishMarker();
    EXPECT_EQ(sink->requests, QList<Request> { markerSent() });
    EXPECT_EQ(stateOf(QStringLiteral("tab-a")), VLTabSyncStateUnsync);

    show(*a, QStringLiteral("Alpha"), QStringLiteral("https://a.example/"));
    manager()->updateTabInfo(a.get());
    ASSERT_TRUE(waitForRequests(2));
    EXPECT_EQ(sink->requests.last(),
        sent(QStringLiteral("tab-a"), QStringLiteral("Alpha"), QStringLiteral("https://a.example/")));
    EXPECT_TRUE(waitForState(QStringLiteral("tab-a"), VLTabSyncStateSynced));
}

// What a publication's answer leaves: success publishes; a refusal (also "the tab's earlier request
// is pending") leaves the tab to be published, which the next change does.
TEST_F(TabSyncManagerTest, AFailedPublicationGoesOutAtTheNextChange)
{
    const struct {
        int answer;
        QString state;
    } cases[] = { { 0, VLTabSyncStateSynced }, { -39, VLTabSyncStateUnsync }, { -16, VLTabSyncStateUnsync } };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.answer);
        sink->requests.clear();
        const int answer = c.answer;
        sink->answer = [answer](const Request &r) { return r.tabId == QLatin1String("tab-a") ? answer : 0; };
        const auto a
            = tab(QStringLiteral("tab-a"), QStringLiteral("Alpha"), QStringLiteral("https://a.example/"));
        manager()->monitorNewTab(a.get());
        ASSERT_TRUE(waitForRequests(1));
        ASSERT_TRUE(waitForState(QStringLiteral("tab-a"), c.state));

        sink->requests.clear();
        sink->answer = [](const Request &) { return 0; };
        publishMarker();
        const Request again
            = sent(QStringLiteral("tab-a"), QStringLiteral("Alpha"), QStringLiteral("https://a.example/"));
        EXPECT_EQ(sink->requests.contains(again), c.state == VLTabSyncStateUnsync);
        EXPECT_TRUE(waitForState(QStringLiteral("tab-a"), VLTabSyncStateSynced));
    }
}

// For the guest, and with automatic publishing off, changes are recorded and nothing is sent;
// once the user signs in or turns it on, the next change sends them.
TEST_F(TabSyncManagerTest, NothingIsSentForTheGuestOrWithAutomaticPublishingOff)
{
    const struct {
        const char *name;
        std::function<void(RecordingSink &, bool)> hold;
    } cases[] = {
        { "the guest", [](RecordingSink &s, bool on) { s.guest = on; } },
        { "automatic publishing off", [](RecordingSink &s, bool on) { s.autoSync = !on; } },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        sink->requests.clear();
        c.hold(*sink, true);
        const auto a
            = tab(QStringLiteral("tab-a"), QStringLiteral("Alpha"), QStringLiteral("https://a.example/"));
        const auto b
            = tab(QStringLiteral("tab-b"), QStringLiteral("Beta"), QStringLiteral("https://b.example/"));
        const int checks = sink->syncChecks;
        manager()->monitorNewTab(a.get());
        manager()->removeTabFromMonitor(b.get());
        ASSERT_TRUE(waitForNextSync(checks));
        EXPECT_TRUE(sink->requests.isEmpty());
        EXPECT_EQ(stateOf(QStringLiteral("tab-a")), VLTabSyncStateUnsync);
        EXPECT_EQ(stateOf(QStringLiteral("tab-b")), VLTabSyncStateClosed);

        c.hold(*sink, false);
        publishMarker();
        ASSERT_TRUE(waitForRequests(3));
        EXPECT_TRUE(sink->requests.contains(
            sent(QStringLiteral("tab-a"), QStringLiteral("Alpha"), QStringLiteral("https://a.example/"))));
        EXPECT_TRUE(sink->requests.contains(closed(QStringLiteral("tab-b"))));
        EXPECT_TRUE(waitForState(QStringLiteral("tab-a"), VLTabSyncStateSynced));
        EXPECT_TRUE(waitForState(QStringLiteral("tab-b"), QStringLiteral("absent")));
    }
}

// A newer state of a tab whose publication is still outstanding goes out once that ended, without
// another change.
TEST_F(TabSyncManagerTest, ANewerStateGoesOutWhenTheEarlierPublicationEnds)
{
    sink->hold = true;
    const auto a
        = tab(QStringLiteral("tab-a"), QStringLiteral("First"), QStringLiteral("https://a.example/1"));
    manager()->monitorNewTab(a.get());
    ASSERT_TRUE(waitForRequests(1));

    show(*a, QStringLiteral("Second"), QStringLiteral("https://a.example/2"));
    const int checks = sink->syncChecks;
    manager()->updateTabInfo(a.get());
    ASSERT_TRUE(waitForNextSync(checks));
    EXPECT_EQ(sink->requests.size(), 1);

    sink->hold = false;
    sink->releaseHeld();
    ASSERT_TRUE(waitForRequests(2));
    EXPECT_EQ(sink->requests,
        (QList<Request> {
            sent(QStringLiteral("tab-a"), QStringLiteral("First"), QStringLiteral("https://a.example/1")),
            sent(
                QStringLiteral("tab-a"), QStringLiteral("Second"), QStringLiteral("https://a.example/2")) }));
    EXPECT_TRUE(waitForState(QStringLiteral("tab-a"), VLTabSyncStateSynced));
    EXPECT_EQ(manager()->tabsDic().value(QStringLiteral("tab-a"))->cloudTab.title, QStringLiteral("Second"));
}

// A reset withdraws this device's tabs, retrying every wait while the service refuses, and holds
// every publication back until it succeeded; then the open tabs are published.
TEST_F(TabSyncManagerTest, AFailingResetRetriesAndHoldsPublishingBack)
{
    int refusals = 2;
    sink->answer = [&refusals](const Request &r) {
        if (r.operation == QLatin1String("closeAll") && refusals > 0) {
            --refusals;
            return -28;
        }
        return 0;
    };
    const auto a
        = tab(QStringLiteral("tab-a"), QStringLiteral("Alpha"), QStringLiteral("https://a.example/"));
    const auto home = tab(QStringLiteral("tab-home"), QStringLiteral("Home"), QStringLiteral("vl://home"));
    const auto b = tab(QStringLiteral("tab-b"), QStringLiteral("Beta"), QStringLiteral("https://b.example/"));
    const auto c
        = tab(QStringLiteral("tab-c"), QStringLiteral("Gamma"), QStringLiteral("https://c.example/"));
    manager()->resetCloudTabsWithTabs({ a.get(), home.get(), nullptr, b.get() });
    EXPECT_TRUE(manager()->blockSync());
    ASSERT_TRUE(waitForRequests(1));
    // A change during the reset is recorded and waits too.
    manager()->monitorNewTab(c.get());

    ASSERT_TRUE(waitForRequests(6));
    const QList<Request> &r = sink->requests;
    EXPECT_EQ(r.mid(0, 3), (QList<Request> { closedAll(), closedAll(), closedAll() }));
    EXPECT_GE(r[1].atMs - r[0].atMs, shortestSeenWait(kResetRetryMs));
    EXPECT_GE(r[2].atMs - r[1].atMs, shortestSeenWait(kResetRetryMs));
    for (const Request &tabSent :
        { sent(QStringLiteral("tab-a"), QStringLiteral("Alpha"), QStringLiteral("https://a.example/")),
            sent(QStringLiteral("tab-b"), QStringLiteral("Beta"), QStringLiteral("https://b.example/")),
            sent(QStringLiteral("tab-c"), QStringLiteral("Gamma"), QStringLiteral("https://c.example/")) })
        EXPECT_TRUE(r.mid(3).contains(tabSent)) << ::testing::PrintToString(tabSent);
    EXPECT_FALSE(manager()->blockSync());
    EXPECT_EQ(stateOf(QStringLiteral("tab-home")), QStringLiteral("absent"));
}

// Under traceless browsing the reset withdraws this device's tabs and publishes none.
TEST_F(TabSyncManagerTest, ATracelessResetPublishesNothing)
{
    sink->traceless = true;
    const auto a
        = tab(QStringLiteral("tab-a"), QStringLiteral("Alpha"), QStringLiteral("https://a.example/"));
    const auto b = tab(QStringLiteral("tab-b"), QStringLiteral("Beta"), QStringLiteral("https://b.example/"));
    manager()->monitorNewTab(a.get());
    manager()->resetCloudTabsWithTabs({ a.get(), b.get() });
    EXPECT_TRUE(manager()->tabsDic().isEmpty());
    ASSERT_TRUE(VLWait::waitFor([] { return !manager()->blockSync(); }));

    sink->traceless = false;
    publishMarker();
    EXPECT_EQ(sink->requests, (QList<Request> { closedAll(), markerSent() }));
}

} // namespace
