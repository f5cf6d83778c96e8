/*
 * Runs a VLDatabaseQueue over a SQLite file in the test home and checks what a caller can rely on.
 * Work reaches the connection in two ways: as a block given to inDatabase or inTransaction, or
 * through one-shot query helpers that return a single value or a copied row set. The tests cover
 * how a transaction ends, what a refused call returns, and which default stands in for a missing
 * row or a failed statement. They also check that copied rows stay readable after the result set,
 * the row set and the connection are gone.
 */
#include "core/Library/Database/VLDatabase.h"
#include "core/Library/Database/VLDatabaseQueue.h"
#include "core/Library/Database/VLDatabaseRowSet.h"
#include "core/Library/Database/VLResultSet.h"
#include "tests/support/VLTestHome.h"

#include <gtest/gtest.h>

#include <QDateTime>

#include <stdexcept>

namespace {

class DatabaseQueueTest : public VLTestHome {
protected:
    void SetUp() override
    {
        // The base set-up comes first because the next line already asks for homePath().
        VLTestHome::SetUp();
        auto db = std::make_shared<VLDatabase>(homePath() + QStringLiteral("/queue.db"));
        // A fatal assertion here leaves SetUp before queue is assigned. GoogleTest then skips the
        // test body, so no test goes on to dereference a null queue.
        ASSERT_TRUE(db->open());
        ASSERT_TRUE(db->executeUpdate(QStringLiteral("CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT)")));
        queue = VLDatabaseQueue::databaseQueueWithDatabase(db);
    }

    // Goes through the queue itself, so it must be called outside that queue's blocks. Inside one
    // it would be refused and return 0, which looks like an empty table.
    int rows() { return queue->intForQuery(QStringLiteral("SELECT count(*) FROM t")); }

    std::shared_ptr<VLDatabaseQueue> queue;
};

TEST_F(DatabaseQueueTest, TransactionCommitsOrRollsBackAndLeavesTheConnectionUsable)
{
    EXPECT_TRUE(queue->inTransaction([](VLDatabase *db, bool *) {
        db->executeUpdate(QStringLiteral("INSERT INTO t (name) VALUES (?)"), { QStringLiteral("kept") });
    }));
    EXPECT_EQ(rows(), 1);

    // The block asks for the rollback through its flag, and the result turns false even though the
    // insert ran. The count stays at 1.
    EXPECT_FALSE(queue->inTransaction([](VLDatabase *db, bool *rollback) {
        db->executeUpdate(QStringLiteral("INSERT INTO t (name) VALUES ('flagged')"));
        *rollback = true;
    }));
    EXPECT_EQ(rows(), 1);

    // The exception has to reach the caller with its type intact, and the row inserted before the
    // throw must be gone. The count is 1 again, not 2.
    EXPECT_THROW(queue->inTransaction([](VLDatabase *db, bool *) {
        db->executeUpdate(QStringLiteral("INSERT INTO t (name) VALUES ('thrown')"));
        throw std::runtime_error("block failed");
    }),
        std::runtime_error);
    EXPECT_EQ(rows(), 1);

    // The connection is outside any transaction: the next transaction begins and commits.
    EXPECT_TRUE(queue->inTransaction([](VLDatabase *db, bool *) {
        EXPECT_TRUE(db->executeUpdate(QStringLiteral("INSERT INTO t (name) VALUES ('after')")));
    }));
    // "kept" and "after" make 2; had the flagged and thrown rows stayed, this would be 4.
    EXPECT_EQ(rows(), 2);
}

TEST_F(DatabaseQueueTest, AskingTheSameQueueFromItsOwnBlockIsRefusedNotADeadlock)
{
    auto memory = std::make_shared<VLDatabase>(QString());
    ASSERT_TRUE(memory->open());
    auto other = VLDatabaseQueue::databaseQueueWithDatabase(memory);
    // Starting values differ from the expected results, so a call that never assigned them would
    // show: true must become false, -1 must become 0 for the refused query and 7 for the other
    // queue.
    bool innerRan = false;
    bool innerResult = true;
    int innerCount = -1;
    int otherCount = -1;
    EXPECT_TRUE(queue->inDatabase([&](VLDatabase *) {
        innerResult = queue->inTransaction([&](VLDatabase *, bool *) { innerRan = true; });
        innerCount = queue->intForQuery(QStringLiteral("SELECT 5"));
        otherCount = other->intForQuery(QStringLiteral("SELECT 7")); // another queue is fine
    }));
    EXPECT_FALSE(innerRan);
    EXPECT_FALSE(innerResult);
    // A refused query returns the same 0 as a query without a row, so the number alone does not
    // tell a caller that the queue said no.
    EXPECT_EQ(innerCount, 0);
    EXPECT_EQ(otherCount, 7);
    EXPECT_EQ(queue->intForQuery(QStringLiteral("SELECT 5")), 5); // and the queue still works
}

TEST_F(DatabaseQueueTest, AQueueWithoutAConnectionRunsNoBlock)
{
    // A null connection still yields a queue object, which is why the calls below can go through
    // the pointer without a check.
    auto empty = VLDatabaseQueue::databaseQueueWithDatabase(nullptr);
    bool ran = false;
    EXPECT_FALSE(empty->inDatabase([&](VLDatabase *) { ran = true; }));
    EXPECT_FALSE(empty->inTransaction([&](VLDatabase *, bool *) { ran = true; }));
    EXPECT_FALSE(ran);
    EXPECT_EQ(empty->rowSetForQuery(QStringLiteral("SELECT 1")), nullptr);

    // A closed queue must behave like one that never had a connection. The flag is still false
    // from the first half, so it serves both.
    queue->close();
    EXPECT_FALSE(queue->inDatabase([&](VLDatabase *) { ran = true; }));
    EXPECT_FALSE(ran);
}

TEST_F(DatabaseQueueTest, ScalarQueriesConvertTheFirstColumnAndDefaultWithoutARow)
{
    // A whole number of seconds leaves no fraction to be rounded in the REAL column, so the date
    // can be compared for equality below.
    const QDateTime when = QDateTime::fromSecsSinceEpoch(1700000000);
    queue->inDatabase([&](VLDatabase *db) {
        db->executeUpdate(QStringLiteral("CREATE TABLE v (i INTEGER, r REAL, s TEXT, b BLOB, d REAL)"));
        // The integer is 1099511627776, too large for 32 bits, so a narrowing read would show. The
        // blob starts with a zero byte and therefore needs its explicit length of 2. A failed
        // ASSERT_TRUE here leaves just the lambda; the queries after the block still run.
        ASSERT_TRUE(db->executeUpdate(QStringLiteral("INSERT INTO v VALUES (?, ?, ?, ?, ?)"),
            { qint64(1) << 40, 2.5, QStringLiteral("tëxt"), QByteArray("\0\1", 2), when }));
    });
    EXPECT_EQ(queue->longForQuery(QStringLiteral("SELECT i FROM v")), qint64(1) << 40);
    EXPECT_DOUBLE_EQ(queue->doubleForQuery(QStringLiteral("SELECT r FROM v")), 2.5);
    EXPECT_EQ(queue->stringForQuery(QStringLiteral("SELECT s FROM v WHERE i = ?"), { qint64(1) << 40 }),
        QStringLiteral("tëxt"));
    EXPECT_EQ(queue->dataForQuery(QStringLiteral("SELECT b FROM v")), QByteArray("\0\1", 2));
    EXPECT_EQ(queue->dateForQuery(QStringLiteral("SELECT d FROM v")), when);
    EXPECT_TRUE(queue->boolForQuery(QStringLiteral("SELECT count(*) FROM v")));

    // "WHERE 0" matches nothing, so the statement is valid but has no row. Numbers then default to
    // 0 and text to a null string; the unknown table further down gives the same 0.
    EXPECT_EQ(queue->intForQuery(QStringLiteral("SELECT i FROM v WHERE 0")), 0);
    EXPECT_TRUE(queue->stringForQuery(QStringLiteral("SELECT s FROM v WHERE 0")).isNull());
    EXPECT_EQ(queue->intForQuery(QStringLiteral("SELECT nothing FROM nowhere")), 0);
    // A wrong number of arguments fails the statement rather than binding NULL.
    EXPECT_EQ(queue->intForQuery(QStringLiteral("SELECT count(*) FROM v WHERE i = ?")), 0);
}

TEST_F(DatabaseQueueTest, RowSetsOutliveTheirBlock)
{
    queue->inDatabase([](VLDatabase *db) {
        db->executeUpdate(QStringLiteral("INSERT INTO t (name) VALUES ('a'), (NULL)"));
    });
    std::shared_ptr<VLDatabaseRowSet> rows;
    queue->inDatabase([&](VLDatabase *db) {
        // The alias is upper case on purpose: the set is expected to report "id", and the lookups
        // below use "Id", "NAME" and "id" to show that case does not matter.
        auto rs = db->executeQuery(QStringLiteral("SELECT id AS ID, name FROM t ORDER BY id"));
        // The copy has to be made inside the block, while rs still holds the result set whose raw
        // pointer is passed.
        rows = VLDatabaseRowSet::rowSetFromResultSet(rs.get());
    });
    queue->close(); // the connection is gone; the copied rows are not
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->count(), 2u);
    EXPECT_EQ(rows->columnNames(), QStringList({ QStringLiteral("id"), QStringLiteral("name") }));
    const VLDatabaseRow first = rows->rowAtIndex(0);
    const VLDatabaseRow second = rows->rowAtIndex(1);
    // Dropping the set leaves just the two row objects, which must keep their values and column
    // names by themselves.
    rows.reset();
    EXPECT_EQ(first.intForColumn(QStringLiteral("Id")), 1);
    EXPECT_EQ(first.stringForColumn(QStringLiteral("NAME")), QStringLiteral("a"));
    EXPECT_EQ(first.stringForColumn(QStringLiteral("id")), QStringLiteral("1")); // a number's text
    // One NULL read three ways: 0 as an integer, a null string as text, an invalid variant as an
    // object.
    EXPECT_EQ(second.intForColumn(QStringLiteral("name")), 0);
    EXPECT_TRUE(second.stringForColumn(QStringLiteral("name")).isNull());
    EXPECT_FALSE(second.objectForColumnIndex(1).isValid());
}

TEST_F(DatabaseQueueTest, RowSetOfAnEmptyResultStillKnowsItsColumns)
{
    // An empty result is a set with no rows, whereas a failed statement is a null pointer, so
    // callers can tell the two apart.
    auto rows = queue->rowSetForQuery(QStringLiteral("SELECT name, id FROM t WHERE id > ?"), { 100 });
    ASSERT_TRUE(rows);
    EXPECT_EQ(rows->count(), 0u);
    EXPECT_EQ(rows->columnIndexForName(QStringLiteral("ID")), 1);
    // An unknown name gives the largest signed 32-bit value, not -1. A test for a negative index
    // would miss it.
    EXPECT_EQ(rows->columnIndexForName(QStringLiteral("missing")), 0x7FFFFFFF);
    EXPECT_EQ(queue->rowSetForQuery(QStringLiteral("SELECT * FROM missing")), nullptr);
    EXPECT_EQ(VLDatabaseRowSet::rowSetFromResultSet(nullptr), nullptr);
}

} // namespace
