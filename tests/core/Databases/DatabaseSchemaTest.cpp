/*
 * Builds database files as earlier releases left them, opens them through VLDatabaseUtils and
 * checks that the upgrade brings them to the current layout: version 4 for the user file, 3 for
 * the common file and 2 for the cache file. A test hands a version number and a list of statements
 * to makeFile, opens the file, then inspects it by path with the fixture helpers. Other tests make
 * a step fail, to separate failures that undo the whole upgrade from those that skip one optional
 * step. Icon files need their own checks, as a database rollback does not remove them.
 */
#include "core/Bookmark/BookmarkDBUtils.h"
#include "core/Databases/UserDatabaseCreator.h"
#include "core/Databases/VLDatabaseTables.h"
#include "core/Databases/VLDatabaseUtils.h"
#include "core/Library/Database/VLDatabase.h"
#include "core/Library/Database/VLDatabaseQueue.h"
#include "core/QuickAccess/QDItemInfo.h"
#include "core/Utils/AppUtils.h"
#include "core/Utils/VLProjectConfig.h"
#include "platform/VLNotificationCenter.h"
#include "tests/core/Databases/DatabaseFixtures.h"
#include "tests/support/VLCoreTestHome.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <vector>

using namespace DatabaseFixtures;

namespace {

// The length of 6 is the escaped byte plus five characters. The two icons differ in their last
// byte, so files written for the wrong tile would be noticed.
const QByteArray kIconA("\x89PNG-a", 6);
const QByteArray kIconC("\x89PNG-c", 6);

// The per-user file as the release before the version-2 layout left it (bookmarks without
// "reserved" and without the index, no received_file_paths).
QList<std::pair<QString, QVariantList>> tabletVersion1(bool withBookmarks = true)
{
    // The four tiles cover the cases of the move: A and C have an icon, B has an empty one, and
    // "Gone" has no address. Just A, B and C are expected in the new table. The navigator row is
    // there to be cleared.
    QList<std::pair<QString, QVariantList>> statements {
        { QStringLiteral(
              "CREATE TABLE history (_id INTEGER PRIMARY KEY, title TEXT, url TEXT, visits INTEGER, "
              "last_visit LONG, status INTEGER, icon BLOB, favicon BLOB)"),
            {} },
        { QStringLiteral("CREATE TABLE syninfo (_id integer primary key)"), {} },
        { QStringLiteral(
              "CREATE TABLE quickdial (_id INTEGER PRIMARY KEY, title TEXT, url TEXT, iconImage BLOB, tag "
              "INTEGER)"),
            {} },
        { QStringLiteral("INSERT INTO quickdial (title, url, iconImage) VALUES (?, ?, ?)"),
            { QStringLiteral("A"), QStringLiteral("http://a.example/"), kIconA } },
        { QStringLiteral("INSERT INTO quickdial (title, url, iconImage) VALUES (?, ?, ?)"),
            { QStringLiteral("B"), QStringLiteral("http://b.example/"), QByteArray() } },
        { QStringLiteral("INSERT INTO quickdial (title, url, iconImage) VALUES (?, ?, ?)"),
            { QStringLiteral("Gone"), QVariant(), kIconA } },
        { QStringLiteral("INSERT INTO quickdial (title, url, iconImage) VALUES (?, ?, ?)"),
            { QStringLiteral("C"), QStringLiteral("http://c.example/"), kIconC } },
        { QStringLiteral("CREATE TABLE navigator (name TEXT)"), {} },
        { QStringLiteral("INSERT INTO navigator VALUES ('old')"), {} },
    };
    // Leaving this table out makes the upgrade fail for good, since parentIndex has nothing to be
    // built on.
    if (withBookmarks)
        statements.append(
            { QStringLiteral("CREATE TABLE bookmarks (_id INTEGER PRIMARY KEY, parent INTEGER, guid "
                             "VARCHAR[40], title TEXT, url TEXT, position INTEGER, visits INTEGER, src "
                             "INTEGER, type INTEGER, last_modiy LONG, favicon BLOB)"),
                {} });
    return statements;
}

QList<std::pair<QString, QVariantList>> commonVersion1()
{
    const QString insert
        = QStringLiteral("INSERT INTO download (url, temp_file, dest_file) VALUES (?, ?, ?)");
    // Four downloads, but just two files to record: one row has no destination, and another
    // repeats "/d/a.pdf" under a different address. The layout also lacks create_time and the
    // filestatus and cloudtask tables, which the upgrade has to add.
    return {
        { QStringLiteral(
              "CREATE TABLE download (id INTEGER PRIMARY KEY, request BLOB, url TEXT, mime_type TEXT, "
              "text_encoding TEXT, expected_length LONG, temp_file TEXT, dest_file TEXT, date TEXT, status "
              "INTEGER)"),
            {} },
        { insert,
            { QStringLiteral("http://x/a.pdf"), QStringLiteral("/d/a.pdf.download"),
                QStringLiteral("/d/a.pdf") } },
        { insert,
            { QStringLiteral("http://x/b.zip"), QStringLiteral("/d/b.zip.download"),
                QStringLiteral("/d/b.zip") } },
        // Neither a download without a destination nor a second one of the same file stops the copy.
        { insert, { QStringLiteral("http://x/c"), QStringLiteral("/d/c.download"), QVariant() } },
        { insert,
            { QStringLiteral("http://y/a.pdf"), QStringLiteral("/d/a2.download"),
                QStringLiteral("/d/a.pdf") } },
    };
}

class DatabaseSchemaTest : public VLCoreTestHome {
protected:
    void SetUp() override
    {
        VLCoreTestHome::SetUp();
        // The project type is global state. The tablet tests rely on 1 and the phone test switches
        // to 0, so the cleanup puts 1 back for whatever runs next.
        VLProjectConfig::setupProjectType(1);
        addCleanup([] { VLProjectConfig::setupProjectType(1); });
        // Counts the set-up notifications; the tests expect one for an upgraded or new user file
        // and none for a failed opening or for the common file.
        VLNotificationCenter::defaultCenter().addObserver(
            this, VLSetUpBMTableNotification, [this](const VLNotification &) { ++setUps; });
        addCleanup([this] { VLNotificationCenter::defaultCenter().removeObserver(this); });
        // These lines merely work out the paths. No file is made here, so a test can first put an
        // old one in place with makeFile.
        userPath = AppUtils::defaultUserPath() + QStringLiteral("/vlbrowser.db");
        commonPath = AppUtils::VLFilesPath() + QStringLiteral("/common.db");
    }

    // Opens the file as a fresh process would.
    std::shared_ptr<VLDatabaseQueue> openUser()
    {
        // Without this, a second call in the same test could be answered by a queue that is
        // already open, and the version in the file would not be looked at again.
        VLSingleton::cleanup();
        return VLDatabaseUtils::guestUserDatabaseQueue();
    }

    QStringList iconFiles() const
    {
        // A folder that does not exist gives an empty list, so a check for no icons holds whether
        // or not the folder was ever created.
        return QDir(AppUtils::configurationIconFilePath()).entryList(QDir::Files, QDir::Name);
    }

    QString userPath;
    QString commonPath;
    int setUps = 0;
};

TEST_F(DatabaseSchemaTest, NewUserFileHasItsTablesAndIndex)
{
    auto queue = openUser();
    ASSERT_TRUE(queue->isOpen());
    EXPECT_EQ(tables(userPath),
        QStringList({ "bookmarks", "history", "quickdial_v2", "received_file_paths", "syninfo" }));
    // "reserved" stands last, where ALTER TABLE puts an added column, so a new file and an
    // upgraded one can agree on the order.
    EXPECT_EQ(columns(userPath, VLBookmarkTable),
        QStringList({ "_id", "parent", "guid", "title", "url", "position", "visits", "src", "type",
            "last_modiy", "favicon", "reserved" }));
    EXPECT_EQ(columns(userPath, VLQDTable),
        QStringList({ "id", "itemTag", "title", "url", "iconUrl", "iconPath", "favIconPath" }));
    EXPECT_EQ(
        value(userPath, "SELECT tbl_name FROM sqlite_master WHERE type = 'index' AND name = 'parentIndex'"),
        QVariant(QStringLiteral("bookmarks")));
    // A new file starts without slots; the sixty rows appear only when tiles are moved from an old
    // tablet file.
    EXPECT_EQ(value(userPath, "SELECT count(*) FROM quickdial_v2").toInt(), 0);
    EXPECT_EQ(version(userPath), 4);
    EXPECT_EQ(setUps, 1);
}

TEST_F(DatabaseSchemaTest, NewCommonFileHasItsTables)
{
    ASSERT_TRUE(VLDatabaseUtils::databaseQueueWithName(VLCommonDatabase)->isOpen());
    EXPECT_EQ(tables(commonPath), QStringList({ "cloudtask", "download", "filestatus" }));
    EXPECT_EQ(columns(commonPath, VLDownloadTable).last(), QStringLiteral("create_time"));
    EXPECT_EQ(columns(commonPath, VLCloudTaskTable).last(), QStringLiteral("user_id"));
    EXPECT_EQ(version(commonPath), 3);
    // The notification belongs to the user file, so opening the common file must not send it.
    EXPECT_EQ(setUps, 0);
}

TEST_F(DatabaseSchemaTest, TabletVersion1MovesTheQuickDialTilesIntoSixtySlots)
{
    makeFile(userPath, 1, tabletVersion1());
    auto queue = openUser();
    ASSERT_TRUE(queue->isOpen());
    EXPECT_EQ(version(userPath), 4);
    EXPECT_EQ(setUps, 1);

    const auto tiles = rows(userPath, "SELECT itemTag, title, url, iconPath FROM quickdial_v2 ORDER BY id");
    // The table is filled up to sixty rows although just three tiles are moved. The tags run
    // without a gap from 10012 to 10071.
    ASSERT_EQ(tiles.size(), 60);
    for (int k = 0; k < 60; ++k)
        EXPECT_EQ(tiles[k][0].toInt(), 10012 + k);
    EXPECT_EQ(tiles[0][1], QVariant(QStringLiteral("A")));
    EXPECT_EQ(tiles[1][2], QVariant(QStringLiteral("http://b.example/")));
    // C was the fourth old row but takes the third slot: the tile without an address leaves no
    // hole behind.
    EXPECT_EQ(tiles[2][1], QVariant(QStringLiteral("C")));
    EXPECT_FALSE(tiles[1][3].isValid()); // no icon blob, no icon
    EXPECT_FALSE(tiles[3][2].isValid()); // an empty slot

    // Icons: "<seconds since 1970 + row index>.png" in the configuration-icon folder.
    const QString iconA = tiles[0][3].toString();
    const QString iconC = tiles[2][3].toString();
    EXPECT_EQ(QFileInfo(iconA).path(), AppUtils::configurationIconFilePath());
    // The index in the name counts the tiles that are moved, not the old rows: A is 0, B is 1 and
    // C is 2. If A's file were 1700000000.png, C's would be 1700000002.png. Counting "Gone" as
    // well would make the difference 3.
    EXPECT_EQ(QFileInfo(iconC).baseName().toLongLong(), QFileInfo(iconA).baseName().toLongLong() + 2);
    QFile a(iconA);
    QFile c(iconC);
    ASSERT_TRUE(a.open(QIODevice::ReadOnly) && c.open(QIODevice::ReadOnly));
    EXPECT_EQ(a.readAll(), kIconA);
    EXPECT_EQ(c.readAll(), kIconC);
    // B's empty blob must not produce an empty file, so three tiles make two icons.
    EXPECT_EQ(iconFiles().size(), 2);

    // Old tiles are cleared once they have been moved.
    EXPECT_EQ(value(userPath, "SELECT count(*) FROM quickdial").toInt(), 0);
    EXPECT_EQ(value(userPath, "SELECT count(*) FROM navigator").toInt(), 0);
    EXPECT_TRUE(columns(userPath, VLBookmarkTable).contains("reserved"));
    EXPECT_TRUE(tables(userPath).contains("received_file_paths"));
    EXPECT_EQ(value(userPath, "SELECT count(*) FROM sqlite_master WHERE name = 'parentIndex'").toInt(), 1);
}

TEST_F(DatabaseSchemaTest, FailedMigrationKeepsTheOldFileAndItsTilesAndFailsTheOpening)
{
    // Without a bookmarks table the index cannot be made: the whole update goes back, and a file
    // without the tables its users expect is not handed out.
    makeFile(userPath, 1, tabletVersion1(false));
    // Taken before the opening, so the comparison below shows that none of the tables or columns
    // added on the way stayed behind.
    const QStringList before = schema(userPath);
    // A failed opening still returns a queue object, one that is not open, so callers have to ask
    // isOpen() and not look for null.
    EXPECT_FALSE(openUser()->isOpen());
    // The old number matters as much as the old tables: with a newer one, the next opening would
    // take the file for upgraded and leave out the missing steps.
    EXPECT_EQ(version(userPath), 1);
    EXPECT_EQ(schema(userPath), before);
    EXPECT_EQ(value(userPath, "SELECT count(*) FROM quickdial").toInt(), 4);
    EXPECT_EQ(value(userPath, "SELECT count(*) FROM navigator").toInt(), 1);
    // Two of the tiles have icons, and files on disk are outside the transaction. The rollback
    // alone would not take them away.
    EXPECT_TRUE(iconFiles().isEmpty());
    EXPECT_EQ(setUps, 0);
}

TEST_F(DatabaseSchemaTest, CommonFileThatCannotBeMigratedIsNotCachedAndIsTriedAgain)
{
    struct Blocker {
        const char *what;
        std::function<bool()> block;
        std::function<void()> release;
    };
    // A second connection to the same file plays the other process. It is opened by the first
    // blocker and closed by its release function.
    VLDatabase writer(commonPath);
    const std::vector<Blocker> blockers = {
        // Another process holds the write lock: the migration cannot begin.
        { "locked by another writer",
            [&] { return writer.open() && writer.executeUpdate("BEGIN IMMEDIATE"); },
            [&] {
                // Ending the transaction frees the write lock. Closing afterwards matters too, as
                // the next round deletes the file and makes a new one.
                writer.rollback();
                writer.close();
            } },
        // Read-only for its owner (the superuser writes regardless, so only checked for others).
        { "read-only file",
            [&] { return ::geteuid() != 0 && ::chmod(QFile::encodeName(commonPath).constData(), 0400) == 0; },
            [&] { ::chmod(QFile::encodeName(commonPath).constData(), 0600); } },
    };
    for (const Blocker &blocker : blockers) {
        SCOPED_TRACE(blocker.what);
        // The singletons go before the file does; a queue left open from the round before would
        // otherwise still belong to the deleted file.
        VLSingleton::cleanup();
        QFile::remove(commonPath);
        makeFile(commonPath, 1, commonVersion1());
        // For the superuser the second blocker stops at its user check, before changing the file
        // mode, and the round is skipped.
        if (!blocker.block())
            continue;
        EXPECT_FALSE(VLDatabaseUtils::databaseQueueWithName(VLCommonDatabase)->isOpen());
        // BEGIN IMMEDIATE keeps other writers out but still lets them read, so the version can be
        // checked while the lock is held.
        EXPECT_EQ(version(commonPath), 1);
        // The singletons are deliberately not cleaned up between here and the next request; doing
        // so would hide a cached failure.
        blocker.release();
        // The same process asks again: the failure was not cached.
        auto queue = VLDatabaseUtils::databaseQueueWithName(VLCommonDatabase);
        EXPECT_TRUE(queue->isOpen());
        EXPECT_EQ(version(commonPath), 3);
        EXPECT_TRUE(columns(commonPath, VLCloudTaskTable).contains("user_id"));
    }
}

TEST_F(DatabaseSchemaTest, TabletVersion2GetsWhatItLacksWithoutAQuickDialStep)
{
    auto statements = tabletVersion1();
    // The file now has both the old table with four tiles and an empty new one, as if the move had
    // been left out.
    statements.append(
        { QStringLiteral("CREATE TABLE quickdial_v2 (id INTEGER PRIMARY KEY,itemTag INTEGER, title TEXT, "
                         "url TEXT, iconUrl TEXT, iconPath TEXT, favIconPath TEXT)"),
            {} });
    makeFile(userPath, 2, statements);
    openUser();
    EXPECT_EQ(version(userPath), 4);
    // The version number decides, not the contents. Starting from 2 the move is not run, so the
    // four old tiles stay and the new table gets no slots. The index and the "reserved" column are
    // still added.
    EXPECT_EQ(value(userPath, "SELECT count(*) FROM quickdial").toInt(), 4);
    EXPECT_EQ(value(userPath, "SELECT count(*) FROM quickdial_v2").toInt(), 0);
    EXPECT_EQ(value(userPath, "SELECT count(*) FROM sqlite_master WHERE name = 'parentIndex'").toInt(), 1);
    EXPECT_TRUE(columns(userPath, VLBookmarkTable).contains("reserved"));
}

TEST_F(DatabaseSchemaTest, UpdatingACurrentSchemaChangesNothing)
{
    openUser();
    // The schema of a brand-new file is the reference. After the steps have run again over
    // existing tables it must read the same, so none of them may add anything twice.
    const QStringList current = schema(userPath);
    makeFile(userPath, 3, {}); // an older number on the same schema: every step runs again
    openUser();
    EXPECT_EQ(version(userPath), 4);
    EXPECT_EQ(schema(userPath), current);

    // The braces matter: with round brackets, as in db(QString()), this line would declare a
    // function instead of a connection.
    VLDatabase db(QString {});
    ASSERT_TRUE(db.open());
    db.executeUpdate("CREATE TABLE bookmarks (_id INTEGER PRIMARY KEY, parent INTEGER)");
    // The first round adds the index and the column, and the second finds both in place. Neither
    // call may fail or change anything then.
    for (int i = 0; i < 2; ++i) {
        BookmarkDBUtils::createIndexInDB(&db);
        BookmarkDBUtils::addReservedColumnInDB(&db);
    }
    // The column was added as "reserved", so asking in capitals also shows that the lookup ignores
    // case.
    EXPECT_TRUE(db.columnExistsInTableWithName("RESERVED", "bookmarks"));
    EXPECT_TRUE(db.indexExistsOnTable("parentIndex", "bookmarks"));
}

TEST_F(DatabaseSchemaTest, PhoneVersion1MovesTilesWithTheirTags)
{
    // Has to come before the opening, since the upgrade takes the path for the project type set at
    // that moment.
    VLProjectConfig::setupProjectType(0);
    const QString insert
        = QStringLiteral("INSERT INTO quickdial (title, url, iconUrl, iconPath, tag) VALUES (?, ?, ?, ?, ?)");
    // One usable tile and two without an address, one holding just spaces and the other NULL. Both
    // of those are expected to be dropped.
    makeFile(userPath, 1,
        { { QStringLiteral("CREATE TABLE bookmarks (_id INTEGER PRIMARY KEY, parent INTEGER)"), {} },
            { QStringLiteral(
                  "CREATE TABLE quickdial (title TEXT, url TEXT, iconUrl TEXT, iconPath TEXT, tag INTEGER)"),
                {} },
            { insert,
                { "T", "http://t.example/", "http://cdn/5.png", "/old/app/Documents/config/icon/5.png",
                    10015 } },
            { insert, { "Blank", "  ", QVariant(), QVariant(), 10016 } },
            { insert, { "Null", QVariant(), QVariant(), QVariant(), 10017 } } });
    openUser();
    EXPECT_EQ(version(userPath), 4);
    const auto moved
        = rows(userPath, "SELECT title, url, iconUrl, iconPath, favIconPath, itemTag FROM quickdial_v2");
    // Unlike the tablet move there are no sixty slots, just the one tile, which keeps its own tag
    // of 10015.
    ASSERT_EQ(moved.size(), 1);
    // The icon path is re-rooted: "/old/app/Documents/config/icon/5.png" keeps its file name and
    // gets the current icon folder. The last path is NULL because the old table had no such
    // column.
    EXPECT_EQ(moved[0],
        QVariantList({ "T", "http://t.example/", "http://cdn/5.png",
            AppUtils::configurationIconFilePath() + "/5.png", QVariant(), qint64(10015) }));
    EXPECT_EQ(value(userPath, "SELECT count(*) FROM quickdial").toInt(), 0);
}

TEST_F(DatabaseSchemaTest, CommonVersion1RecordsDownloadsAsFileStates)
{
    makeFile(commonPath, 1, commonVersion1());
    ASSERT_TRUE(VLDatabaseUtils::databaseQueueWithName(VLCommonDatabase)->isOpen());
    EXPECT_EQ(version(commonPath), 3);
    // Four downloads give two states: the one without a destination is left out, and the second
    // "/d/a.pdf" falls on a path already recorded. Both states carry 1 as their systemtype.
    EXPECT_EQ(rows(commonPath, "SELECT filepath, systemtype FROM filestatus ORDER BY filepath"),
        QList<QVariantList>({ { "/d/a.pdf", qint64(1) }, { "/d/b.zip", qint64(1) } }));
    EXPECT_TRUE(columns(commonPath, VLDownloadTable).contains("create_time"));
    EXPECT_TRUE(columns(commonPath, VLCloudTaskTable).contains("user_id"));
}

TEST_F(DatabaseSchemaTest, CommonVersion2GainsTheUserColumnOnly)
{
    auto statements = commonVersion1();
    // Together with the two tables below, this turns the version 1 statements into a version 2
    // file whose only gap is the user_id column.
    statements.append({ QStringLiteral("ALTER TABLE download ADD COLUMN create_time DOUBLE"), {} });
    statements.append(
        { QStringLiteral("CREATE TABLE cloudtask (taskpath TEXT PRIMARY KEY, taskdestinationpath TEXT, "
                         "operation INTEGER, expectedlength LONG, currentprogress LONG, status INTEGER, "
                         "create_time DOUBLE)"),
            {} });
    statements.append(
        { QStringLiteral("CREATE TABLE filestatus (filepath text primary key, systemtype integer)"), {} });
    makeFile(commonPath, 2, statements);
    ASSERT_TRUE(VLDatabaseUtils::databaseQueueWithName(VLCommonDatabase)->isOpen());
    EXPECT_EQ(version(commonPath), 3);
    EXPECT_TRUE(columns(commonPath, VLCloudTaskTable).contains("user_id"));
    // The file holds downloads, yet no states are made from them. That copy belongs to the step
    // from version 1, which a version 2 file does not take.
    EXPECT_EQ(value(commonPath, "SELECT count(*) FROM filestatus").toInt(), 0);
}

TEST_F(DatabaseSchemaTest, CacheVersion1LosesItsFeedbackRows)
{
    const QString cachePath = AppUtils::VLFilesPath() + "/" + VLCacheDatabase;
    makeFile(cachePath, 1,
        { { "CREATE TABLE feedback (text TEXT)", {} }, { "INSERT INTO feedback VALUES ('x')", {} } });
    ASSERT_TRUE(VLDatabaseUtils::databaseQueueWithName(VLCacheDatabase)->isOpen());
    EXPECT_EQ(version(cachePath), 2);
    // The feedback row is not carried over: the step to version 2 empties the table.
    EXPECT_EQ(value(cachePath, "SELECT count(*) FROM feedback").toInt(), 0);
}

// Derives from the home fixture directly, since these checks need the icon folders but no database
// file.
class QDItemInfoTest : public VLCoreTestHome { };

TEST_F(QDItemInfoTest, PrivateIconPathIsReRootedByItsFolder)
{
    // Both folders are asked for at run time, so the expected paths follow the test home instead
    // of a fixed location.
    const QString config = AppUtils::configurationIconFilePath();
    const QString appCenter = AppUtils::appCenterIconFilePath();
    // The folder above "icon" decides: "config" and "appcenter" lead to their current folders with
    // the file name kept, while "favicon" is unknown and gives nothing. A bare file name is
    // returned as it is. "icon/3.png" has no folder above "icon" to go by, so it gives nothing
    // either.
    const std::pair<QString, QString> cases[] = {
        { QString(), QString() },
        { "QuickAddress_AppCenter.png", "QuickAddress_AppCenter.png" },
        { "/earlier/home/Library/vorlane/config/icon/12.png", config + "/12.png" },
        { "/earlier/appcenter/icon/3.png", appCenter + "/3.png" },
        { "/earlier/favicon/icon/3.png", QString() },
        { "icon/3.png", QString() },
        { "", QString() },
    };
    for (const auto &[stored, expected] : cases) {
        // A new object for each case, so no path from the case before can carry over.
        QDItemInfo info;
        info.setItemInfoUrlIconUrlIconPath("t", "u", QString(), stored);
        // Qt treats a null and an empty string as equal, so this comparison does not tell which of
        // the two is returned.
        EXPECT_EQ(info.getPrivateIconPath(), expected) << stored.toStdString();
    }
}

} // namespace

namespace {

// Older files that do not fit an optional upgrade step: the step logs and the opening goes on,
// so the file still reaches the current version instead of being rolled back at every start.
TEST_F(DatabaseSchemaTest, QuickDialTableOfAnotherLayoutKeepsItsTilesAndTheFileIsUpdated)
{
    // A release that named the icon column otherwise.
    auto statements = tabletVersion1();
    // The new name goes into the CREATE and the INSERT statements alike, or the rows could not be
    // inserted. The history table has no "iconImage" and stays as it is.
    for (auto &statement : statements)
        statement.first.replace(QStringLiteral("iconImage"), QStringLiteral("icon"));
    makeFile(userPath, 1, statements);

    ASSERT_TRUE(openUser()->isOpen());
    EXPECT_EQ(version(userPath), 4);
    EXPECT_EQ(setUps, 1);
    EXPECT_EQ(value(userPath, "SELECT count(*) FROM quickdial").toInt(), 4); // kept, not lost
    // The slots are still made, but none has an address: the tiles could not be read from the
    // renamed column, and the four old rows stay where they were.
    EXPECT_EQ(value(userPath, "SELECT count(*) FROM quickdial_v2 WHERE url IS NULL").toInt(), 60);
    // From here on the checks show that the steps apart from the tile move were carried out in the
    // same opening.
    EXPECT_EQ(value(userPath, "SELECT count(*) FROM navigator").toInt(), 0);
    EXPECT_TRUE(columns(userPath, VLBookmarkTable).contains("reserved"));
    EXPECT_TRUE(tables(userPath).contains("received_file_paths"));
    EXPECT_EQ(value(userPath, "SELECT count(*) FROM sqlite_master WHERE name = 'parentIndex'").toInt(), 1);
    EXPECT_TRUE(iconFiles().isEmpty());
}

TEST_F(DatabaseSchemaTest, QuickDialMoveThatFailsAfterWritingIconsRemovesThem)
{
    // A version-1 file that already holds a slot table without "iconPath": the icons are written,
    // then filling the slots fails.
    auto statements = tabletVersion1();
    // The table has the tags, titles and addresses but none of the icon columns, so the failure
    // comes late, when the paths of icons already written are to be stored.
    statements.append({ QStringLiteral("CREATE TABLE quickdial_v2 (id INTEGER PRIMARY KEY, itemTag INTEGER, "
                                       "title TEXT, url TEXT)"),
        {} });
    makeFile(userPath, 1, statements);

    ASSERT_TRUE(openUser()->isOpen());
    EXPECT_EQ(version(userPath), 4);
    // The icon files were written before the failure and no tile refers to them, so they must be
    // deleted; otherwise they would stay in the folder unused.
    EXPECT_TRUE(iconFiles().isEmpty());
    EXPECT_EQ(value(userPath, "SELECT count(*) FROM quickdial").toInt(), 4);
    EXPECT_EQ(value(userPath, "SELECT count(*) FROM quickdial_v2").toInt(), 60);
    // Sixty rows exist but none has a title, so a partly filled set of slots is not left behind.
    // The four tiles are still in the old table.
    EXPECT_EQ(value(userPath, "SELECT count(*) FROM quickdial_v2 WHERE title IS NOT NULL").toInt(), 0);
    EXPECT_TRUE(columns(userPath, VLBookmarkTable).contains("reserved"));
}

TEST_F(DatabaseSchemaTest, OddCommonFilesStillReachTheCurrentVersion)
{
    // The first placeholder takes a whole column with its trailing comma, the second one with a
    // leading comma. Empty strings therefore still give a valid statement, one without dest_file
    // and create_time.
    const QString download = QStringLiteral(
        "CREATE TABLE download (id INTEGER PRIMARY KEY, request BLOB, url TEXT, mime_type TEXT, "
        "text_encoding TEXT, expected_length LONG, temp_file TEXT, %1 date TEXT, status INTEGER%2)");
    struct Case {
        const char *name;
        int version;
        QList<std::pair<QString, QVariantList>> statements;
    };
    const QList<Case> cases {
        // Downloads without a destination column: the file states cannot be copied.
        { "no destination column", 1,
            { { download.arg(QString(), QString()), {} },
                { "INSERT INTO download (url, temp_file) VALUES ('http://x/a', '/d/a.download')", {} } } },
        // "create_time" there already, from a release between the versions.
        { "creation time already there", 1,
            { { download.arg("dest_file TEXT,", ", create_time DOUBLE"), {} },
                { "INSERT INTO download (url, dest_file) VALUES ('http://x/a', '/d/a')", {} } } },
        // No transfer table at all.
        { "no transfer table", 2, { { download.arg("dest_file TEXT,", ", create_time DOUBLE"), {} } } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Every case uses the same path, so the open queue and the old file have to go before the
        // next file is made.
        VLSingleton::cleanup();
        QFile::remove(commonPath);
        makeFile(commonPath, c.version, c.statements);
        ASSERT_TRUE(VLDatabaseUtils::databaseQueueWithName(VLCommonDatabase)->isOpen());
        EXPECT_EQ(version(commonPath), 3);
        EXPECT_TRUE(columns(commonPath, VLDownloadTable).contains("create_time"));
        EXPECT_TRUE(columns(commonPath, VLCloudTaskTable).contains("user_id"));
        EXPECT_TRUE(tables(commonPath).contains(VLFileStatusTable));
        // Each list has one CREATE statement and otherwise single-row inserts, so its size less
        // one is the number of downloads that must survive: 1, 1 and 0.
        EXPECT_EQ(value(commonPath, "SELECT count(*) FROM download").toInt(), c.statements.size() - 1);
    }
}

} // namespace
