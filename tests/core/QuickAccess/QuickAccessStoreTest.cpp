/*
 * Exercises the quick access tables through the static QDDataBaseUtils calls, then the tile record
 * and the path and address helpers on their own. Store cases add tiles through the insert calls
 * and write history, bookmarks and odd tile rows with raw SQL on the current user's database
 * queue, so both routes meet in the same tables. What the queries return is then compared by
 * address or title, in list order. Whole tables are counted, so a store case has to start with
 * empty ones. Later checks often rely on rows left by earlier steps, so statements cannot be
 * reordered freely.
 */
#include "core/Databases/VLDatabaseTables.h"
#include "core/Databases/VLDatabaseUtils.h"
#include "core/Library/Database/VLDatabase.h"
#include "core/Library/Database/VLDatabaseQueue.h"
#include "core/QuickAccess/QDDataBaseUtils.h"
#include "core/QuickAccess/QDItemInfo.h"
#include "core/QuickAccess/QDUtils.h"
#include "core/Utils/AppUtils.h"
#include "platform/VLServiceSettings.h"
#include "tests/support/VLCoreTestHome.h"
#include "tests/support/VLTestFiles.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>

#include <thread>

namespace {

// A record with nothing but title, address and tag set. Cases that leave the tag at 0 cannot count
// on the load order between their tiles.
QDItemInfo tile(const QString &url, const QString &title = QStringLiteral("t"), int tag = 0)
{
    QDItemInfo info;
    info.setTitle(title);
    info.setUrl(url);
    info.setItemTag(tag);
    return info;
}

// Keeps the order of the records, so comparing the result checks sorting as well as membership.
QStringList urls(const QList<QDItemInfo> &records)
{
    QStringList out;
    for (const QDItemInfo &record : records)
        out << record.url();
    return out;
}

QStringList titles(const QList<QDItemInfo> &records)
{
    QStringList out;
    for (const QDItemInfo &record : records)
        out << record.title();
    return out;
}

class QuickAccessStoreTest : public VLCoreTestHome {
protected:
    // Reads ok straight after inDatabase, so the block has to have run by the time that call
    // returns. A failed ASSERT leaves this helper but not the test that called it, which goes on
    // with its next statement.
    void run(const QString &statement, const QVariantList &arguments = {})
    {
        bool ok = false;
        VLDatabaseUtils::currentUserDatabaseQueue()->inDatabase(
            [&](VLDatabase *db) { ok = db->executeUpdate(statement, arguments); });
        ASSERT_TRUE(ok) << qPrintable(statement);
    }
    // One visit at the given time, in seconds since the epoch where the home history case compares
    // it with today's midnight.
    void visit(const QString &url, double seconds)
    {
        run(QStringLiteral("insert into history (title, url, visits, last_visit) values (?, ?, 1, ?)"),
            { url.toUpper(), url, seconds });
    }
    // Type 0 is a page and type 1 a folder; the visit count is what the bookmark list sorts by.
    void bookmark(const QString &url, int visits, int type = 0)
    {
        run(QStringLiteral("insert into bookmarks (title, url, visits, type, parent) values (?, ?, ?, ?, 0)"),
            { url.toUpper(), url, visits, type });
    }
};

// B goes in first with tag 10013 and A second with 10012, so a load in insertion order would give
// b, a and fail.
TEST_F(QuickAccessStoreTest, InsertRefusesBlankAndDuplicateAddressesAndLoadOrdersByTag)
{
    EXPECT_FALSE(QDDataBaseUtils::insertQDTableWithInfo(tile(QStringLiteral("   "))));
    EXPECT_TRUE(QDDataBaseUtils::insertQDTableWithInfo(
        tile(QStringLiteral("http://b/"), QStringLiteral("B"), 10013)));
    EXPECT_TRUE(QDDataBaseUtils::insertQDTableWithInfo(
        tile(QStringLiteral("http://a/"), QStringLiteral("A"), 10012)));
    // The refused tile carries another title and tag 0. Finding "A" and 10012 below shows that the
    // refusal also left the first row as it was.
    EXPECT_FALSE(
        QDDataBaseUtils::insertQDTableWithInfo(tile(QStringLiteral("http://a/"), QStringLiteral("again"))));
    // A placeholder row (no address) goes at the first load; a row with a blank address stays out.
    run(QStringLiteral("insert into quickdial_v2 (itemTag) values (10011)"));
    run(QStringLiteral("insert into quickdial_v2 (itemTag, url) values (10010, ' ')"));

    // Has to come before the row count below, because it is this load that removes the
    // placeholder.
    const QList<QDItemInfo> tiles = QDDataBaseUtils::queryFromQDTable();
    EXPECT_EQ(urls(tiles), QStringList({ "http://a/", "http://b/" }));
    EXPECT_EQ(tiles.first().itemTag(), 10012);
    EXPECT_EQ(tiles.first().title(), QStringLiteral("A"));
    EXPECT_EQ(QDDataBaseUtils::queryQDTableRowsNumber(), 3); // the blank address counts, the placeholder went
    EXPECT_TRUE(QDDataBaseUtils::checkForSameTitle(QStringLiteral("B")));
    EXPECT_FALSE(QDDataBaseUtils::checkForSameUrl(QStringLiteral("http://c/")));
}

// Tiles added together (the service's tiles on a first run) are one transaction, with the same
// refusals as one tile at a time: a blank address, an address already a tile, or twice in the list.
TEST_F(QuickAccessStoreTest, TilesAddedTogetherRefuseWhatOneAtATimeRefuses)
{
    ASSERT_TRUE(QDDataBaseUtils::insertQDTableWithInfo(tile(QStringLiteral("http://known/"))));
    // The answer holds one flag for each tile given, in the same order: a goes in (true), the
    // blank, the known address and the second a are refused (false, false, false), and b still
    // goes in (true). One refusal therefore does not undo the rest of the batch.
    const QList<QDItemInfo> batch { tile(QStringLiteral("http://a/"), QStringLiteral("A")),
        tile(QStringLiteral("  ")), tile(QStringLiteral("http://known/")),
        tile(QStringLiteral("http://a/"), QStringLiteral("again")), tile(QStringLiteral("http://b/")) };
    EXPECT_EQ(
        QDDataBaseUtils::insertQDTableWithInfos(batch), QList<bool>({ true, false, false, false, true }));
    // These tiles all have tag 0, so the order by tag does not settle which comes first; sorting
    // makes the comparison independent of it.
    QStringList stored = urls(QDDataBaseUtils::queryFromQDTable());
    stored.sort();
    EXPECT_EQ(stored, QStringList({ "http://a/", "http://b/", "http://known/" }));
    EXPECT_TRUE(QDDataBaseUtils::insertQDTableWithInfos({}).isEmpty());
}

// Four threads try the same 20 addresses, 80 attempts in all, and exactly 20 may succeed. If
// looking for the address and adding the row were separable steps, two threads could both find it
// missing and both add it.
TEST_F(QuickAccessStoreTest, ConcurrentInsertsOfOneAddressAddOneRow)
{
    std::atomic<int> successes { 0 };
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&] {
            for (int k = 0; k < 20; ++k)
                if (QDDataBaseUtils::insertQDTableWithInfo(tile(QStringLiteral("http://same/%1").arg(k))))
                    ++successes;
        });
    // The lambdas hold references to locals of this test, and the count is final only when the
    // last thread has ended.
    for (std::thread &thread : threads)
        thread.join();
    EXPECT_EQ(successes.load(), 20);
    EXPECT_EQ(QDDataBaseUtils::queryQDTableRowsNumber(), 20);
}

TEST_F(QuickAccessStoreTest, UpdatesFindTheirRowByAddress)
{
    ASSERT_TRUE(QDDataBaseUtils::insertQDTableWithInfo(
        tile(QStringLiteral("http://a/"), QStringLiteral("A"), 10012)));
    // The tag given here has to outlive the two updates by address below: their records carry tag
    // 0, yet the row still reads 10020 at the end.
    EXPECT_TRUE(QDDataBaseUtils::updatQDTableTag(10020, QStringLiteral("http://a/")));
    EXPECT_FALSE(QDDataBaseUtils::updatQDTableTag(10020, QStringLiteral(" ")));

    QDItemInfo changed = tile(QStringLiteral("http://new/"), QStringLiteral("New"));
    EXPECT_TRUE(QDDataBaseUtils::updateQDTableInfoByURL(changed, QStringLiteral("http://a/")));
    QDItemInfo retitled = tile(QStringLiteral("http://new/"), QStringLiteral("Again"));
    EXPECT_TRUE(QDDataBaseUtils::updateQDTableInfoByURL(retitled, QString())); // its own address is the key
    // Neither the key nor the record has an address here, so there is no row to look for and the
    // update reports failure.
    EXPECT_FALSE(QDDataBaseUtils::updateQDTableInfoByURL(QDItemInfo(), QStringLiteral("  ")));

    const QList<QDItemInfo> tiles = QDDataBaseUtils::queryFromQDTable();
    ASSERT_EQ(tiles.size(), 1);
    EXPECT_EQ(tiles.first().title(), QStringLiteral("Again"));
    EXPECT_EQ(tiles.first().itemTag(), 10020);
    EXPECT_TRUE(QDDataBaseUtils::deleteQDTableByInfo(tiles.first()));
    EXPECT_TRUE(QDDataBaseUtils::queryFromQDTable().isEmpty());
    EXPECT_FALSE(QDDataBaseUtils::queryFromQDTable(QStringLiteral("http://new/")).has_value());
}

TEST_F(QuickAccessStoreTest, RowCountLeavesOutOnlyTheAppCentreTile)
{
    ASSERT_TRUE(QDDataBaseUtils::insertQDTableWithInfo(tile(QStringLiteral("http://a/"))));
    // Without an app-centre address nothing is left out (an unbound NULL would count nothing).
    EXPECT_EQ(QDDataBaseUtils::queryQDTableRowsNumber(), 1);
    // The address left out of the count follows from this setting, so it has to be in place before
    // the count: two rows are stored afterwards, and one is counted.
    VLServiceSettings::setOverride(QStringLiteral("appCenterHost"), QStringLiteral("http://apps.test"));
    ASSERT_TRUE(QDDataBaseUtils::insertQDTableWithInfo(tile(QStringLiteral("http://apps.test/webapp/"))));
    EXPECT_EQ(QDDataBaseUtils::queryQDTableRowsNumber(), 1);
}

TEST_F(QuickAccessStoreTest, ListsAreFilteredByAddressAndCut)
{
    // Sites 00 to 80 make 81 bookmarks, one more than the limit of 80, and each number doubles as
    // the visit count. The two-digit padding makes "site7" match 70 to 79 and not a lone 7.
    for (int i = 0; i < 81; ++i)
        bookmark(QStringLiteral("http://site%1.test/").arg(i, 2, 10, QLatin1Char('0')), i);
    // With 1000 visits the folder would head the list if folders were let in.
    bookmark(QStringLiteral("http://folder.test/"), 1000, 1);
    const QList<QDItemInfo> marks = QDDataBaseUtils::queryFromBookmarkTableMax(QString(), 80);
    ASSERT_EQ(marks.size(), 80);
    EXPECT_EQ(marks.first().url(), QStringLiteral("http://site80.test/")); // most visited, folders left out
    // A limit of 0 means no limit: all 81 pages come back, still without the folder.
    EXPECT_EQ(QDDataBaseUtils::queryFromBookmarkTableMax(QString(), 0).size(), 81);
    // The upper-case keyword finds lower-case addresses. Ten sites match, and the cut to three
    // comes after sorting by visits, which leaves 79, 78 and 77.
    EXPECT_EQ(urls(QDDataBaseUtils::queryFromBookmarkTableMax(QStringLiteral("SITE7"), 3)),
        QStringList({ "http://site79.test/", "http://site78.test/", "http://site77.test/" }));
    // The keyword is a bound value: a quote or a percent sign is only text.
    EXPECT_TRUE(QDDataBaseUtils::queryFromBookmarkTableMax(QStringLiteral("'; drop table bookmarks; --"), 80)
                    .isEmpty());

    visit(QStringLiteral("http://old.test/"), 100);
    visit(QStringLiteral("http://new.test/"), 200);
    // The latest visit comes first: 200 before 100, although the older one was added first.
    EXPECT_EQ(urls(QDDataBaseUtils::queryFromHistaoryTableMax(QString(), 0)),
        QStringList({ "http://new.test/", "http://old.test/" }));
    EXPECT_EQ(urls(QDDataBaseUtils::queryFromHistaoryTableMax(QStringLiteral("old"), 80)),
        QStringList({ "http://old.test/" }));

    ASSERT_TRUE(QDDataBaseUtils::insertQDTableWithInfo(
        tile(QStringLiteral("http://x.test/a"), QStringLiteral("x"), 10013)));
    ASSERT_TRUE(QDDataBaseUtils::insertQDTableWithInfo(
        tile(QStringLiteral("http://y.test/a"), QStringLiteral("y"), 10012)));
    // Ordered by tag like the full load: y has 10012 and x 10013, so y leads although it was added
    // later.
    EXPECT_EQ(urls(QDDataBaseUtils::queryFromQDTableMax(QString(), 0)),
        QStringList({ "http://y.test/a", "http://x.test/a" }));
    EXPECT_EQ(urls(QDDataBaseUtils::queryFromQDTableMax(QStringLiteral("X.TEST"), 0)),
        QStringList({ "http://x.test/a" }));
    EXPECT_EQ(QDDataBaseUtils::queryFromQDTableMax(QString(), 1).size(), 1);
}

TEST_F(QuickAccessStoreTest, RecommendedSitesLeaveOutTilesAndHostileIconNames)
{
    // Each entry tries something different: One will already be a tile, Two has an icon name that
    // means the parent folder, Three has a query after its icon name, and Four has no icon name at
    // all.
    ASSERT_TRUE(VLTestFiles::writeFile(AppUtils::configurationFilePath() + QStringLiteral("/quickdial.xml"),
        "<quickdial>"
        "<item title='One' url='http://one.test/' iconurl='http://cdn.test/i/one.png'/>"
        "<item title='Two' url='http://two.test/' iconurl='http://cdn.test/i/..'/>"
        "<item title='Three' url='http://three.test/' iconurl='http://cdn.test/i/three.png?v=1'/>"
        "<item title='Four' url='http://Four.test/' iconurl='http://cdn.test/i/'/>"
        "</quickdial>"));
    ASSERT_TRUE(QDDataBaseUtils::insertQDTableWithInfo(tile(QStringLiteral("http://one.test/"))));
    const QList<QDItemInfo> sites = QDDataBaseUtils::queryFromWebsiteMax(QString(), 80);
    EXPECT_EQ(titles(sites), QStringList({ "Two", "Three", "Four" }));
    // None of the three icon addresses yields a usable file name, so the sites are still listed
    // but without a picture path.
    for (const QDItemInfo &site : sites)
        EXPECT_TRUE(site.iconPath().isNull()) << qPrintable(site.title());
    EXPECT_EQ(titles(QDDataBaseUtils::queryFromWebsiteMax(QStringLiteral("four"), 80)),
        QStringList()); // case-sensitive
    // Tiles are dropped before the cut. Were the limit applied first, One would use up the single
    // place and the list would be empty.
    EXPECT_EQ(titles(QDDataBaseUtils::queryFromWebsiteMax(QString(), 1)), QStringList({ "Two" }));

    // The name is what follows the last slash, and it is joined to the icon folder to make a path.
    // An empty result stands for no usable name: "." and ".." would point at folders, and a name
    // with a query or fragment is refused whole, not trimmed to "a.png".
    const struct {
        const char *iconUrl;
        const char *name;
    } names[] = { { "http://c/i/a.png", "a.png" }, { "http://c/i/", "" }, { "http://c/i/..", "" },
        { "http://c/.", "" }, { "http://c/i/a.png?v=1", "" }, { "http://c/i/a.png#x", "" }, { "", "" } };
    for (const auto &row : names)
        EXPECT_EQ(
            QDDataBaseUtils::iconFileName(QString::fromLatin1(row.iconUrl)), QString::fromLatin1(row.name))
            << row.iconUrl;
}

TEST_F(QuickAccessStoreTest, HomeHistoryListsTodayThenBeforeCutToForty)
{
    const double now = double(QDateTime::currentSecsSinceEpoch());
    const QDateTime midnight(QDate::currentDate(), QTime(0, 0));
    const double start = double(midnight.toSecsSinceEpoch());
    // Today's visits are spread evenly from just after midnight up to now, so none falls in the
    // future: at noon they lie 24 minutes apart. A higher number is later today but earlier among
    // the older ones, so today29 and before0 are the newest of their sections.
    for (int i = 0; i < 30; ++i) {
        visit(QStringLiteral("http://today%1/").arg(i), start + 1 + (now - start - 1) * i / 30.0);
        visit(QStringLiteral("http://before%1/").arg(i), start - 100 - i);
    }
    visit(
        QStringLiteral("http://tomorrow/"), start + 86400 * 2); // a clock set wrong: neither today nor before
    // Visits without an address are left out: titled "Today" they would pass for a section marker.
    run(QStringLiteral("insert into history (title, url, visits, last_visit) values ('Today', NULL, 1, ?)"),
        { now });
    // At one second before midnight this row is newer than before0, so it would take the first
    // place under "Before" if it were let in.
    run(QStringLiteral("insert into history (title, url, visits, last_visit) values ('Before', '', 1, ?)"),
        { start - 1 });
    // Section markers count towards the 40: "Today" at 0, its 30 visits at 1 to 30, "Before" at
    // 31, and room for 8 older visits at 32 to 39. A marker is told from a visit by its missing
    // address.
    QList<QDItemInfo> list = QDDataBaseUtils::getHistory();
    ASSERT_EQ(list.size(), 40);
    EXPECT_EQ(list.at(0).title(), QStringLiteral("Today"));
    EXPECT_TRUE(list.at(0).url().isNull());
    EXPECT_EQ(list.at(1).url(), QStringLiteral("http://today29/"));
    EXPECT_EQ(list.at(31).title(), QStringLiteral("Before"));
    EXPECT_EQ(list.at(32).url(), QStringLiteral("http://before0/"));

    QDDataBaseUtils::deleteTodayHistory();
    list = QDDataBaseUtils::getHistory();
    EXPECT_EQ(list.at(0).title(), QStringLiteral("Before"));
    QDDataBaseUtils::deleteBeforeHistory();
    EXPECT_TRUE(QDDataBaseUtils::getHistory().isEmpty());
    // The visit dated two days ahead survives both deletions, so deleting today's history stops at
    // the end of the day instead of taking everything since midnight.
    EXPECT_EQ(
        urls(QDDataBaseUtils::queryFromHistaoryTableMax(QString(), 0)), QStringList({ "http://tomorrow/" }));
    EXPECT_FALSE(QDDataBaseUtils::deleteHistoryByUrl(QStringLiteral(" ")));
    EXPECT_TRUE(QDDataBaseUtils::clearHistoryTable());
    EXPECT_TRUE(QDDataBaseUtils::queryFromHistaoryTableMax(QString(), 0).isEmpty());
}

TEST_F(QuickAccessStoreTest, GuestTilesCompareWithTheCurrentUser)
{
    EXPECT_FALSE(QDDataBaseUtils::isGuestAccountQuickAccessHasChanged()); // empty guest table
    ASSERT_TRUE(QDDataBaseUtils::insertQDTableWithInfo(
        tile(QStringLiteral("http://g/"), QStringLiteral("G"), 10012)));
    const QList<QDItemInfo> guest = QDDataBaseUtils::queryQuickAccessFromGuestAccount();
    ASSERT_EQ(urls(guest), QStringList({ "http://g/" }));
    // The tile was stored with tag 10012, but the guest query hands it out with tag 0, so its
    // position cannot be read from this list.
    EXPECT_EQ(guest.first().itemTag(), 0);
    EXPECT_FALSE(QDDataBaseUtils::isGuestAccountQuickAccessHasChanged()); // the guest is the current user
}

// Needs the test home for its folders, but none of the table helpers above.
class QuickAccessRecordTest : public VLCoreTestHome { };

TEST_F(QuickAccessRecordTest, RerootsPathsAndKeepsFaviconDeletionInItsFolder)
{
    const QString icons = AppUtils::configurationIconFilePath();
    // A stored path may name a home that has since moved. The folders before the file name decide:
    // config/icon and appcenter/icon lead to today's folders with the same file name, any other
    // folder or a relative path gives nothing, and the app-centre picture's bare name passes
    // unchanged.
    const struct {
        const char *stored;
        QString expected;
    } paths[] = { { "QuickAddress_AppCenter.png", QStringLiteral("QuickAddress_AppCenter.png") },
        { "/old/home/files/config/icon/1.png", icons + QStringLiteral("/1.png") },
        { "/old/appcenter/icon/2.png", AppUtils::appCenterIconFilePath() + QStringLiteral("/2.png") },
        { "/old/other/icon/3.png", QString() }, { "icon/3.png", QString() }, { "", QString() } };
    for (const auto &row : paths) {
        QDItemInfo record;
        record.setPrivateIconPath(QString::fromLatin1(row.stored));
        EXPECT_EQ(record.getPrivateIconPath(), row.expected) << row.stored;
    }

    QDItemInfo a = tile(QStringLiteral("http://a/"), QStringLiteral("A"), 10015);
    QDItemInfo b = tile(QStringLiteral("http://b/"), QStringLiteral("B"), 10020);
    a.exchangeLocalData(b);
    EXPECT_EQ(a.itemTag(), 10020);
    EXPECT_EQ(b.itemTag(), 10015);
    a.setIconUrl(QStringLiteral("http://cdn/a.png"));
    // A copy carries the address but not the icon address, so code that needs the icon address has
    // to take it from the record itself.
    EXPECT_TRUE(a.copy().iconUrl().isNull());
    EXPECT_EQ(a.copy().url(), a.url());

    // A favicon in its folder goes with the record; a file elsewhere is never removed.
    const QString favicon = QDUtils::getFavIconPathAccordToTimestamp();
    const QString outside = homePath() + QStringLiteral("/keep.png");
    ASSERT_TRUE(VLTestFiles::writeFile(outside, "x"));
    a.setPrivateFavIconPath(favicon);
    a.clear();
    EXPECT_FALSE(QFile::exists(favicon));
    EXPECT_TRUE(a.url().isNull());
    // Here the record lets go of its favicon by being given an empty path, the other way besides
    // clear().
    b.setPrivateFavIconPath(outside);
    b.setPrivateFavIconPath(QString());
    EXPECT_TRUE(QFile::exists(outside));
}

TEST_F(QuickAccessRecordTest, AddressCleaningAndTimestampNames)
{
    // Spaces go even from the middle of an address, escapes already present stay, a percent sign
    // that starts no escape becomes %25, and quotes and angle brackets are escaped. A null
    // expectation means the text holds no address.
    const struct {
        const char *text;
        const char *cleaned;
    } rows[] = { { "  ", nullptr }, { " http://a b.test/x?q=1&r=2#f ", "http://ab.test/x?q=1&r=2#f" },
        { "http://a.test/%E4%B8%AD", "http://a.test/%E4%B8%AD" },
        { "http://a.test/100%", "http://a.test/100%25" },
        { "http://a.test/\"<x>", "http://a.test/%22%3Cx%3E" } };
    for (const auto &row : rows) {
        const QString once = QDUtils::checkStringIsURLFormat(QString::fromLatin1(row.text));
        EXPECT_EQ(once, row.cleaned ? QString::fromLatin1(row.cleaned) : QString()) << row.text;
        if (row.cleaned) {
            // Cleaning its own result must change nothing: "100%25" has to stay so and not grow
            // into "100%2525".
            EXPECT_EQ(QDUtils::checkStringIsURLFormat(once), once) << row.text; // escaped once only
        }
    }
    // Apart from the table because its rows are read as Latin-1, which cannot hold this character.
    // It is escaped as its three UTF-8 bytes, even in the host.
    EXPECT_EQ(QDUtils::checkStringIsURLFormat(QStringLiteral("http://中.test/")),
        QStringLiteral("http://%E4%B8%AD.test/"));

    // Two calls in quick succession can fall on the same clock reading and must still differ. The
    // file already exists on return, with access for its owner alone.
    const QString first = QDUtils::getIconPathAccordToTimestamp();
    const QString second = QDUtils::getIconPathAccordToTimestamp();
    EXPECT_NE(first, second);
    EXPECT_TRUE(QFile::exists(first));
    EXPECT_EQ(VLTestFiles::unixMode(second), 0600);
    EXPECT_TRUE(first.startsWith(AppUtils::configurationIconFilePath() + QLatin1Char('/')));
    EXPECT_EQ(QFileInfo(first).fileName().size(), 14);
}

} // namespace
