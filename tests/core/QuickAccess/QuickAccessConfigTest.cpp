/*
 * Drives the quick access configuration manager, and the older VLConfig and VLVersion checkers,
 * against a fake service and checks what ends up on disk, in the tile table and in notifications.
 * The fixture points the update host at the fake, pins the build number and the date, and records
 * each notification it observes. A test usually describes the fake's documents, starts a check,
 * waits for the expected effect or for settle(), and then compares. The manager is a shared
 * instance, so tests that play a later program start call cleanup() and set the build number
 * again.
 */
#include "core/QuickAccess/QDConfigManager.h"
#include "core/QuickAccess/QDDataBaseUtils.h"
#include "core/Settings/VLConfig.h"
#include "core/Settings/VLNetworkManager.h"
#include "core/Settings/VLVersion.h"
#include "core/Utils/AppUtils.h"
#include "platform/VLFileWriter.h"
#include "platform/VLNotificationCenter.h"
#include "platform/VLPropertyList.h"
#include "platform/VLServiceSettings.h"
#include "tests/fakes/VLFakeQuickDialService.h"
#include "tests/support/VLCoreTestHome.h"
#include "tests/support/VLTestFiles.h"
#include "tests/support/VLWaitFor.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTest>

namespace {

using Service = VLFakeQuickDialService;

// What the service's answers set off reaches the disk (tiles, icons, files), and a disk that other
// programs keep busy takes seconds a sync: a passing case does not wait for this bound.
constexpr int kDiskDeadlineMs = 60000;

class QuickAccessConfigTest : public VLCoreTestHome {
protected:
    void SetUp() override
    {
        VLCoreTestHome::SetUp();
        ASSERT_TRUE(fake.start());
        // The fake has to be running by now, because the override is built from its address.
        VLServiceSettings::setOverride(QStringLiteral("updateConfigHost"), fake.baseUrl());
        VLNetworkManager::sharedInstance()->setTimeOutMilliseconds(3000);
        for (const QString &name :
            { VLAlreadyTheNewestVersionNotification, VLHasNewVersionToUpdateNotification,
                VLVersionCheckFailedNotification, VLQDIconsUpdateNotification }) {
            // The handlers capture this fixture, which also serves as the key for removing them in
            // TearDown(), so none can run on a destroyed test object.
            VLNotificationCenter::defaultCenter().addObserver(this, name, [this](const VLNotification &note) {
                heard.append(note.name);
                if (note.name == VLHasNewVersionToUpdateNotification)
                    versionInfo = note.userInfo;
                if (note.name == VLQDIconsUpdateNotification)
                    updated.append(note.userInfo.value(VLItemInfoKey).value<QDItemInfo>().url());
            });
        }
        // Build 10 is the yardstick for the version tests: 11 counts as newer, 10 does not. The
        // date below must match the day written into the stamp file by the announcement matrix.
        manager()->setBuildNumberForTesting(10);
        manager()->setTodayForTesting(QDate(2026, 12, 14));
    }
    void TearDown() override
    {
        VLNotificationCenter::defaultCenter().removeObserver(this);
        fake.stop();
        VLCoreTestHome::TearDown();
    }
    static QDConfigManager *manager() { return QDConfigManager::sharedInstance(); }
    static QString configFile(const QString &name) { return AppUtils::configurationFilePath() + '/' + name; }
    static QString iconFile(const QString &name)
    {
        return AppUtils::configurationIconFilePath() + '/' + name;
    }
    // Waits until the fake has seen no new request for a while (the answers have been handled)
    // and what they stored is on disk.
    void settle()
    {
        // Starting at -1 means the first poll never counts as stable. Request counts of 4, 4, 4, 4
        // give stable values 0, 1, 2, 3, so the wait ends at the fourth poll, after about 400 ms;
        // a new request sets it back to 0. Only arriving requests count, so an answer that is
        // still on its way does not prolong the wait. Where answers are slow, wait for their
        // effect first.
        int last = -1;
        int stable = 0;
        VLWait::waitFor(
            [&] {
                QTest::qWait(100);
                const int now = fake.requestCount();
                stable = now == last ? stable + 1 : 0;
                last = now;
                return stable >= 3;
            },
            15000);
        // The flush comes after the quiet period because it is the handled answers that cause the
        // writes.
        ASSERT_TRUE(VLFileWriter::flush(QDeadlineTimer(kDiskDeadlineMs)));
    }
    // Gives the browser and message items the same version and autoupdate value. The {base} in
    // each address stands for the fake's own address, as the browser-url check in the matrix
    // shows.
    void versions(const QString &autoupdate, int version, bool hasAutoupdate = true)
    {
        fake.setVersions({ { QStringLiteral("browser"), version, autoupdate, hasAutoupdate,
                               QStringLiteral("{base}/site/new") },
            { QStringLiteral("message"), version, autoupdate, hasAutoupdate,
                QStringLiteral("{base}/msg/new.txt") } });
    }
    QStringList urlsOfTiles()
    {
        QStringList out;
        for (const QDItemInfo &tile : QDDataBaseUtils::queryFromQDTable())
            out << tile.url();
        return out;
    }

    Service fake;
    // Notification names in order of arrival with repeats kept, so comparing with a one-element
    // list also catches a double announcement.
    QStringList heard;
    // Addresses of the tiles named by icon update notifications.
    QStringList updated;
    // Details of the latest new-version notification. Other notifications leave it untouched, so
    // tests clear it before they look for a missing key.
    QVariantMap versionInfo;
};

TEST_F(QuickAccessConfigTest, FirstRunStoresResourcesSeedsTilesAndSkipsTheVersionCheck)
{
    manager()->checkConfiguration();
    ASSERT_TRUE(VLWait::waitFor(
        [&] { return updated.size() >= 8; }, kDiskDeadlineMs)); // eight tiles, once with their icon
    settle();
    EXPECT_TRUE(QFile::exists(configFile(QStringLiteral("config.xml"))));
    EXPECT_TRUE(QFile::exists(configFile(QStringLiteral("quickdial.xml"))));
    EXPECT_TRUE(QFile::exists(configFile(QStringLiteral("topsites.json"))));
    // Readable and writable by the owner only.
    EXPECT_EQ(VLTestFiles::unixMode(configFile(QStringLiteral("config.xml"))), 0600);
    EXPECT_TRUE(QFile::exists(iconFile(QStringLiteral("news.png"))));
    const QStringList tiles = urlsOfTiles();
    // Stops the test here if the table is empty, since first() below needs at least one entry.
    ASSERT_EQ(tiles.size(), 8);
    EXPECT_EQ(tiles.first(), fake.baseUrl() + QStringLiteral("/site/news"));
    EXPECT_TRUE(
        QFile::exists(AppUtils::currentUserPath() + QStringLiteral("/QuickAccessOperatingRecords.xml")));
    EXPECT_EQ(fake.requestCount(Service::updatePath().toUtf8()), 1); // no version request on the first run
    EXPECT_FALSE(heard.contains(VLHasNewVersionToUpdateNotification));

    // A later start with everything present fetches nothing but the document for the version check,
    // and a default tile the user deleted stays away while its icon exists.
    QDItemInfo news;
    // The address alone is enough to pick the row to delete.
    news.setUrl(tiles.first());
    ASSERT_TRUE(QDDataBaseUtils::deleteQDTableByInfo(news));
    fake.clearRequests();
    // Plays a restart of the program while the files and the tile table stay in place. The request
    // log was cleared just before, so the counts below belong to this second start alone.
    QDConfigManager::cleanup();
    manager()->setBuildNumberForTesting(10);
    manager()->checkConfiguration();
    settle();
    EXPECT_EQ(fake.requestCount("/res/"), 0);
    EXPECT_EQ(fake.requestCount("/icons/"), 0);
    EXPECT_EQ(fake.requestCount(Service::updatePath().toUtf8()), 1);
    // Eight seeded tiles less the deleted one; a count of 8 would mean that the start had seeded
    // it again.
    EXPECT_EQ(urlsOfTiles().size(), 7);
}

TEST_F(QuickAccessConfigTest, VersionAnnouncementMatrix)
{
    enum Expect { None, New, Newest };
    // Versions are measured against build 10. With "true", 11 is announced and 10 is not; "false"
    // silences automatic checks but not those the user asks for. In the last two rows autoupdate
    // is absent or an unknown word, and version 5 is announced although it is below 10. A check
    // the user asked for ends in Newest where an automatic one stays silent.
    const struct {
        const char *autoupdate;
        bool hasAutoupdate;
        int version;
        bool asked;
        bool checkedToday;
        Expect expect;
    } rows[] = {
        { "true", true, 11, false, false, New },
        { "true", true, 10, false, false, None },
        { "true", true, 11, false, true, None }, // once a day
        { "false", true, 11, false, false, None },
        { "false", true, 10, true, false, Newest },
        { "false", true, 11, true, false, New },
        { "true", true, 10, true, false, Newest },
        { "true", true, 11, true, true, New }, // the limit binds automatic checks only
        { "", false, 5, false, false, New },
        { "other", true, 5, false, false, New },
    };
    const QString stamp = configFile(QStringLiteral("updateVersion.xml"));
    for (const auto &row : rows) {
        SCOPED_TRACE(testing::Message() << row.autoupdate << " v" << row.version << " asked " << row.asked
                                        << " checked " << row.checkedToday);
        heard.clear();
        versionInfo.clear();
        // An automatic check that announces a version uses up the day, so a stamp left from one
        // row would silence the next automatic row.
        QFile::remove(stamp);
        if (row.checkedToday) {
            // The date equals the pinned day, which makes this row look as if its check had
            // already been done today.
            ASSERT_TRUE(VLPropertyList::write(QVariantMap { { "last_check_time", "2026-12-14" } }, stamp));
        }
        versions(QString::fromLatin1(row.autoupdate), row.version, row.hasAutoupdate);
        manager()->checkNewVersion(row.asked);
        settle();
        // Icon updates are recorded in the same list; only names containing "version" matter here.
        const QStringList versionNotes = heard.filter(QStringLiteral("version"));
        switch (row.expect) {
        case None:
            EXPECT_TRUE(versionNotes.isEmpty()) << qPrintable(versionNotes.join(','));
            break;
        case Newest:
            EXPECT_EQ(versionNotes, QStringList({ VLAlreadyTheNewestVersionNotification }));
            break;
        case New:
            EXPECT_EQ(versionNotes, QStringList({ VLHasNewVersionToUpdateNotification }));
            EXPECT_EQ(versionInfo.value("message").toString(), QStringLiteral("A new version is ready."));
            EXPECT_EQ(
                versionInfo.value("browser-url").toString(), fake.baseUrl() + QStringLiteral("/site/new"));
            break;
        }
        if (row.asked) { // a user-asked check neither reads nor writes the day's record
            EXPECT_EQ(QFile::exists(stamp), row.checkedToday);
        }
    }
}

TEST_F(QuickAccessConfigTest, UserAskedCheckAlwaysAnswersOnce)
{
    versions(QStringLiteral("true"), 11);
    const struct {
        const char *name;
        // Applied after the row's fake has started and received its normal documents, so it
        // changes just the one thing under test.
        std::function<void(Service &)> fault;
        const QString *expected;
        bool withMessage;
    } rows[] = {
        { "404 html", [](Service &f) { f.setUpdateAnswer(Service::UpdateAnswer::NotFoundHtml); },
            &VLVersionCheckFailedNotification, false },
        { "500 html", [](Service &f) { f.setUpdateAnswer(Service::UpdateAnswer::ServerErrorHtml); },
            &VLVersionCheckFailedNotification, false },
        { "empty", [](Service &f) { f.setUpdateAnswer(Service::UpdateAnswer::Empty); },
            &VLVersionCheckFailedNotification, false },
        { "malformed", [](Service &f) { f.setUpdateAnswer(Service::UpdateAnswer::Malformed); },
            &VLVersionCheckFailedNotification, false },
        { "dropped", [](Service &f) { f.injectDrop(Service::updatePath().toUtf8()); },
            &VLVersionCheckFailedNotification, false },
        { "message missing", [](Service &f) { f.setFile(QStringLiteral("/msg/new.txt"), QByteArray()); },
            &VLHasNewVersionToUpdateNotification, false },
        { "message not utf-8",
            [](Service &f) { f.setFile(QStringLiteral("/msg/new.txt"), QByteArray("\xff\xfe\xc3")); },
            &VLHasNewVersionToUpdateNotification, false },
        { "message", [](Service &) {}, &VLHasNewVersionToUpdateNotification, true },
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh fake for each row keeps a fault from reaching the next one. The host override
        // has to be set again, as each fake has its own address.
        Service local;
        ASSERT_TRUE(local.start());
        local.setVersions({ { "browser", 11, "true", true, "{base}/site/new" },
            { "message", 11, "true", true, "{base}/msg/new.txt" } });
        VLServiceSettings::setOverride(QStringLiteral("updateConfigHost"), local.baseUrl());
        row.fault(local);
        heard.clear();
        versionInfo.clear();
        manager()->checkNewVersion(true);
        ASSERT_TRUE(VLWait::waitFor([&] { return !heard.filter("version").isEmpty(); }, kDiskDeadlineMs));
        // The wait above ends at the first notification; this pause gives a second one time to
        // show up and break the comparison with a one-element list.
        QTest::qWait(200);
        EXPECT_EQ(heard.filter("version"), QStringList({ *row.expected }));
        // A message that is missing or not valid UTF-8 does not hold back the announcement; the
        // message key is simply left out.
        EXPECT_EQ(versionInfo.contains("message"), row.withMessage);
        if (*row.expected == VLVersionCheckFailedNotification) { // an error page never becomes the document
            // The failing rows stand before the successful ones, so no earlier row can have stored
            // the document. Keep that order when adding rows.
            EXPECT_FALSE(QFile::exists(configFile(QStringLiteral("config.xml"))));
        }
        local.stop();
    }
}

TEST_F(QuickAccessConfigTest, AutomaticCheckFetchesTheMessageOncePerDay)
{
    versions(QStringLiteral("true"), 11);
    manager()->checkNewVersion(false);
    settle();
    manager()->checkNewVersion(false);
    settle();
    EXPECT_EQ(fake.requestCount("/msg/"), 1);
    // The next day lifts the daily limit. The request count is not cleared in between, so it goes
    // from 1 to 2.
    manager()->setTodayForTesting(QDate(2026, 12, 15));
    manager()->checkNewVersion(false);
    settle();
    EXPECT_EQ(fake.requestCount("/msg/"), 2);
}

TEST_F(QuickAccessConfigTest, ResourcesAreFetchedAgainOnlyWhenTheSameNamedItemRose)
{
    manager()->checkConfiguration();
    ASSERT_TRUE(VLWait::waitFor([&] { return updated.size() >= 8; }, kDiskDeadlineMs));
    settle();
    // The first run stored quickdial at version 1. The same name at 1 has not risen, "other" at 2
    // has no stored item of that name to compare with, and quickdial at 2 has risen from 1, so
    // only the last row fetches again.
    const struct {
        const char *firstName;
        int version;
        bool refetch;
    } rows[] = { { "quickdial", 1, false }, { "other", 2, false }, { "quickdial", 2, true } };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.firstName);
        // The address stays the same in all rows, so a request for it depends on the name and
        // version alone.
        fake.setResources({ { QString::fromLatin1(row.firstName), row.version, "{base}/res/quickdial.xml" },
            { "topsites", 1, "{base}/res/topsites.json" }, { "extra", 9, "{base}/res/topsites.json" } });
        fake.clearRequests();
        QDConfigManager::cleanup();
        manager()->setBuildNumberForTesting(10);
        manager()->checkNewVersion(false);
        settle();
        EXPECT_EQ(fake.requestCount("/res/quickdial.xml") > 0, row.refetch);
        // The stored document is the new one either way; restore the first layout for the next row.
        fake.setResources({ { "quickdial", 1, "{base}/res/quickdial.xml" },
            { "topsites", 1, "{base}/res/topsites.json" } });
        ASSERT_TRUE(VLTestFiles::writeFile(configFile("config.xml"), fake.updateDocument(0)));
    }
}

TEST_F(QuickAccessConfigTest, HostileNamesAndErrorPagesNeverBecomeFiles)
{
    // The first name would climb out of the configuration folder and the second has an address
    // without a file extension; neither may even be requested. The last one is requested but has
    // no file behind it.
    fake.setResources(
        { { "../user_default/vlbrowser", 1, "{base}/res/evil.db" }, { "noext", 1, "{base}/res/plain" },
            { "quickdial", 1, "{base}/res/quickdial.xml" }, { "missing", 1, "{base}/res/missing.json" } });
    // The file really is served, so a count of zero requests means the item was turned down, not
    // that it could not be found.
    fake.setFile("/res/evil.db", "not a database");
    fake.setFile("/icons/page.png", "<html>error</html>", "text/html");
    // The first three icon addresses end in a slash, in two dots and in a query, so none gives a
    // usable file name. The fourth has a good name but delivers a page instead of an image.
    fake.setTiles({ { "Slash", "http://slash.test/", "{base}/icons/" },
        { "Dots", "http://dots.test/", "{base}/icons/.." },
        { "Query", "http://query.test/", "{base}/icons/a.png?v=1" },
        { "Html", "http://html.test/", "{base}/icons/page.png" },
        { "Good", "http://good.test/", "{base}/icons/news.png" } });
    manager()->checkConfiguration();
    ASSERT_TRUE(VLWait::waitFor([&] { return QFile::exists(iconFile("news.png")); }, kDiskDeadlineMs));
    settle();
    EXPECT_FALSE(QFile::exists(AppUtils::VLFilesPath() + "/user_default/vlbrowser.db.db"));
    EXPECT_FALSE(QFile::exists(configFile("missing.json"))); // a 404 page is not stored
    EXPECT_EQ(fake.requestCount("/res/evil.db"), 0);
    EXPECT_EQ(fake.requestCount("/res/plain"), 0);
    EXPECT_FALSE(QFile::exists(iconFile("page.png"))); // not an image
    // Comparing the whole listing also catches an icon stored under an unexpected name, such as
    // a.png with its query.
    EXPECT_EQ(
        QDir(AppUtils::configurationIconFilePath()).entryList(QDir::Files), QStringList({ "news.png" }));
    EXPECT_EQ(urlsOfTiles().size(), 5); // tiles without a usable icon name are still seeded
}

TEST_F(QuickAccessConfigTest, ATileDeletedBeforeItsIconArrivesIsNotRevived)
{
    fake.setTiles({ { "Slow", "http://slow.test/", "{base}/icons/news.png" } });
    // Holding the icon back for 800 ms leaves time to delete the tile after it is seeded and
    // before the icon arrives.
    fake.injectDelay("/icons/", 800);
    manager()->checkConfiguration();
    // A tile whose icon is on its way is announced only with the icon.
    ASSERT_TRUE(VLWait::waitFor([&] { return urlsOfTiles().size() == 1; }, kDiskDeadlineMs));
    EXPECT_TRUE(updated.isEmpty());
    QDItemInfo slow;
    slow.setUrl("http://slow.test/");
    ASSERT_TRUE(QDDataBaseUtils::deleteQDTableByInfo(slow));
    updated.clear();
    // Waiting for the file has to come first: settle() alone can finish after about 400 ms of
    // quiet, before the delayed icon is delivered.
    ASSERT_TRUE(VLWait::waitFor([&] { return QFile::exists(iconFile("news.png")); }, kDiskDeadlineMs));
    settle();
    // The late icon is still stored, but it neither announces the deleted tile nor puts it back
    // into the table.
    EXPECT_TRUE(updated.isEmpty());
    EXPECT_TRUE(urlsOfTiles().isEmpty());
}

} // namespace

namespace {

// Reuses the fixture's fake and notification records and acts as the delegate of the older
// checker, which reports each result through checkVLConfigResult().
class OlderCheckerTest : public QuickAccessConfigTest, public VLConfigDelegate {
protected:
    void checkVLConfigResult(int result) override { results.append(result); }
    // Results in order of arrival. The test waits for the size to grow by one before starting the
    // next check, so each result belongs to a known call.
    QList<int> results;
};

TEST_F(OlderCheckerTest, ComparesStoresAndAnnouncesFromTheStoredDocument)
{
    VLConfig config;
    config.setDelegate(this);
    config.checkVLConfig();
    ASSERT_TRUE(VLWait::waitFor([&] { return results.size() == 1; }, kDiskDeadlineMs));
    EXPECT_EQ(results.last(), 2); // nothing stored yet
    config.checkVLConfig();
    ASSERT_TRUE(VLWait::waitFor([&] { return results.size() == 2; }, kDiskDeadlineMs));
    EXPECT_EQ(results.last(), 1); // the same document
    // From here the fake's document differs from the stored one, so the result goes back from 1 to
    // 2.
    fake.setRisingVersions(true);
    config.checkVLConfig();
    ASSERT_TRUE(VLWait::waitFor([&] { return results.size() == 3; }, kDiskDeadlineMs));
    EXPECT_EQ(results.last(), 2);
    EXPECT_EQ(fake.requestCount("/res/"), 0); // the older checker fetches no resource

    versions(QStringLiteral("false"), 11);
    VLVersion::sharedInstance()->checkVLVersion(true);
    ASSERT_TRUE(VLWait::waitFor(
        [&] { return heard.contains(VLHasNewVersionToUpdateNotification); }, kDiskDeadlineMs));
    EXPECT_EQ(versionInfo.value("message").toString(), QStringLiteral("A new version is ready."));
}

} // namespace
