/*
 * Runs the bookmark store's functions against an in-memory database and reads the table back to
 * see what they did. Rows are planted with plain SQL, so a test can set up states such as a
 * missing position or title, and the function under test then works on the same connection.
 * Several tests open a transaction themselves, because inserts and deletes must also work inside a
 * caller's transaction without ending it. Titles, counts and single columns are compared
 * afterwards.
 */
#include "core/Bookmark/BookmarkDBUtils.h"
#include "core/Library/Database/VLDatabase.h"
#include "core/Library/Database/VLResultSet.h"
#include "platform/VLException.h"
#include "tests/core/Bookmark/BookmarkTestDatabase.h"

#include <gtest/gtest.h>

#include <QStringList>

namespace {

class BookmarkStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        db = makeUserTestDatabase();
        // A fatal failure here makes the framework skip the test body, so the tests can use the
        // connection without checking it again.
        ASSERT_TRUE(db->isOpen());
    }

    // A row as a sync download leaves it (explicit id, no position) or with a position.
    void row(qint64 id, qint64 parent, const QString &title, int type, const QVariant &position = QVariant())
    {
        ASSERT_TRUE(db->executeUpdate(
            QStringLiteral(
                "insert into bookmarks (_id, parent, title, type, position, url) values (?, ?, ?, ?, ?, ?)"),
            { id, parent, title, type, position,
                type == 1 ? QVariant() : QVariant(QStringLiteral("http://") + title) }));
    }

    QStringList titlesIn(qint32 folder)
    {
        QStringList titles;
        for (const Bookmark &b : BookmarkDBUtils::selectBookmarksInDBDb(folder, db.get()))
            titles << b.title;
        return titles;
    }

    int rowCount()
    {
        // A failed query gives -1, which can't be mistaken for an empty table's 0.
        auto rows = db->executeQuery(QStringLiteral("select count(*) from bookmarks"));
        return rows && rows->next() ? rows->intForColumnIndex(0) : -1;
    }

    QVariant column(qint64 id, const char *name)
    {
        // A column name can't be a bound parameter, so it is placed into the text; the callers
        // pass literals. A row that isn't there yields the text "missing", not null, so a null
        // check can't pass on an absent row.
        auto rows = db->executeQuery(
            QStringLiteral("select %1 from bookmarks where _id = ?").arg(QLatin1String(name)), { id });
        return rows && rows->next() ? rows->objectForColumnIndex(0) : QVariant(QStringLiteral("missing"));
    }

    // Returns the new row's id, or VLDatabaseBuilderFailed when the store refuses the insert.
    qint64 insert(const QString &title, const QString &url, int type, qint32 parent, qint32 position)
    {
        Bookmark b(title, url);
        b.type = type;
        return BookmarkDBUtils::insertBookmarkInDBParentPositionDb(b, parent, position, db.get());
    }

    std::unique_ptr<VLDatabase> db;
};

// Listing order and the insert's sibling shift, for positioned and unpositioned (downloaded) rows.
TEST_F(BookmarkStoreTest, InsertShiftsPositionedSiblingsAndListsUnpositionedFirst)
{
    struct Case {
        const char *name;
        QList<std::pair<QString, QVariant>> existing; // title, position (null: none)
        qint32 position;
        QStringList listing;
    };
    // Inserting at 0 among a=0, b=1 moves them to 1 and 2; inserting at 1 moves b alone. Rows
    // without a position stay without one and list first, so in "mixed" p moves from 0 to 1, new
    // takes 0, and d still leads.
    const QList<Case> cases {
        { "positioned", { { "a", 0 }, { "b", 1 } }, 0, { "new", "a", "b" } },
        { "middle", { { "a", 0 }, { "b", 1 } }, 1, { "a", "new", "b" } },
        { "downloaded", { { "d1", QVariant() }, { "d2", QVariant() } }, 0, { "d1", "d2", "new" } },
        { "mixed", { { "p", 0 }, { "d", QVariant() } }, 0, { "d", "new", "p" } },
        { "empty", {}, 0, { "new" } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case reuses folder id 100 and row ids from 1, so the previous case's rows have to
        // go first.
        ASSERT_TRUE(BookmarkDBUtils::clearAll(db.get()));
        row(100, 0, QStringLiteral("F"), 1);
        qint64 id = 1;
        for (const auto &[title, position] : c.existing)
            row(id++, 100, title, 0, position);
        const qint64 added = insert(QStringLiteral("new"), QStringLiteral("http://n/"), 0, 100, c.position);
        ASSERT_NE(added, VLDatabaseBuilderFailed);
        EXPECT_EQ(titlesIn(100), c.listing);
        EXPECT_EQ(column(added, "position").toInt(), c.position);
        if (c.name == QLatin1String("positioned")) {
            EXPECT_EQ(column(1, "position").toInt(), 1);
            EXPECT_EQ(column(2, "position").toInt(), 2);
        }
        if (c.name == QLatin1String("downloaded")) {
            EXPECT_TRUE(column(1, "position").isNull());
        }
    }
}

TEST_F(BookmarkStoreTest, InsertStoresVisitsOnlyForLinks)
{
    const qint64 folder = insert(QStringLiteral("F"), QString(), 1, 0, 0);
    const qint64 link = insert(QStringLiteral("L"), QStringLiteral("http://l/"), 0, qint32(folder), 0);
    EXPECT_TRUE(column(folder, "url").isNull());
    EXPECT_TRUE(column(folder, "visits").isNull());
    EXPECT_EQ(column(link, "visits").toInt(), 1);
    EXPECT_EQ(column(link, "parent").toLongLong(), folder);
}

// A failing insert leaves the siblings where they were: the shift is taken back with it, both
// outside and inside a caller's transaction.
TEST_F(BookmarkStoreTest, FailedInsertTakesItsShiftBack)
{
    // The second pass wraps the insert in a caller's transaction, where the store can't simply
    // roll everything back.
    for (bool inTransaction : { false, true }) {
        SCOPED_TRACE(inTransaction);
        ASSERT_TRUE(BookmarkDBUtils::clearAll(db.get()));
        row(1, 0, QStringLiteral("a"), 0, 0);
        // In SQLite, raise(abort) undoes the failing statement alone and keeps earlier ones, so a
        // shift already made stays unless the store takes it back itself.
        ASSERT_TRUE(
            db->executeUpdate(QStringLiteral("create temp trigger refuse before insert on bookmarks when "
                                             "new.title = 'bad' begin select raise(abort, 'refused'); end")));
        if (inTransaction) {
            ASSERT_TRUE(db->beginTransaction());
        }
        EXPECT_EQ(
            insert(QStringLiteral("bad"), QStringLiteral("http://b/"), 0, 0, 0), VLDatabaseBuilderFailed);
        EXPECT_EQ(column(1, "position").toInt(), 0);
        if (inTransaction) {
            // The failed insert must leave the caller's transaction open, or the commit below
            // would have nothing to commit.
            EXPECT_TRUE(db->inTransaction());
            ASSERT_TRUE(db->commit());
        }
        // Read again after the commit, because a shift left pending in the transaction would
        // become permanent there.
        EXPECT_EQ(column(1, "position").toInt(), 0);
        // The next pass creates a trigger with the same name, which would fail if this one still
        // existed.
        ASSERT_TRUE(db->executeUpdate(QStringLiteral("drop trigger refuse")));
    }
}

TEST_F(BookmarkStoreTest, DeleteRemovesExactlyTheSubtree)
{
    // 1 F { 2 link, 3 G { 4 link, 5 link } }, 6 other, 7 H { 8 link }
    row(1, 0, QStringLiteral("F"), 1);
    row(2, 1, QStringLiteral("l2"), 0);
    row(3, 1, QStringLiteral("G"), 1);
    row(4, 3, QStringLiteral("l4"), 0);
    row(5, 3, QStringLiteral("l5"), 0);
    row(6, 0, QStringLiteral("other"), 0);
    row(7, 0, QStringLiteral("H"), 1);
    row(8, 7, QStringLiteral("l8"), 0);
    // Takes rows 1 to 5, both nested levels, and leaves 6, 7 and 8.
    ASSERT_TRUE(BookmarkDBUtils::deleteBookmarkInDBDb(1, db.get()));
    EXPECT_EQ(rowCount(), 3);
    ASSERT_TRUE(BookmarkDBUtils::deleteBookmarkInDBDb(8, db.get()));
    EXPECT_EQ(titlesIn(0), (QStringList { "other", "H" }));
    EXPECT_TRUE(titlesIn(7).isEmpty());

    // Several rows at once, inside a caller's transaction that then rolls back: nothing is lost.
    ASSERT_TRUE(db->beginTransaction());
    // Both optionals are dereferenced unchecked; rows 6 and 7 are known to be left from the steps
    // above. The rows are read before the delete starts.
    ASSERT_TRUE(BookmarkDBUtils::deleteBookmarksInDBDb(
        { *BookmarkDBUtils::bookmarkWithIDDb(6, db.get()), *BookmarkDBUtils::bookmarkWithIDDb(7, db.get()) },
        db.get()));
    EXPECT_EQ(rowCount(), 0);
    ASSERT_TRUE(db->rollback());
    EXPECT_EQ(rowCount(), 2);
}

TEST_F(BookmarkStoreTest, DeletesATreeTenThousandFoldersDeep)
{
    constexpr int depth = 10000;
    // One transaction around the inserts avoids ten thousand separate commits.
    ASSERT_TRUE(db->beginTransaction());
    for (int id = 1; id <= depth; ++id)
        row(id, id - 1, QStringLiteral("f"), 1);
    row(depth + 1, depth, QStringLiteral("leaf"), 0);
    // A row outside the chain, to show that the delete stops at the subtree.
    row(depth + 2, 0, QStringLiteral("kept"), 0);
    ASSERT_TRUE(db->commit());
    ASSERT_TRUE(BookmarkDBUtils::deleteBookmarkInDBDb(1, db.get()));
    EXPECT_EQ(rowCount(), 1);
    EXPECT_EQ(titlesIn(0), QStringList { "kept" });
}

TEST_F(BookmarkStoreTest, MoveRefusesTargetsThatWouldCutRowsOffTheTree)
{
    // 1 A { 2 B { 3 C } }, 4 D, 5 link
    row(1, 0, QStringLiteral("A"), 1);
    row(2, 1, QStringLiteral("B"), 1);
    row(3, 2, QStringLiteral("C"), 1);
    row(4, 0, QStringLiteral("D"), 1);
    row(5, 0, QStringLiteral("link"), 0, 7);
    // The cases run in order on one tree and build on each other: A goes under D, then back to the
    // root, then C moves from B to A, and the link ends up in C. Reordering them changes what is
    // tested.
    struct Case {
        const char *name;
        qint32 id, target;
        bool allowed;
    } const cases[] = {
        { "onto itself", 1, 1, false },
        { "into its child", 1, 2, false },
        { "into its grandchild", 1, 3, false },
        { "into a link", 4, 5, false },
        { "into a missing row", 4, 99, false },
        { "into a sibling", 1, 4, true },
        { "back to the root", 1, 0, true },
        { "a child up a level", 3, 1, true },
        { "a link into a folder", 5, 3, true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Read before the move, so a refused case can be checked against the parent that earlier
        // cases left.
        const qint64 parentBefore = column(c.id, "parent").toLongLong();
        EXPECT_EQ(BookmarkDBUtils::moveItemfromToDb(c.id, c.target, db.get()), c.allowed);
        EXPECT_EQ(column(c.id, "parent").toLongLong(), c.allowed ? c.target : parentBefore);
    }
    // The move changed the link's parent and kept its position.
    EXPECT_EQ(column(5, "position").toInt(), 7);
}

TEST_F(BookmarkStoreTest, UpdateAndMoveAreOneStep)
{
    row(1, 0, QStringLiteral("A"), 1);
    row(2, 1, QStringLiteral("B"), 1);
    row(3, 0, QStringLiteral("link"), 0);
    // A refused move keeps the old title too.
    EXPECT_FALSE(BookmarkDBUtils::updateBookmarkNewTitleNewURLMoveToDb(
        1, QStringLiteral("A2"), QString(), 2, db.get()));
    EXPECT_EQ(column(1, "title").toString(), QStringLiteral("A"));
    EXPECT_TRUE(BookmarkDBUtils::updateBookmarkNewTitleNewURLMoveToDb(
        3, QStringLiteral(" x "), QStringLiteral("http://x/"), 2, db.get()));
    EXPECT_EQ(column(3, "title").toString(), QStringLiteral(" x "));
    EXPECT_EQ(column(3, "url").toString(), QStringLiteral("http://x/"));
    EXPECT_EQ(column(3, "parent").toInt(), 2);
    // A null address leaves the address alone.
    EXPECT_EQ(
        BookmarkDBUtils::updateBookmarkNewTitleNewURLDb(3, QStringLiteral("y"), QString(), db.get()), 1);
    EXPECT_EQ(column(3, "url").toString(), QStringLiteral("http://x/"));
}

TEST_F(BookmarkStoreTest, ReadersAndExistenceTests)
{
    row(1, 0, QStringLiteral("F"), 1);
    // SQL doubles a single quote inside a literal, so the stored title is it's and the url ends in
    // b='2'.
    ASSERT_TRUE(
        db->executeUpdate(QStringLiteral("insert into bookmarks (_id, parent, title, type, url) values "
                                         "(2, 1, 'it''s', 0, 'http://q/?a=\"1\"&b=''2''')")));
    // A folder with no title, for the parent-name check below.
    ASSERT_TRUE(
        db->executeUpdate(QStringLiteral("insert into bookmarks (_id, parent, type) values (3, 0, 1)")));
    const QString quoted = QStringLiteral("http://q/?a=\"1\"&b='2'");
    // An address that is already stored can't be added again. The match is on the whole address,
    // so the shorter one in the next line is still free.
    EXPECT_FALSE(BookmarkDBUtils::canAddURLDb(quoted, db.get()));
    EXPECT_TRUE(BookmarkDBUtils::canAddURLDb(QStringLiteral("http://q/?a=\"1\""), db.get()));
    // The text has to be compared as a plain value. Read as SQL, its "or 1=1" would match stored
    // rows and the answer would turn false.
    EXPECT_TRUE(BookmarkDBUtils::canAddURLDb(QStringLiteral("' or 1=1 --"), db.get()));
    EXPECT_FALSE(BookmarkDBUtils::canAddURLInFolderDb(quoted, 1, db.get()));
    EXPECT_TRUE(BookmarkDBUtils::canAddURLInFolderDb(quoted, 0, db.get()));
    // Folder names clash within one parent: F exists at the root, so it is refused there and
    // accepted inside folder 1.
    EXPECT_FALSE(BookmarkDBUtils::canAddFolderInFolderDb(QStringLiteral("F"), 0, db.get()));
    EXPECT_TRUE(BookmarkDBUtils::canAddFolderInFolderDb(QStringLiteral("F"), 1, db.get()));

    // Id 0 has no row and row 3 has no title; both give "/".
    EXPECT_EQ(BookmarkDBUtils::getParentNameDb(0, db.get()), QStringLiteral("/"));
    EXPECT_EQ(BookmarkDBUtils::getParentNameDb(3, db.get()), QStringLiteral("/"));
    EXPECT_EQ(BookmarkDBUtils::getParentNameDb(1, db.get()), QStringLiteral("F"));
    EXPECT_EQ(BookmarkDBUtils::numberOfItemsInFolderDb(1, db.get()), 1);
    EXPECT_EQ(BookmarkDBUtils::selectAllFolders(db.get()).size(), 2);
    EXPECT_EQ(BookmarkDBUtils::selectAllFavItems(db.get()).size(), 1);
    EXPECT_FALSE(BookmarkDBUtils::bookmarkWithIDDb(42, db.get()).has_value());

    // Comes last because the table is gone afterwards. A failing query must throw, not pass for an
    // empty result.
    ASSERT_TRUE(db->executeUpdate(QStringLiteral("drop table bookmarks")));
    EXPECT_THROW(BookmarkDBUtils::selectAllFolders(db.get()), VLException);
    EXPECT_THROW(BookmarkDBUtils::getParentNameDb(1, db.get()), VLException);
}

} // namespace
