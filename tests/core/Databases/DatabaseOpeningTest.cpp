/*
 * Tests how a handler opens one database file: which creator steps run for the version stored in
 * it, inside or outside a transaction, and what the file holds afterwards. Each handler gets its
 * creator as a class name, so the classes are registered before anything is opened. The test
 * creators write their calls into one shared log, which a test compares with the expected order.
 * Version and tables are then read back through separate connections, so the checks see what
 * reached the file. A replacement SQLite file layer records rollback journals for the browser's
 * real creators.
 */
#include "core/Databases/CommonDatabaseCreator.h"
#include "core/Databases/UserDatabaseCreator.h"
#include "core/Databases/VLDBhandler.h"
#include "core/Databases/VLDatabaseCreator.h"
#include "core/Library/Database/VLDatabase.h"
#include "core/UIUEStatistics/UIStatisticsBatabaseCreator.h"
#include "platform/VLClassRegistry.h"
#include "platform/VLException.h"
#include "tests/core/Databases/DatabaseFixtures.h"
#include "tests/support/VLTestFiles.h"
#include "tests/support/VLTestHome.h"

#include <gtest/gtest.h>

#include <QFile>

#include <sqlcipher/sqlite3.h>

using namespace DatabaseFixtures;

namespace {

// Shared by the creators and the tests, because a creator is chosen by name and the test never
// holds the instance. It outlives each handler, so it must be cleared before each scenario.
QStringList &creatorLog()
{
    static QStringList log;
    return log;
}

// Returns a suffix for a log entry, with its own leading space. An entry outside a transaction
// stays bare, so "setUp" and "setUp in transaction" compare as different.
QString transactionState(VLDatabase *db)
{
    return db->inTransaction() ? QStringLiteral(" in transaction") : QString();
}

// Logs each call; creates table "items", an update adds table "added".
class RecordingCreator : public VLDatabaseCreator {
    Q_OBJECT
public:
    Q_INVOKABLE RecordingCreator() = default;
    void createDatabaseDatabaseHandler(const QString &name, VLDatabase *db) override
    {
        creatorLog().append(QStringLiteral("create %1").arg(name) + transactionState(db));
        // Without IF NOT EXISTS, a second creation on the same file raises instead of passing
        // unnoticed.
        db->executeUpdateOrRaise(QStringLiteral("CREATE TABLE items (id INTEGER)"));
    }
    void updateDatabaseFromVersionToVersionDatabaseHandler(
        const QString &, quint32 from, quint32 to, VLDatabase *db) override
    {
        creatorLog().append(QStringLiteral("update %1->%2").arg(from).arg(to) + transactionState(db));
        db->executeUpdateOrRaise(QStringLiteral("CREATE TABLE added (id INTEGER)"));
    }
    void setUpDatabase(VLDatabase *db) override
    {
        creatorLog().append(QStringLiteral("setUp") + transactionState(db));
    }
};

// Changes the schema, then fails.
class ThrowingCreator : public VLDatabaseCreator {
    Q_OBJECT
public:
    Q_INVOKABLE ThrowingCreator() = default;
    void createDatabaseDatabaseHandler(const QString &, VLDatabase *db) override { fail(db); }
    void updateDatabaseFromVersionToVersionDatabaseHandler(
        const QString &, quint32, quint32, VLDatabase *db) override
    {
        fail(db);
    }
    void setUpDatabase(VLDatabase *) override { creatorLog().append(QStringLiteral("setUp")); }

private:
    static void fail(VLDatabase *db)
    {
        // Logged before any statement, so the entry remains when the exception leaves the
        // function. The log is plain memory and no rollback touches it.
        creatorLog().append(QStringLiteral("fail"));
        // This one takes effect, which gives the rollback something to undo. If it survived,
        // "partial" would show up in the table list.
        db->executeUpdate(QStringLiteral("CREATE TABLE partial (id INTEGER)"));
        db->executeUpdateOrRaise(QStringLiteral("CREATE TABLE partial (id INTEGER)")); // already exists
    }
};

// No set-up of its own.
class PlainCreator : public VLDatabaseCreator {
    Q_OBJECT
public:
    Q_INVOKABLE PlainCreator() = default;
    void createDatabaseDatabaseHandler(const QString &, VLDatabase *db) override
    {
        creatorLog().append(QStringLiteral("create"));
        db->executeUpdateOrRaise(QStringLiteral("CREATE TABLE items (id INTEGER)"));
    }
    void updateDatabaseFromVersionToVersionDatabaseHandler(
        const QString &, quint32, quint32, VLDatabase *) override
    { }
};

// While it lives, every connection opened goes through SQLite's own file layer under a name of
// its own, which notes each rollback journal opened.
class JournalWatch {
public:
    // Copies the default file layer and swaps only its name and open call, so everything else
    // still runs SQLite's own functions. The copy is registered as the default, which makes
    // connections that name no layer use it. Only one watch may live at a time: a second would
    // find the shim as the default and its open would call itself.
    JournalWatch()
    {
        s_real = sqlite3_vfs_find(nullptr);
        s_shim = *s_real;
        s_shim.zName = "journal-watch";
        s_shim.xOpen = &open;
        s_journals.clear();
        sqlite3_vfs_register(&s_shim, 1);
    }
    ~JournalWatch()
    {
        // Connections opened through the shim must be closed by now. Unregistering the default
        // leaves SQLite's choice of a new one undefined, hence the explicit registration of the
        // real layer.
        sqlite3_vfs_unregister(&s_shim);
        sqlite3_vfs_register(s_real, 1);
    }
    const QStringList &journals() const { return s_journals; }

private:
    static int open(sqlite3_vfs *, const char *name, sqlite3_file *file, int flags, int *outFlags)
    {
        // SQLite passes this flag for the main database's rollback journal; a write-ahead log
        // comes with a different flag and is not noted.
        if (flags & SQLITE_OPEN_MAIN_JOURNAL)
            s_journals.append(QString::fromUtf8(name));
        // The real layer is passed as the first argument, as its open function expects its own
        // structure.
        return s_real->xOpen(s_real, name, file, flags, outFlags);
    }

    // Static because SQLite calls a plain function and keeps a pointer to the registered
    // structure.
    static inline sqlite3_vfs *s_real = nullptr;
    static inline sqlite3_vfs s_shim {};
    static inline QStringList s_journals;
};

class DatabaseOpeningTest : public VLTestHome {
protected:
    void SetUp() override
    {
        VLTestHome::SetUp();
        VLClassRegistry::registerClass<RecordingCreator>();
        VLClassRegistry::registerClass<ThrowingCreator>();
        VLClassRegistry::registerClass<PlainCreator>();
        creatorLog().clear();
        path = homePath() + QStringLiteral("/x.db");
    }

    // The handler ends with this call, so the returned pointer has to keep the connection usable
    // on its own. The opened flag is read after the request, since it reports that request's
    // outcome.
    std::shared_ptr<VLDatabase> openWith(const QString &creator, quint32 declared, bool *opened = nullptr)
    {
        VLDBhandler handler(DatabaseInfo { QStringLiteral("x.db"), path, declared, creator });
        auto db = handler.database();
        if (opened)
            *opened = handler.opened();
        return db;
    }

    QString path;
};

TEST_F(DatabaseOpeningTest, SchemaWorkByStoredVersion)
{
    const QStringList none;
    struct Case {
        const char *what;
        // Any value from 0 up makes a file holding the table "old" with that version.
        int stored; // -1: no file yet
        const char *creator;
        quint32 declared;
        bool opens;
        QStringList log;
        // Read after the opening; 0 is also what a file without a stored version gives.
        int version;
        QStringList tables;
    };
    // Second row, traced: the file has version 1 and table "old", and 3 is declared. The update
    // logs "update 1->3 in transaction" and adds "added", then the set-up logs without the suffix.
    // The file ends at version 3 with "added" and "old" in name order, and without "items", since
    // the creation step was not called.
    const Case cases[] = {
        { "new file: created in the transaction, then set up outside it", -1, "RecordingCreator", 3, true,
            { "create x.db in transaction", "setUp" }, 3, { "items" } },
        { "older file: updated, then set up", 1, "RecordingCreator", 3, true,
            { "update 1->3 in transaction", "setUp" }, 3, { "added", "old" } },
        { "file at the declared version: only set up", 3, "RecordingCreator", 3, true, { "setUp" }, 3,
            { "old" } },
        { "file of a newer release: left at its version", 9, "RecordingCreator", 3, true, { "setUp" }, 9,
            { "old" } },
        { "not in the catalogue: never stamped down to 0", 5, "", 0, true, none, 5, { "old" } },
        { "creator without a set-up", -1, "PlainCreator", 2, true, { "create" }, 2, { "items" } },
        { "creator class unknown: nothing written, not opened", -1, "NoSuchCreator", 2, false, none, 0,
            none },
        { "throwing creator on a new file: rolled back, not opened", -1, "ThrowingCreator", 2, false,
            { "fail" }, 0, none },
        { "throwing creator on an update: rolled back, no set-up, not opened", 1, "ThrowingCreator", 2, false,
            { "fail" }, 1, { "old" } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(path);
        creatorLog().clear();
        if (c.stored >= 0)
            makeFile(path, c.stored, { { QStringLiteral("CREATE TABLE old (id INTEGER)"), {} } });
        // Starts as the opposite of the expected value, so a flag that is never written fails the
        // check.
        bool opened = !c.opens;
        auto db = openWith(QString::fromLatin1(c.creator), c.declared, &opened);
        EXPECT_EQ(opened, c.opens);
        ASSERT_EQ(db != nullptr, c.opens);
        if (db) {
            EXPECT_TRUE(db->isOpen());
            EXPECT_FALSE(db->inTransaction());
        }
        // Lets go of the connection before the fixtures open the same file themselves.
        db.reset();
        EXPECT_EQ(creatorLog(), c.log);
        EXPECT_EQ(version(path), c.version);
        EXPECT_EQ(tables(path), c.tables);
    }
}

TEST_F(DatabaseOpeningTest, FailedSchemaStepFailsTheOpeningAndIsTriedAgainOnTheNextRequest)
{
    makeFile(path, 1, { { QStringLiteral("CREATE TABLE old (id INTEGER)"), {} } });
    VLDBhandler handler(DatabaseInfo { QStringLiteral("x.db"), path, 2, QStringLiteral("ThrowingCreator") });
    EXPECT_EQ(handler.database(), nullptr);
    EXPECT_FALSE(handler.opened());
    EXPECT_EQ(handler.database(), nullptr);
    // Two entries from one handler: the first failure is not remembered, and the second request
    // runs the schema step again.
    EXPECT_EQ(creatorLog(), QStringList({ "fail", "fail" }));
    EXPECT_EQ(version(path), 1);
    EXPECT_EQ(tables(path), QStringList({ "old" }));
}

TEST_F(DatabaseOpeningTest, OpenedFileIsPrivateToTheUser)
{
    // A new file, and one an older release left readable to every local user.
    ASSERT_TRUE(openWith(QStringLiteral("RecordingCreator"), 3));
    EXPECT_EQ(VLTestFiles::unixMode(path), 0600);
    // Puts the file back to a mode others can read. The next opening finds version 3 already
    // stored, so the mode must be corrected without any creation or update.
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0644), 0);
    ASSERT_TRUE(openWith(QStringLiteral("RecordingCreator"), 3));
    EXPECT_EQ(VLTestFiles::unixMode(path), 0600);
}

// The browser's own files are written from threads that must not wait for the disk: each is in a
// write-ahead log from its first page on, so that even making it new syncs no rollback journal
// (seconds on a busy disk), and a commit syncs nothing.
TEST_F(DatabaseOpeningTest, TheBrowsersFilesAreInTheirLogFromTheFirstPage)
{
    VLClassRegistry::registerClass<UserDatabaseCreator>();
    VLClassRegistry::registerClass<CommonDatabaseCreator>();
    VLClassRegistry::registerClass<UIStatisticsBatabaseCreator>();
    const struct {
        const char *name;
        const char *creator;
    } cases[] = {
        { "vlbrowser.db", "UserDatabaseCreator" },
        { "common.db", "CommonDatabaseCreator" },
        { "statistics.db", "UIStatisticsBatabaseCreator" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = homePath() + QLatin1Char('/') + QLatin1String(c.name);
        // Made before the handler, so that it is the default layer when the file is opened, and
        // destroyed after the inner block has closed the connection.
        JournalWatch watch;
        {
            VLDBhandler handler(DatabaseInfo { QLatin1String(c.name), file, 3, QLatin1String(c.creator) });
            std::shared_ptr<VLDatabase> db = handler.database();
            ASSERT_TRUE(db);
            // An ordinary write after the opening, so the journal check covers later commits as
            // well as the creation.
            ASSERT_TRUE(db->executeUpdate(QStringLiteral("CREATE TABLE later (id INTEGER)")));
            auto mode = db->executeQuery(QStringLiteral("PRAGMA journal_mode"));
            ASSERT_TRUE(mode && mode->next());
            EXPECT_EQ(mode->stringForColumnIndex(0), QStringLiteral("wal"));
            // Releases the statement, since an unfinished one can keep SQLite from closing the
            // connection.
            mode.reset();
            auto synchronous = db->executeQuery(QStringLiteral("PRAGMA synchronous"));
            ASSERT_TRUE(synchronous && synchronous->next());
            // With a write-ahead log, NORMAL leaves syncing to the checkpoints; FULL, which is 2,
            // would sync the log at each commit.
            EXPECT_EQ(synchronous->intForColumnIndex(0), 1) << "NORMAL";
            synchronous.reset();
            db->close();
        }
        // Checked after the close, so a journal opened while closing would count too.
        EXPECT_EQ(watch.journals(), QStringList());
        EXPECT_EQ(version(file), 3);
    }
}

TEST_F(DatabaseOpeningTest, FileThatIsNoDatabaseIsNotOpened)
{
    // These bytes lack the header that SQLite expects at the start of a file. The empty log below
    // shows that no creator step ran on it.
    ASSERT_TRUE(VLTestFiles::writeFile(path, QByteArray(4096, 'x')));
    EXPECT_EQ(openWith(QStringLiteral("RecordingCreator"), 3), nullptr);
    EXPECT_TRUE(creatorLog().isEmpty());

    // SQLite can create a missing file but not the folder above it.
    path = homePath() + QStringLiteral("/missing-folder/x.db");
    EXPECT_EQ(openWith(QStringLiteral("RecordingCreator"), 3), nullptr);
}

} // namespace

#include "DatabaseOpeningTest.moc"
