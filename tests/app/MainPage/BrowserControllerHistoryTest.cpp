// The history record of visits and the file of open tabs: trimming, revisits, traceless browsing
// and every way a start can find the saved tabs.
#include "app/MainPage/VLTabBar.h"
#include "core/Core/VLViewControllerNavigator.h"
#include "core/Databases/VLDatabaseTables.h"
#include "core/Databases/VLDatabaseUtils.h"
#include "core/History/VLBrowsingHistory.h"
#include "core/Library/Database/VLDatabaseQueue.h"
#include "core/Library/Database/VLDatabaseRow.h"
#include "core/Library/Database/VLDatabaseRowSet.h"
#include "core/Settings/VLPreferences.h"
#include "core/Utils/AppUtils.h"
#include "platform/VLFileWriter.h"
#include "tests/app/Support/BrowserControllerFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <chrono>
#include <optional>

namespace {

// Checks the history table and the saved tabs file by changing them and then reading back what was
// stored. The first test calls recordVisit directly with fixed times. The second goes through the
// browser, whose visits are written in the background, so the queue has to be drained before a row
// is looked up. The helpers query the current user's database again at each call and keep no copy.
// The restore test writes the tabs file itself and runs one start of the browser for each case,
// closing it before the next.
class BrowserControllerHistoryTest : public BrowserControllerTest {
protected:
    std::shared_ptr<VLDatabaseQueue> history() { return VLDatabaseUtils::currentUserDatabaseQueue(); }
    int rows() { return history()->intForQuery("SELECT COUNT(*) FROM history"); }
    // One row: title, visits, last_visit.
    QVariantList row(const QString &url)
    {
        auto set = history()->rowSetForQuery(
            "SELECT title, visits, last_visit FROM history WHERE url = ?", { url });
        // An empty list means "not exactly one row": a duplicate address reads as empty here just
        // as a missing one does.
        if (!set || set->count() != 1)
            return {};
        const VLDatabaseRow &found = set->rowAtIndex(0);
        return { found.stringForColumn("title"), found.intForColumn("visits"),
            found.doubleForColumn("last_visit") };
    }
};

TEST_F(BrowserControllerHistoryTest, KeepsTheTwoHundredMostRecentPagesAndCountsRevisits)
{
    const QDateTime start = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
    // The bound is inclusive, so one page more than the limit is recorded. The visits are a second
    // apart, which leaves no tie about the oldest: only p0 has to go.
    for (int i = 0; i <= VLMaximumHistoryItems; ++i) {
        ASSERT_TRUE(VLBrowsingHistory::recordVisit(history(), QStringLiteral("http://p%1.test/").arg(i),
            QStringLiteral("Page %1").arg(i), start.addSecs(i)));
    }
    EXPECT_EQ(rows(), VLMaximumHistoryItems);
    EXPECT_TRUE(row("http://p0.test/").isEmpty()); // the oldest visit went
    EXPECT_FALSE(row("http://p1.test/").isEmpty());

    // A revisit updates the same row: title, one more visit, the time. A blank title reads as the address.
    ASSERT_TRUE(VLBrowsingHistory::recordVisit(history(), "http://p1.test/", "  ", start.addSecs(1000)));
    EXPECT_EQ(rows(), VLMaximumHistoryItems);
    // last_visit holds seconds since the epoch, here 1'700'000'000 + 1000 = 1'700'001'000, and is
    // cast because row() returns it as a double.
    EXPECT_EQ(row("http://p1.test/"),
        QVariantList({ "http://p1.test/", 2, double(start.addSecs(1000).toSecsSinceEpoch()) }));
    // p1 is now the most recent: the next new page pushes out p2 instead.
    ASSERT_TRUE(
        VLBrowsingHistory::recordVisit(history(), "http://new.test/", QString(), start.addSecs(1001)));
    EXPECT_TRUE(row("http://p2.test/").isEmpty());
    EXPECT_FALSE(row("http://p1.test/").isEmpty());
    EXPECT_EQ(row("http://new.test/").value(0), "http://new.test/");

    // A blank address records nothing.
    EXPECT_FALSE(VLBrowsingHistory::recordVisit(history(), "  ", "Title"));
    EXPECT_EQ(rows(), VLMaximumHistoryItems);
}

TEST_F(BrowserControllerHistoryTest, TheBrowserRecordsVisitsUnlessBrowsingTraceless)
{
    writeOpeningTabs({ { "http://a.test/", true } });
    startBrowser();
    VLViewController *page = browser->selectedController();
    page->setTitle("A page");
    browser->controllerUpdateVisitedHistory(page);
    browser->controllerUpdateVisitedHistory(page);
    // Visits are written in the background, in order.
    EXPECT_TRUE(VLBrowsingHistory::backgroundWrites().drainUnlessStalled(std::chrono::seconds(60)));
    // mid(0, 2) leaves out last_visit, which these calls take from no fixed time. The count of 2
    // also shows that starting the browser recorded no visit of its own.
    EXPECT_EQ(row("http://a.test/").mid(0, 2), QVariantList({ "A page", 2 }));

    // The open tabs as a reader sees them (the file writer may still hold them).
    const std::optional<QByteArray> before = VLFileWriter::contentOf(VLOpeningTabs::filePath());
    // Without a value here the comparison at the end would pass with two missing files and prove
    // nothing.
    ASSERT_TRUE(before.has_value());
    // The setting changes while the browser runs, so it must be honoured at the moment of each
    // visit or save, not just at the start.
    setPreference(VLPrefKeyTracelessBrowsing, true);
    browser->loadUrlOrSearchKeywordInSelectedTab("http://b.test/");
    browser->controllerUpdateVisitedHistory(browser->selectedController());
    browser->controllerDidFinishLoad(browser->selectedController());
    browser->updateOpeningTabsInfo();
    // The queue is emptied before looking for the row; otherwise its absence might only mean that
    // the write had not run yet.
    EXPECT_TRUE(VLBrowsingHistory::backgroundWrites().drainUnlessStalled(std::chrono::seconds(60)));
    EXPECT_TRUE(row("http://b.test/").isEmpty());
    EXPECT_EQ(VLFileWriter::contentOf(VLOpeningTabs::filePath()), before);
}

TEST_F(BrowserControllerHistoryTest, TheOpenTabsFileLeavesOutTabsWithoutAddressAndIsPrivate)
{
    writeOpeningTabs({ { "http://a.test/", false }, { "  ", true }, { "http://c.test/", true } });
    const VLOpeningTabs::ReadResult read = VLOpeningTabs::read();
    EXPECT_EQ(read.status, VLOpeningTabs::ReadStatus::Read);
    // The blank entry takes its selected mark with it, and the marks of the other two come back
    // unchanged.
    EXPECT_EQ(read.entries,
        (QList<VLOpeningTabs::Entry> { { "http://a.test/", false }, { "http://c.test/", true } }));
    // In Qt's permission flags 0x0070 covers the group and 0x0007 everyone else, so zero means
    // that neither can read, write or execute the file.
    EXPECT_EQ(QFileInfo(VLOpeningTabs::filePath()).permissions() & 0x0077, 0);
}

// The state before one start (file and two settings) and what is expected after it. The last two
// members have defaults, so a case names them only where it differs.
struct RestoreCase {
    const char *name;
    QByteArray file; // the saved file; empty: none
    bool showLastPage;
    QString homePage;
    QStringList tabs;
    int selected;
    bool movedAside = false;
    int alerts = 0;
};

// Builds the file by hand, so a case can hold entries such as blank addresses. Addresses go in
// unescaped: one with "&" or "<" would make the XML malformed. An empty list gives a valid, empty
// array.
QByteArray tabsFile(const QList<VLOpeningTabs::Entry> &entries)
{
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<array>\n";
    for (const auto &entry : entries) {
        xml += "<dict><key>selected</key>" + QByteArray(entry.selected ? "<true/>" : "<false/>")
            + "<key>url</key><string>" + entry.url.toUtf8() + "</string></dict>\n";
    }
    return xml + "</array>\n</plist>\n";
}

TEST_F(BrowserControllerHistoryTest, RestoringAlwaysEndsWithATab)
{
    const QString home = "http://home.test/";
    const QList<RestoreCase> cases {
        { "no file", {}, true, home, { home }, 0 },
        { "no file, blank home setting", {}, true, "  ", { "vl://home" }, 0 },
        { "damaged file", "<plist><array><dict><key>url", true, home, { home }, 0, true },
        { "not an array", tabsFile({}).replace("<array>", "<dict>").replace("</array>", "</dict>"), true,
            home, { home }, 0, true },
        { "one blank address", tabsFile({ { "  ", true } }), true, home, { home }, 0 },
        { "three, the second selected",
            tabsFile(
                { { "http://1.test/", false }, { "http://2.test/", true }, { "http://3.test/", false } }),
            true, home, { "http://1.test/", "http://2.test/", "http://3.test/" }, 1 },
        { "none selected", tabsFile({ { "http://1.test/", false }, { "http://2.test/", false } }), true, home,
            { "http://1.test/", "http://2.test/" }, 0 },
        { "a blank one among others",
            tabsFile({ { "http://1.test/", false }, { "", true }, { "http://3.test/", true } }), true, home,
            { "http://1.test/", "http://3.test/" }, 1 },
        { "not restoring, two saved", tabsFile({ { "http://1.test/", true }, { "http://2.test/", false } }),
            false, home, { "vl://home" }, 0 },
        { "not restoring, one saved", tabsFile({ { "http://1.test/", true } }), false, home, { home }, 0 },
        { "not restoring, one saved, blank home", tabsFile({ { "http://1.test/", true } }), false, "",
            { "vl://home" }, 0 },
        { "only an address no page can show", tabsFile({ { "vl://nowhere", true } }), true, home,
            { "vl://home" }, 0, false, 1 },
    };
    for (const RestoreCase &row : cases) {
        SCOPED_TRACE(row.name);
        // The last case's files are on disk before they go.
        ASSERT_TRUE(VLFileWriter::flush(QDeadlineTimer(20000)));
        // Removing the whole folder also clears damaged copies set aside by an earlier case, so
        // the count below belongs to this case alone.
        QDir(AppUtils::VLFilesPath()).removeRecursively();
        QDir().mkpath(AppUtils::VLFilesPath());
        if (!row.file.isEmpty()) {
            // The block ends the file's life before the browser starts, which closes it and puts
            // its bytes where the start can read them.
            QFile file(VLOpeningTabs::filePath());
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(row.file);
        }
        setPreference(VLPrefKeyShowLastPage, row.showLastPage);
        setPreference(VLPrefKeyHomePage, row.homePage);

        startBrowser();
        EXPECT_EQ(tabUrls(), row.tabs);
        EXPECT_EQ(browser->indexOfSelectedTab(), row.selected);
        // The index and the controller in use must agree: the selected controller is the one on
        // top in the navigator at that index.
        EXPECT_EQ(browser->selectedController(), navigatorAt(row.selected)->currentController());
        EXPECT_EQ(alertTexts().size(), row.alerts);
        // The name of a file set aside ends in a varying part, hence the pattern.
        const QStringList aside
            = QDir(AppUtils::VLFilesPath()).entryList({ "OpeningTabs.xml.damaged-*" }, QDir::Files);
        EXPECT_EQ(aside.size(), row.movedAside ? 1 : 0);
        if (row.movedAside) {
            QFile kept(AppUtils::VLFilesPath() + "/" + aside.value(0));
            ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
            // The damaged file is kept byte for byte, so its contents can still be recovered by
            // hand.
            EXPECT_EQ(kept.readAll(), row.file);
        }
        closeBrowser();
    }
}

} // namespace
