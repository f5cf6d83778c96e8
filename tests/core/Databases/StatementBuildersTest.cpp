/*
 * Checks the SQL statement builders of VLDatabase by running them on a small table and reading the
 * rows back. One family takes a WHERE text with arguments and reports a row id or a row count, or
 * VLDatabaseBuilderFailed; the older one takes maps of equality conditions and mostly reports true
 * or false. The cases concentrate on the edges: blank conditions, empty maps, names that are no
 * identifiers and unique clashes. One helper is compared as plain text instead.
 */
#include "core/Databases/VLDatabaseUtils.h"
#include "core/Library/Database/VLDatabase.h"
#include "core/Library/Database/VLResultSet.h"

#include <gtest/gtest.h>

namespace {

// Builders over an in-memory connection: table t(id, a, b) with a unique "a".
class StatementBuildersTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so the tests may rely on an open
    // connection and an empty table.
    void SetUp() override
    {
        ASSERT_TRUE(db.open());
        // An INTEGER PRIMARY KEY is SQLite's row id, so inserts into the empty table give 1, 2 and
        // so on; the tests count on these numbers.
        ASSERT_TRUE(db.executeUpdate(
            QStringLiteral("CREATE TABLE t (id INTEGER PRIMARY KEY, a TEXT UNIQUE, b INTEGER)")));
    }

    // Returns the first column of each row as text. A failed query gives an empty list too, so an
    // expected empty result does not prove that the statement ran.
    QStringList column(const QString &sql, const QVariantList &args = {})
    {
        QStringList values;
        auto rs = db.executeQuery(sql, args);
        while (rs && rs->next())
            values.append(rs->stringForColumnIndex(0));
        return values;
    }

    // GoogleTest builds a new fixture for each test, so each one gets its own connection and no
    // rows carry over.
    VLDatabase db { QString() };
};

TEST_F(StatementBuildersTest, InsertBindsEachValueToItsColumnAndReturnsTheRowId)
{
    // "b" is named before "a", the reverse of the table's order. Reading back "x/7" shows that
    // values follow their column names, not their position.
    const qint64 id = db.insertIntoTableWithContentValues(
        QStringLiteral("t"), { { QStringLiteral("b"), 7 }, { QStringLiteral("a"), QStringLiteral("x") } });
    EXPECT_EQ(id, 1);
    EXPECT_EQ(column(QStringLiteral("SELECT a || '/' || b FROM t")), QStringList { QStringLiteral("x/7") });
    // 4 is the highest policy accepted; the next test shows 5 being refused.
    EXPECT_EQ(db.insertIntoTableWithContentValuesConflictPolicy(
                  QStringLiteral("t"), { { QStringLiteral("a"), QStringLiteral("y") } }, 4),
        2);
}

// A count of 0 is a legitimate result for an update or delete that matches nothing, so failures
// need a value of their own.
TEST_F(StatementBuildersTest, FailuresReturnTheMarkerNotZero)
{
    const QVariantMap x { { QStringLiteral("a"), QStringLiteral("x") } };
    ASSERT_EQ(db.insertIntoTableWithContentValues(QStringLiteral("t"), x), 1);
    ASSERT_EQ(db.insertIntoTableWithContentValues(
                  QStringLiteral("t"), { { QStringLiteral("a"), QStringLiteral("y") } }),
        2);
    struct Case {
        const char *what;
        qint64 result;
    };
    // All the calls run here, in order, while the array is filled; the loop below only compares
    // results. The update with policy -1 has a blank WHERE, so if it were let through it would
    // reach both rows.
    const Case cases[] = {
        { "duplicate insert", db.insertIntoTableWithContentValues(QStringLiteral("t"), x) },
        { "missing table", db.insertIntoTableWithContentValues(QStringLiteral("nope"), x) },
        { "conflict policy out of range",
            db.insertIntoTableWithContentValuesConflictPolicy(QStringLiteral("t"), x, 5) },
        { "negative policy",
            db.updateTableContentValuesWhereWhereArgsConflictPolicy(
                QStringLiteral("t"), x, QString(), {}, -1) },
        { "column name that is no identifier",
            db.insertIntoTableWithContentValues(
                QStringLiteral("t"), { { QStringLiteral("a) VALUES (1); --"), 1 } }) },
        { "update into a unique clash",
            db.updateTableContentValuesWhereWhereArgs(
                QStringLiteral("t"), x, QStringLiteral("id = ?"), { 2 }) },
        { "delete with a bad WHERE",
            db.deleteFromTableWhereWhereArgs(QStringLiteral("t"), QStringLiteral("nope = ?"), { 1 }) },
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.result, VLDatabaseBuilderFailed) << c.what;
    EXPECT_TRUE(db.hadError());
    // Neither a refused nor a failed statement may leave a trace: the two rows from the setup are
    // still there, unchanged.
    EXPECT_EQ(column(QStringLiteral("SELECT a FROM t ORDER BY id")),
        QStringList({ QStringLiteral("x"), QStringLiteral("y") }));
}

// A WHERE of nothing but whitespace counts as no condition, so it reaches the whole table. Callers
// must not pass one by accident.
TEST_F(StatementBuildersTest, BlankWhereUpdatesAndDeletesEveryRow)
{
    for (const char *a : { "x", "y", "z" })
        db.insertIntoTableWithContentValues(
            QStringLiteral("t"), { { QStringLiteral("a"), QString::fromLatin1(a) } });
    EXPECT_EQ(db.updateTableContentValuesWhereWhereArgs(
                  QStringLiteral("t"), { { QStringLiteral("b"), 5 } }, QStringLiteral(" \n\t "), {}),
        3);
    EXPECT_EQ(db.updateTableContentValuesWhereWhereArgs(QStringLiteral("t"), { { QStringLiteral("b"), 6 } },
                  QStringLiteral("a = ?"), { QStringLiteral("y") }),
        1);
    // The blank update set all three rows to 5, then the conditional one changed only "y" to 6.
    EXPECT_EQ(column(QStringLiteral("SELECT b FROM t ORDER BY id")),
        QStringList({ QStringLiteral("5"), QStringLiteral("6"), QStringLiteral("5") }));
    // Removes the one row holding 6, which is why the blank delete after it reports 2 and not 3.
    EXPECT_EQ(db.deleteFromTableWhereWhereArgs(QStringLiteral("t"), QStringLiteral("b = ?"), { 6 }), 1);
    EXPECT_EQ(db.deleteFromTableWhereWhereArgs(QStringLiteral("t"), QStringLiteral("  "), {}), 2);
}

TEST_F(StatementBuildersTest, QueryPutsGroupByBeforeOrderByAndSelectsAllWithoutColumns)
{
    // Two rows share b = 1 and one has b = 2, so grouping by b gives the counts 2 and 1.
    for (auto [a, b] : { std::pair { "p", 1 }, { "q", 1 }, { "r", 2 } })
        db.insertIntoTableWithContentValues(QStringLiteral("t"),
            { { QStringLiteral("a"), QString::fromLatin1(a) }, { QStringLiteral("b"), b } });
    // The ordering is passed before the grouping, but SQL wants GROUP BY first; the builder has to
    // swap them. Sorting by n descending with a limit of 1 then leaves the group b = 1.
    auto grouped = db.queryFromTableColumnNamesWhereWhereArgsOrderbyGroupbyLimit(QStringLiteral("t"),
        { QStringLiteral("b"), QStringLiteral("count(*) AS n") }, QStringLiteral("id > ?"), { 0 },
        QStringLiteral("n DESC"), QStringLiteral("b"), QStringLiteral("1"));
    ASSERT_TRUE(grouped);
    ASSERT_TRUE(grouped->next());
    EXPECT_EQ(grouped->intForColumn(QStringLiteral("b")), 1);
    // The alias was written as "n": column lookup by name ignores case.
    EXPECT_EQ(grouped->intForColumn(QStringLiteral("N")), 2);
    // The group b = 2 exists but is cut off by the limit.
    EXPECT_FALSE(grouped->next());

    auto all = db.queryFromTableColumnNamesWhereWhereArgsOrderbyGroupbyLimit(
        QStringLiteral("t"), {}, QString(), {}, QString(), QString(), QString());
    ASSERT_TRUE(all);
    EXPECT_EQ(
        all->columnNames(), QStringList({ QStringLiteral("id"), QStringLiteral("a"), QStringLiteral("b") }));
}

// Conditions are maps here, each entry meaning "column equals value". An empty map is refused for
// an insert but matches every row for a delete.
TEST_F(StatementBuildersTest, OlderFamilyUsesEqualityConditions)
{
    const QString t = QStringLiteral("t");
    EXPECT_TRUE(db.executeInsertIntoTableWithParameterDictionay(
        t, { { QStringLiteral("a"), QStringLiteral("x") }, { QStringLiteral("b"), 1 } }));
    // "insert or replace": the same unique value replaces the row.
    EXPECT_TRUE(db.executeInsertIntoTableWithParameterDictionay(
        t, { { QStringLiteral("a"), QStringLiteral("x") }, { QStringLiteral("b"), 2 } }));
    // The apostrophe would end a quoted literal early if the value were pasted into the statement
    // as it is.
    EXPECT_TRUE(db.executeInsertIntoTableWithParameterDictionay(
        t, { { QStringLiteral("a"), QStringLiteral("it's") }, { QStringLiteral("b"), 2 } }));
    EXPECT_FALSE(db.executeInsertIntoTableWithParameterDictionay(t, {}));

    // The condition map comes before the new values; swapping the two would still compile.
    EXPECT_TRUE(db.executeUpdateTableWithConditionToValues(
        t, { { QStringLiteral("a"), QStringLiteral("it's") } }, { { QStringLiteral("b"), 3 } }));
    auto rs = db.executeQueryColumnsWithParametersDictionaryFromTable(
        { QStringLiteral("a") }, { { QStringLiteral("b"), 3 } }, t);
    ASSERT_TRUE(rs && rs->next());
    EXPECT_EQ(rs->stringForColumnIndex(0), QStringLiteral("it's"));
    // Lets go of the open SELECT before the deletes run on the same connection.
    rs.reset();

    // Takes "x", whose b became 2 through the replacing insert; "it's" was moved to 3 above and
    // stays.
    EXPECT_TRUE(db.executeDeleteTableWithCondition(t, { { QStringLiteral("b"), 2 } }));
    EXPECT_EQ(column(QStringLiteral("SELECT a FROM t")), QStringList { QStringLiteral("it's") });
    EXPECT_TRUE(db.executeDeleteTableWithCondition(t, {}));
    EXPECT_TRUE(column(QStringLiteral("SELECT a FROM t")).isEmpty());
    // The table name goes into the text and cannot be bound, so one that is no plain identifier is
    // refused before it can add a second statement.
    EXPECT_FALSE(db.executeDeleteTableWithCondition(QStringLiteral("t; DROP TABLE t"), {}));
}

// Compared character by character, including the two spaces after INSERT. There is one placeholder
// per column, in the order given.
TEST_F(StatementBuildersTest, InsertTextHelper)
{
    EXPECT_EQ(VLDatabaseUtils::insertSQLWithTableWithColumnNames(
                  QStringLiteral("t"), { QStringLiteral("a"), QStringLiteral("b") }),
        QStringLiteral("INSERT  INTO t (a,b) VALUES (?,?)"));
}

} // namespace
