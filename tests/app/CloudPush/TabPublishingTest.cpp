// Publishing the open tabs for the user's other devices: the running browser with real web views on
// loopback pages, a signed-in user, and the cloud facade on the real engine against the file-sync
// fake, with the waits shortened. The fake's tree of "tbsc" is what the other devices would read.
#include "app/MainPage/VLTabSession.h"
#include "core/CloudApp/CloudAppDelegate.h"
#include "core/CloudApp/CloudServicesUtils.h"
#include "core/Core/VLCloudTiming.h"
#include "core/Core/VLTabSyncManager.h"
#include "core/Core/VLViewControllerNavigator.h"
#include "core/Settings/VLPreferences.h"
#include "core/Utils/AppUtils.h"
#include "tests/app/Support/BrowserOriginFixture.h"
#include "tests/app/Support/CloudServicesFixture.h"
#include "tests/fakes/VLFakeWebOrigin.h"
#include "tests/support/VLTestFiles.h"
#include "tests/support/VLWaitFor.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QUrl>

#include <gtest/gtest.h>

#include <optional>

namespace {

using Resource = VLFakeFileSyncService::Resource;
using Fault = VLFakeFileSyncService::Fault;

const QString kApp = QStringLiteral("tbsc");
const QString kEmail = QStringLiteral("tabs@example.com");
const QString kPassword = QStringLiteral("pw-tabs");
// Bound of every wait: the engine, the fakes and the databases each sync the disk, which takes
// seconds a sync while other programs write to it; a passing case does not wait for it.
constexpr int kDeadlineMs = VLWait::kEngineDeadlineMs;

class TabPublishingTest : public CloudServicesTest<BrowserOriginTest<VLFakeWebOrigin>> {
protected:
    TabPublishingTest()
        : CloudServicesTest(kEmail, kPassword)
    { }

    void SetUp() override
    {
        CloudServicesTest::SetUp();
        setTiming(100);
        // "/t/<name>": a page titled "Tab <name>".
        origin.route("GET", "/t/", [](const VLFakeHttpRequest &request) {
            const QByteArray name = request.path.mid(3);
            return VLFakeHttpResponse::text(200,
                "<!DOCTYPE html><html><head><title>Tab " + name + "</title></head><body>" + name
                    + "</body></html>",
                "text/html; charset=utf-8");
        });
        ASSERT_TRUE(startCloudServices());
        windowFolder
            = CloudServicesUtils::formateDeviceID(AppUtils::deviceId()) + QStringLiteral("/ipad_device");
    }
    void TearDown() override
    {
        CloudServicesTest::TearDown();
        VLCloudTiming::resetForTesting();
    }

    static void setTiming(int syncDelayMs, int resetRetryMs = 200)
    {
        VLCloudTiming timing;
        timing.tabSyncDelayMs = syncDelayMs;
        timing.tabResetRetryMs = resetRetryMs;
        VLCloudTiming::setForTesting(timing);
    }

    static VLTabSyncManager *tabSync() { return VLTabSyncManager::sharedInstance(); }

    QString pageUrl(const QString &name) const { return origin.url(QStringLiteral("/t/") + name); }

    // Signs the user in and does what the application does when the account changed: the cloud
    // facade follows the account, then every open tab replaces what this device had published.
    void signIn()
    {
        ASSERT_TRUE(signInWithCloud(kDeadlineMs));
        browser->tabSession()->publishAllTabs();
    }

    // Loads the address into the selected tab and waits until the page is there.
    bool loadInSelectedTab(const QString &url)
    {
        browser->loadUrlOrSearchKeywordInSelectedTab(url);
        return waitSelectedShows(url);
    }
    bool waitSelectedShows(const QString &url)
    {
        return waitFor(
            [&] {
                const VLViewController *page = browser->selectedController();
                return page && page->url() == url && !page->isLoading();
            },
            kDeadlineMs);
    }

    QString recordPath(const QString &tabId) const { return windowFolder + QLatin1Char('/') + tabId; }
    QMap<QString, VLFakeFileSyncEntry> tree() const { return fileSync.tree(uid, kApp); }
    // The published record of the tab, as the other devices read it; empty when there is none.
    QJsonArray record(const QString &tabId) const
    {
        const std::optional<QByteArray> content = fileSync.fileContent(uid, kApp, recordPath(tabId));
        return content ? QJsonDocument::fromJson(*content).array() : QJsonArray();
    }
    // What a tab showing one page is published as.
    static QJsonArray currentPage(const QString &title, const QString &url)
    {
        return QJsonArray { QJsonObject { { "current", true }, { "title", title }, { "url", url } } };
    }
    bool waitPublished(const QString &tabId, const QString &title)
    {
        return VLWait::waitFor(
            [&] { return record(tabId).at(0).toObject().value("title").toString() == title; }, kDeadlineMs);
    }
    bool waitWithdrawn(const QString &tabId)
    {
        return VLWait::waitFor([&] { return !tree().contains(recordPath(tabId)); }, kDeadlineMs);
    }
    // How often the tab's record was written.
    int writesOf(const QString &tabId) const
    {
        int writes = 0;
        for (const VLFakeFileSyncRevision &revision : fileSync.revisions(uid, kApp)) {
            if (revision.op != VLFakeFileSyncRevision::Deleted && revision.path == recordPath(tabId).toUtf8())
                ++writes;
        }
        return writes;
    }
    QStringList recordsInWindowFolder() const
    {
        QStringList paths;
        const QMap<QString, VLFakeFileSyncEntry> entries = tree();
        for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
            if (it.key().startsWith(windowFolder + QLatin1Char('/')))
                paths.append(it.key());
        }
        return paths;
    }

    QString windowFolder;
};

// The tab is published once after a burst of loads, under this device's window folder, as a
// one-element array holding the page the tab shows now.
TEST_F(TabPublishingTest, ABurstOfLoadsPublishesTheTabOnceAsItsCurrentPage)
{
    ASSERT_NE(openPage(pageUrl("0")), nullptr);
    signIn();
    const QString tabId = navigatorAt(0)->tabId();
    ASSERT_FALSE(tabId.isEmpty());
    EXPECT_TRUE(QRegularExpression("^[0-9a-f]{32}4e840000/ipad_device$").match(windowFolder).hasMatch())
        << windowFolder.toStdString();
    ASSERT_TRUE(waitPublished(tabId, "Tab 0"));
    const QJsonArray first = record(tabId);
    EXPECT_EQ(first, currentPage("Tab 0", pageUrl("0")));
    const int writesBefore = writesOf(tabId);

    // The wait before publishing is long enough here for five loopback loads.
    setTiming(1000);
    for (const QString &name : QStringList { "1", "2", "3", "4", "5" })
        ASSERT_TRUE(loadInSelectedTab(pageUrl(name))) << name.toStdString();
    ASSERT_TRUE(waitPublished(tabId, "Tab 5"));
    EXPECT_EQ(record(tabId), currentPage("Tab 5", pageUrl("5")));
    // Every write of the burst happened before the last page's (one request per tab at a time).
    EXPECT_EQ(writesOf(tabId), writesBefore + 1);
}

// A tab that leaves the web is withdrawn and published again when it comes back; a tab the user
// closes is withdrawn; and withdrawing a tab that was never published is forgotten.
TEST_F(TabPublishingTest, TabsLeavingTheWebOrClosedAreWithdrawn)
{
    const QString file = homePath() + QStringLiteral("/local.html");
    ASSERT_TRUE(VLTestFiles::writeFile(file, "<html><head><title>Local</title></head></html>"));
    ASSERT_NE(openPage(pageUrl("a")), nullptr);
    signIn();
    VLViewControllerNavigator *first = navigatorAt(0);
    const QString tabId = first->tabId();
    ASSERT_TRUE(waitPublished(tabId, "Tab a"));

    struct Case {
        const char *name;
        std::function<void()> leave;
    };
    const Case cases[] = {
        { "home page", [&] { browser->loadUrlOrSearchKeywordInSelectedTab(QStringLiteral("vl://home")); } },
        { "local file", [&] { ASSERT_TRUE(loadInSelectedTab(QUrl::fromLocalFile(file).toString())); } },
        // The browser never shows a "data:" address as a tab's own (such documents keep the address
        // before them), so the tab is made to report one.
        { "data address",
            [&] {
                first->currentController()->setUrl(QStringLiteral("data:text/html,<title>Data</title>"));
                browser->tabSession()->publishTabChange(first);
            } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.leave();
        ASSERT_TRUE(waitWithdrawn(tabId));
        ASSERT_TRUE(loadInSelectedTab(pageUrl("a")));
        ASSERT_TRUE(waitPublished(tabId, "Tab a"));
    }

    // The user closes a published tab.
    browser->loadUrlOrSearchKeywordInNewTabSetSelected(pageUrl("b"), true);
    VLViewControllerNavigator *second = navigatorAt(browser->indexOfSelectedTab());
    ASSERT_NE(second, first);
    const QString secondId = second->tabId();
    ASSERT_TRUE(waitPublished(secondId, "Tab b"));
    browser->removeTabAtIndex(browser->indexOfSelectedTab());
    ASSERT_TRUE(waitWithdrawn(secondId));
    EXPECT_TRUE(VLWait::waitFor([&] { return !tabSync()->tabsDic().contains(secondId); }, kDeadlineMs));

    // A tab that never showed a web page: the service has nothing under it, and the record goes.
    browser->loadUrlOrSearchKeywordInNewTabSetSelected(QStringLiteral("vl://home"), true);
    VLViewControllerNavigator *home = navigatorAt(browser->indexOfSelectedTab());
    ASSERT_NE(home, first);
    const QString homeId = home->tabId();
    EXPECT_FALSE(tabSync()->tabsDic().contains(homeId));
    browser->removeTabAtIndex(browser->indexOfSelectedTab());
    ASSERT_TRUE(waitFor([&] { return tabSync()->tabsDic().contains(homeId); }, kDeadlineMs));
    EXPECT_TRUE(VLWait::waitFor([&] { return !tabSync()->tabsDic().contains(homeId); }, kDeadlineMs));

    EXPECT_EQ(recordsInWindowFolder(), QStringList { recordPath(tabId) });
    EXPECT_EQ(record(tabId).at(0).toObject().value("url").toString(), pageUrl("a"));
}

// The reset after sign-in withdraws this device's tabs; while it fails it is tried again and
// nothing is published, then the open tabs are.
TEST_F(TabPublishingTest, AFailingResetIsRetriedAndHoldsPublishingBack)
{
    // The first two withdrawals of the window folder are refused ("not empty"): the engine fails them.
    Fault refused;
    refused.times = 2;
    refused.result = 8;
    fileSync.injectFault(Resource::DirectoryDelete, refused);
    // Retries far enough apart for the tab to change while publishing is held.
    setTiming(100, 1000);
    ASSERT_NE(openPage(pageUrl("r")), nullptr);
    signIn();
    const QString tabId = navigatorAt(0)->tabId();
    const auto resets = [&] { return fileSync.counters(Resource::DirectoryDelete).requests; };
    ASSERT_TRUE(VLWait::waitFor([&] { return resets() >= 1; }, kDeadlineMs));
    ASSERT_TRUE(loadInSelectedTab(pageUrl("r2")));
    bool heldSeen = false;
    int resetsBeforePublished = 0;
    ASSERT_TRUE(VLWait::waitFor(
        [&] {
            const int sent = resets();
            if (tree().contains(recordPath(tabId))) {
                resetsBeforePublished = sent;
                return true;
            }
            heldSeen = heldSeen || tabSync()->blockSync();
            return false;
        },
        kDeadlineMs));
    EXPECT_TRUE(heldSeen);
    EXPECT_GE(resetsBeforePublished, 3) << "published before the reset succeeded";
    EXPECT_FALSE(tabSync()->blockSync());
    EXPECT_TRUE(waitPublished(tabId, "Tab r2"));
}

// Under traceless browsing the reset after sign-in empties this device's window folder and
// publishes none of the open tabs; other devices' tabs stay.
TEST_F(TabPublishingTest, TracelessBrowsingAtSignInLeavesTheWindowFolderEmpty)
{
    const QString otherDevice = QStringLiteral("%1/ipad_device/other-tab").arg(QString(40, QLatin1Char('7')));
    fileSync.putFile(uid, kApp, recordPath(QStringLiteral("earlier-tab")),
        R"([{"current":true,"title":"Earlier","url":"https://earlier.example/"}])");
    fileSync.putFile(
        uid, kApp, otherDevice, R"([{"current":true,"title":"Other","url":"https://other.example/"}])");
    setPreference(VLPrefKeyTracelessBrowsing, true);
    ASSERT_NE(openPage(pageUrl("q")), nullptr);
    signIn();
    ASSERT_TRUE(VLWait::waitFor(
        [&] { return !tabSync()->blockSync() && recordsInWindowFolder().isEmpty(); }, kDeadlineMs));
    EXPECT_TRUE(tabSync()->tabsDic().isEmpty());
    EXPECT_TRUE(tree().contains(otherDevice));

    // Pages opened meanwhile are not recorded either.
    browser->loadUrlOrSearchKeywordInNewTabSetSelected(pageUrl("q2"), true);
    ASSERT_TRUE(waitSelectedShows(pageUrl("q2")));
    EXPECT_TRUE(tabSync()->tabsDic().isEmpty());
    EXPECT_TRUE(recordsInWindowFolder().isEmpty());
}

// With automatic publishing off the changes are kept and nothing is sent; turned on, the next
// change publishes every tab kept.
TEST_F(TabPublishingTest, AutomaticPublishingOffSendsNothing)
{
    setPreference(VLPrefKeyAutoTabSyn, false);
    ASSERT_NE(openPage(pageUrl("o")), nullptr);
    signIn();
    const QString tabId = navigatorAt(0)->tabId();
    ASSERT_TRUE(VLWait::waitFor([&] { return !tabSync()->blockSync(); }, kDeadlineMs));
    browser->loadUrlOrSearchKeywordInNewTabSetSelected(pageUrl("o2"), true);
    const QString secondId = navigatorAt(browser->indexOfSelectedTab())->tabId();
    ASSERT_TRUE(waitSelectedShows(pageUrl("o2")));
    // Ten times the wait before publishing: long enough for a send to reach the service.
    EXPECT_FALSE(VLWait::waitFor([&] { return !fileSync.revisions(uid, kApp).isEmpty(); }, 1000));
    ASSERT_TRUE(tabSync()->tabsDic().contains(tabId));
    EXPECT_EQ(tabSync()->tabsDic().value(tabId)->syncState, VLTabSyncStateUnsync);

    setPreference(VLPrefKeyAutoTabSyn, true);
    ASSERT_TRUE(loadInSelectedTab(pageUrl("o3")));
    EXPECT_TRUE(waitPublished(secondId, "Tab o3"));
    EXPECT_TRUE(waitPublished(tabId, "Tab o"));
}

} // namespace
