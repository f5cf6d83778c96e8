/*
 * Builds an older on-disk layout in the Documents folder of a test home, runs
 * VLMoveFiles::moveFilesFromDocToLib() and checks what reached the files folder, what stayed in
 * Documents and which paths stored in the databases were rewritten. The fixture resolves both
 * folders in SetUp, after choosing the project type, and the tests build their paths from those
 * two strings. An existing files folder stops the move, so a test that expects one has to start
 * without it. Database files must be closed before they are renamed or deleted.
 */
#include "core/Databases/VLDatabaseUtils.h"
#include "core/Library/Database/VLDatabase.h"
#include "core/Library/Database/VLDatabaseQueue.h"
#include "core/Library/Database/VLResultSet.h"
#include "core/Security/VLMoveFiles.h"
#include "core/Utils/AppUtils.h"
#include "core/Utils/VLProjectConfig.h"
#include "tests/support/VLCoreTestHome.h"
#include "tests/support/VLTestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

class MoveFilesTest : public VLCoreTestHome {
protected:
    void SetUp() override
    {
        VLCoreTestHome::SetUp();
        // Read before it is changed and captured by value, since the cleanup that restores it
        // outlives this local.
        const int projectType = VLProjectConfig::currentProjectType();
        addCleanup([projectType] { VLProjectConfig::setupProjectType(projectType); });
        VLProjectConfig::setupProjectType(1);
        // Taken once the project type is in place. The strings stay in use after the folders they
        // name have been deleted or put behind a link.
        files = AppUtils::VLFilesPath();
        documents = AppUtils::documentPath();
    }

    // A failed assertion leaves only this helper; the test that called it carries on and fails as
    // well.
    static void writeFile(const QString &path, const QByteArray &content)
    {
        ASSERT_TRUE(VLTestFiles::writeFile(path, content));
    }
    static QByteArray readFile(const QString &path) { return VLTestFiles::readFile(path); }
    bool exists(const QString &path) { return QFileInfo::exists(path); }

    // The databases of an older installation, made by the database layer in the files folder and
    // then moved into the Documents folder, where older releases kept them.
    void makeOldDatabases()
    {
        const QString oldDocuments = documents; // the paths the older release stored
        // The three rows are a path below Documents, a null and a path outside it. The move may
        // change the first one only.
        VLDatabaseUtils::databaseQueueWithName("user_default/vlbrowser.db")->inDatabase([&](VLDatabase *db) {
            for (const QVariant &iconPath :
                { QVariant(oldDocuments + "/config/icon/12.png"), QVariant(), QVariant("/elsewhere/7.png") })
                ASSERT_GT(db->insertIntoTableWithContentValues(
                              "quickdial_v2", { { "title", "t" }, { "iconPath", iconPath } }),
                    0);
        });
        // The second row mixes a temp path outside Documents with a destination inside it, so the
        // two columns have to be rewritten independently.
        VLDatabaseUtils::databaseQueueWithName("common.db")->inDatabase([&](VLDatabase *db) {
            ASSERT_GT(db->insertIntoTableWithContentValues("download",
                          { { "temp_file", oldDocuments + "/downloads/a.pdf.download" },
                              { "dest_file", oldDocuments + "/downloads/a.pdf" } }),
                0);
            ASSERT_GT(
                db->insertIntoTableWithContentValues("download",
                    { { "temp_file", "/tmp/b.part" }, { "dest_file", oldDocuments + "/downloads/b.txt" } }),
                0);
        });
        VLSingleton::cleanup(); // closes the files
        // Renaming the top-level entries takes user_default along with its contents.
        for (const QString &name : QDir(files).entryList(QDir::AllEntries | QDir::NoDotAndDotDot))
            ASSERT_TRUE(QDir().rename(files + "/" + name, documents + "/" + name)) << name.toStdString();
        // The emptied folder must go too, because its mere existence would keep
        // moveFilesFromDocToLib() from moving anything.
        ASSERT_TRUE(QDir(files).removeRecursively());
    }

    // Reads one column as strings. Null becomes "<null>" so that it can be told from an empty
    // string. If the query fails, the assertion leaves the lambda and the list comes back empty.
    QStringList column(const QString &database, const QString &table, const QString &name)
    {
        QStringList values;
        VLDatabaseUtils::databaseQueueWithName(database)->inDatabase([&](VLDatabase *db) {
            // Ordering by rowid returns the rows as they were inserted, which the expected lists
            // rely on.
            auto rows = db->queryFromTableColumnNamesWhereWhereArgsOrderbyGroupbyLimit(
                table, { name }, {}, {}, "rowid", {}, {});
            ASSERT_TRUE(rows);
            while (rows->next())
                values << (rows->columnIsNull(name) ? QStringLiteral("<null>") : rows->stringForColumn(name));
        });
        return values;
    }

    QString files;
    QString documents;
};

TEST_F(MoveFilesTest, OldInstallationEndsInTheCurrentLayout)
{
    makeOldDatabases();
    writeFile(documents + "/settings.plist", "settings");
    writeFile(documents + "/statistics.db", "old statistics");
    writeFile(documents + "/downloads/a.pdf", "pdf");
    writeFile(documents + "/downloads/a.pdf.download", "part");
    // This file must not keep the downloads folder alive: the folder is expected to be gone, while
    // the .DS_Store directly in Documents stays.
    writeFile(documents + "/downloads/.DS_Store", "junk");
    writeFile(documents + "/.DS_Store", "junk");

    VLMoveFiles::moveFilesFromDocToLib();

    EXPECT_EQ(readFile(files + "/settings.plist"), "settings");
    EXPECT_TRUE(exists(files + "/user_default/vlbrowser.db"));
    EXPECT_TRUE(exists(files + "/common.db"));
    EXPECT_FALSE(exists(files + "/statistics.db"));
    EXPECT_FALSE(exists(documents + "/statistics.db"));
    EXPECT_EQ(readFile(documents + "/a.pdf"), "pdf");
    EXPECT_EQ(readFile(documents + "/a.pdf.download"), "part");
    EXPECT_FALSE(exists(documents + "/downloads"));
    EXPECT_EQ(readFile(documents + "/.DS_Store"), "junk"); // neither moved nor deleted
    EXPECT_FALSE(exists(files + "/.DS_Store"));
    // Hidden entries are listed as well, so a leftover of any kind in Documents would show here.
    EXPECT_EQ(QDir(documents).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
        (QStringList { ".DS_Store", "a.pdf", "a.pdf.download" }));

    // The folder prefix is exchanged and the rest of the path kept. No 12.png was ever created, so
    // the rewrite does not depend on the picture being there.
    EXPECT_EQ(column("user_default/vlbrowser.db", "quickdial_v2", "iconPath"),
        (QStringList { files + "/config/icon/12.png", "<null>", "/elsewhere/7.png" }));
    // The downloads part drops out of the path, as it does for the files:
    // Documents/downloads/b.txt becomes Documents/b.txt, while /tmp/b.part stays as it is.
    EXPECT_EQ(column("common.db", "download", "temp_file"),
        (QStringList { documents + "/a.pdf.download", "/tmp/b.part" }));
    EXPECT_EQ(column("common.db", "download", "dest_file"),
        (QStringList { documents + "/a.pdf", documents + "/b.txt" }));
}

TEST_F(MoveFilesTest, FolderThatCannotMoveStaysWhole)
{
    // The library on another file system: a folder cannot be renamed across, a file is copied.
    QTemporaryDir elsewhere(QStringLiteral("/dev/shm/vl-move-XXXXXX"));
    struct stat homeStat, elsewhereStat;
    // Different st_dev values mean different file systems. The comparison comes last because both
    // structures are filled by the stat calls before it.
    if (!elsewhere.isValid() || stat(QFile::encodeName(homePath()).constData(), &homeStat) != 0
        || stat(QFile::encodeName(elsewhere.path()).constData(), &elsewhereStat) != 0
        || homeStat.st_dev == elsewhereStat.st_dev)
        GTEST_SKIP() << "needs a second file system at /dev/shm";
    const QString library = homePath() + "/Library";
    // With Library replaced by a link, what is written below that path lands on the other file
    // system, though the path itself stays the same.
    ASSERT_TRUE(QDir(library).removeRecursively());
    ASSERT_TRUE(QFile::link(elsewhere.path(), library));

    writeFile(documents + "/settings.plist", "settings");
    writeFile(documents + "/user_default/notes.txt", "notes");
    writeFile(documents + "/downloads/a.pdf", "pdf");

    VLMoveFiles::moveFilesFromDocToLib();

    EXPECT_EQ(readFile(files + "/settings.plist"), "settings");
    EXPECT_FALSE(exists(documents + "/settings.plist"));
    EXPECT_EQ(readFile(documents + "/user_default/notes.txt"), "notes"); // not moved, not deleted
    // No partial copy may appear either, or the folder's data would be split between two places.
    EXPECT_FALSE(exists(files + "/user_default"));
    EXPECT_EQ(readFile(documents + "/a.pdf"), "pdf");
    EXPECT_FALSE(exists(documents + "/downloads"));
}

TEST_F(MoveFilesTest, NothingMovesWhenTheFilesFolderExistsOrDocumentsIsEmpty)
{
    VLMoveFiles::moveFilesFromDocToLib(); // empty Documents: no files folder either
    EXPECT_FALSE(exists(files));

    writeFile(documents + "/statistics.db", "old statistics");
    writeFile(documents + "/settings.plist", "settings");
    // An empty folder is enough here. Even statistics.db, which a completed move deletes, is
    // expected to stay.
    ASSERT_TRUE(QDir().mkpath(files));
    VLMoveFiles::moveFilesFromDocToLib();
    EXPECT_TRUE(exists(documents + "/settings.plist"));
    EXPECT_TRUE(exists(documents + "/statistics.db"));
    EXPECT_FALSE(exists(files + "/settings.plist"));
}

TEST_F(MoveFilesTest, OnlyARealOlderLayoutIsMoved)
{
    // The length is given because the text contains a zero byte, where a plain C string would end:
    // 15 characters, the zero and "rest" make 20.
    const QByteArray sqlite("SQLite format 3\0rest", 20);
    struct Case {
        const char *path;
        QByteArray content;
        bool older;
    };
    // Some rows differ in one point only: common.db counts by its content, not its name, and a
    // notes.txt makes user_default an older folder but not user_7.
    const Case cases[] = {
        { "downloads/a.pdf", "pdf", true },
        { "config/quickdial.xml", "<quickdial/>", true },
        { "user_default/notes.txt", "notes", true },
        { "user_7/vlbrowser.db", sqlite, true },
        { "common.db", sqlite, true },
        // What a user may have downloaded into Documents after the files folder was deleted.
        { "settings.plist", "<plist/>", false },
        { "common.db", "not a database", false },
        { "user_7/notes.txt", "notes", false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        // Both folders are cleared because a move in the previous round creates the files folder,
        // which would block the next one.
        ASSERT_TRUE(QDir(documents).removeRecursively());
        ASSERT_TRUE(QDir(files).removeRecursively());
        ASSERT_TRUE(QDir().mkpath(documents));
        writeFile(documents + "/report.pdf", "a download");
        writeFile(documents + "/" + c.path, c.content);

        // Asked before the move, which takes away the very files this answer is based on.
        EXPECT_EQ(VLMoveFiles::hasOlderLayout(), c.older);
        VLMoveFiles::moveFilesFromDocToLib();
        EXPECT_EQ(exists(files), c.older);
        // A download of the current layout stays in Documents when nothing is older, and moves
        // with everything else otherwise, as older releases kept it there.
        EXPECT_EQ(exists(documents + "/report.pdf"), !c.older);
        // Lets go of the singletons, and with them open databases, before the next round deletes
        // the folders.
        VLSingleton::cleanup();
    }
}

} // namespace
