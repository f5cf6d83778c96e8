/*
 * Checks that a connection reports changed rows to the observers registered on it by name. A
 * recording observer turns each call into a short text, and the tests run SQL on two small
 * in-memory tables and compare those texts with the expected list. They also cover the life of a
 * registration: a second one under the same name replaces the first, a null one removes it, and
 * closing the connection ends it.
 */
#include "core/Library/Database/VLDatabase.h"
#include "core/Library/Database/VLDatabaseRowObserver.h"
#include "core/Library/Database/VLResultSet.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

class RecordingRowObserver : public VLDatabaseRowObserver {
public:
    void rowChanged(const char *database, const char *table, qint64 rowId) override
    {
        // Row 4 of table a in the main database becomes "main.a:4". The formatted string owns its
        // text, so it stays valid after the callback's C strings are gone.
        seen << QStringLiteral("%1.%2:%3").arg(QLatin1String(database), QLatin1String(table)).arg(rowId);
    }
    QStringList seen;
};

// Observers of an in-memory connection with tables a(id, v) and b(id, v), three rows each.
class DatabaseRowObserverTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(db.open());
        for (const char *table : { "a", "b" }) {
            ASSERT_TRUE(db.executeUpdate(QStringLiteral("CREATE TABLE %1 (id INTEGER PRIMARY KEY, v TEXT)")
                                             .arg(QLatin1String(table))));
            // The rows take the ids 1 to 3, which is why the next insert into either table is
            // expected as row 4.
            ASSERT_TRUE(db.executeUpdate(
                QStringLiteral("INSERT INTO %1 (v) VALUES ('x'), ('y'), ('z')").arg(QLatin1String(table))));
        }
    }
    // Returns -1 when the query fails or has no row, so a missing table is not mistaken for an
    // empty one.
    int count(const char *table)
    {
        auto result = db.executeQuery(QStringLiteral("SELECT count(*) FROM %1").arg(QLatin1String(table)));
        return result && result->next() ? result->intForColumnIndex(0) : -1;
    }

    VLDatabase db { QString() };
};

TEST_F(DatabaseRowObserverTest, EveryChangedRowIsReportedToEveryObserver)
{
    auto first = std::make_shared<RecordingRowObserver>();
    auto second = std::make_shared<RecordingRowObserver>();
    ASSERT_TRUE(db.setRowObserver(QStringLiteral("first"), first));
    ASSERT_TRUE(db.setRowObserver(QStringLiteral("second"), second));
    EXPECT_EQ(db.rowObserver(QStringLiteral("first")), first);

    // The cases run in this order on the same tables and build on each other. After the third,
    // table a holds the rows 2, 3 and 4.
    const struct {
        const char *sql;
        QStringList seen;
    } cases[] = {
        { "INSERT INTO a (v) VALUES ('w')", { "main.a:4" } },
        { "UPDATE a SET v = 'q' WHERE id = 2", { "main.a:2" } },
        { "DELETE FROM a WHERE id = 1", { "main.a:1" } },
        // SQLite would empty the table at once and report nothing.
        { "DELETE FROM b", { "main.b:1", "main.b:2", "main.b:3" } },
    };
    for (const auto &c : cases) {
        // Both lists are emptied so that each statement is compared with its own reports alone.
        first->seen.clear();
        second->seen.clear();
        ASSERT_TRUE(db.executeUpdate(QString::fromLatin1(c.sql))) << c.sql;
        EXPECT_EQ(first->seen, c.seen) << c.sql;
        EXPECT_EQ(second->seen, c.seen) << c.sql;
    }
    EXPECT_EQ(count("b"), 0);
    // An empty condition deletes the whole table, and the result is the number of rows removed: 2,
    // 3 and 4 were left, so 3.
    EXPECT_EQ(db.deleteFromTableWhereWhereArgs(QStringLiteral("a"), QString(), {}), 3);

    // Dropping a table still drops it: SQLite's own tables are left alone.
    ASSERT_TRUE(db.executeUpdate(QStringLiteral("DROP TABLE b")));
    EXPECT_FALSE(db.tableExists(QStringLiteral("b")));
}

TEST_F(DatabaseRowObserverTest, NamesReplaceRemoveAndCloseEndObservers)
{
    auto first = std::make_shared<RecordingRowObserver>();
    auto replacement = std::make_shared<RecordingRowObserver>();
    ASSERT_TRUE(db.setRowObserver(QStringLiteral("one"), first));
    // Registering under a name already in use succeeds and takes over from the earlier observer.
    // Only the replacement sees the insert that follows.
    ASSERT_TRUE(db.setRowObserver(QStringLiteral("one"), replacement));
    ASSERT_TRUE(db.executeUpdate(QStringLiteral("INSERT INTO a (v) VALUES ('w')")));
    EXPECT_TRUE(first->seen.isEmpty());
    EXPECT_EQ(replacement->seen, QStringList { "main.a:4" });

    ASSERT_TRUE(db.setRowObserver(QStringLiteral("one"), nullptr));
    EXPECT_EQ(db.rowObserver(QStringLiteral("one")), nullptr);
    ASSERT_TRUE(db.executeUpdate(QStringLiteral("INSERT INTO a (v) VALUES ('v')")));
    // The second insert did add a row, but the observer had been removed by then, so its list
    // still holds just the first report.
    EXPECT_EQ(replacement->seen.size(), 1);

    ASSERT_TRUE(db.setRowObserver(QStringLiteral("one"), first));
    ASSERT_TRUE(db.close());
    EXPECT_EQ(db.rowObserver(QStringLiteral("one")), nullptr);
    // A closed connection refuses a registration instead of keeping it for a later opening.
    EXPECT_FALSE(db.setRowObserver(QStringLiteral("one"), first));
    // The test's own pointer must be the last one: neither the registration ended by close() nor
    // the refused one may leave a reference behind.
    EXPECT_EQ(first.use_count(), 1);
}

} // namespace
