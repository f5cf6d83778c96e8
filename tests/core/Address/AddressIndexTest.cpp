/*
 * Checks the in-memory address index by putting the same question to it and to a LIKE statement on
 * the current user's database. An Ask holds the question; both answers are turned into text, one
 * line per row, and compared, so contents and order are checked together. The first test varies
 * rows and patterns, the second changes the tables step by step, and the third stores a row that
 * the index has to decline. Both sides are asked within one inDatabase call, so they see the same
 * state of the tables.
 */
#include "core/Address/VLAddressIndex.h"
#include "core/Address/VLUrlProvider.h"
#include "core/Bookmark/Bookmark.h"
#include "core/Bookmark/BookmarkDBUtils.h"
#include "core/Databases/VLDatabaseUtils.h"
#include "core/History/VLBrowsingHistory.h"
#include "core/Library/Database/VLDatabase.h"
#include "core/Library/Database/VLDatabaseQueue.h"
#include "core/Library/Database/VLResultSet.h"
#include "core/Sync/Utils/SynUtils.h"
#include "tests/support/VLCoreTestHome.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <functional>

namespace {

// The index against the statement it stands in for, on the current user's database: every answer
// it gives must be the statement's, row for row and in the same order.
class AddressIndexTest : public VLCoreTestHome {
protected:
    using Table = VLAddressIndex::Table;
    // One question for both sides. Patterns are joined with OR, and a row must also reach
    // minimumVisits when that is set. In SQLite a negative limit means no limit, while 0 gives no
    // rows.
    struct Ask {
        Table table;
        QStringList patterns;
        std::optional<qint64> minimumVisits;
        int limit;
    };

    void SetUp() override
    {
        VLCoreTestHome::SetUp();
        queue = VLDatabaseUtils::currentUserDatabaseQueue();
        ASSERT_TRUE(queue && queue->isOpen());
    }

    static QString tableName(Table table) { return table == Table::Bookmarks ? "bookmarks" : "history"; }

    static QString describeAsk(const Ask &ask)
    {
        return QStringLiteral("%1 [%2] min %3 limit %4")
            .arg(tableName(ask.table), ask.patterns.join(QStringLiteral(", ")))
            .arg(ask.minimumVisits ? QString::number(*ask.minimumVisits) : QStringLiteral("-"))
            .arg(ask.limit);
    }

    // A null title is written as "<null>" so that it differs from an empty one. An address needs
    // no such mark: LIKE on NULL is not true, so a row without an address is never selected.
    static QString describeRow(const QString &url, const QString &title, qint64 visits)
    {
        return url + QLatin1Char('|') + (title.isNull() ? QStringLiteral("<null>") : title) + QLatin1Char('|')
            + QString::number(visits);
    }

    static QString statementAnswer(VLDatabase *db, const Ask &ask)
    {
        QStringList likes;
        QVariantList arguments;
        // The visits value goes in first because its placeholder stands before those of the
        // patterns. Two patterns and a floor give "visits >= ? AND (url LIKE ? OR url LIKE ?)".
        if (ask.minimumVisits)
            arguments << *ask.minimumVisits;
        for (const QString &pattern : ask.patterns) {
            likes << QStringLiteral("url LIKE ?");
            arguments << pattern;
        }
        // The brackets keep the floor in force for each pattern, as AND binds tighter than OR. The
        // order names visits alone, so rows with equal visits come in whatever order SQLite reads
        // them, and the index has to reproduce that as well.
        const QString sql
            = QStringLiteral("SELECT url, title, visits FROM %1 WHERE %2(%3) ORDER BY visits DESC LIMIT %4")
                  .arg(tableName(ask.table),
                      ask.minimumVisits ? QStringLiteral("visits >= ? AND ") : QString(),
                      likes.join(QStringLiteral(" OR ")), QString::number(ask.limit));
        QStringList rows;
        auto result = db->executeQuery(sql, arguments);
        while (result && result->next())
            rows << describeRow(result->stringForColumnIndex(0), result->stringForColumnIndex(1),
                result->longLongIntForColumnIndex(2));
        return rows.join(QLatin1Char('\n'));
    }

    // No value means the index declined, either because there is none for this database or because
    // it cannot answer this question. That differs from an empty string, which is the answer that
    // no row matches.
    static std::optional<QString> indexAnswer(VLDatabase *db, const Ask &ask)
    {
        const auto index = VLAddressIndex::forDatabase(db);
        if (!index)
            return std::nullopt;
        const auto matches = index->query(ask.table, ask.patterns, ask.minimumVisits, ask.limit);
        if (!matches)
            return std::nullopt;
        QStringList rows;
        for (const VLAddressIndex::Match &match : *matches)
            rows << describeRow(match.url, match.title, match.visits);
        return rows.join(QLatin1Char('\n'));
    }

    void expectSameAnswers(const QList<Ask> &asks, const QString &when)
    {
        queue->inDatabase([&](VLDatabase *db) {
            for (const Ask &ask : asks) {
                const std::optional<QString> fromIndex = indexAnswer(db, ask);
                // A refusal counts as a failure here, since otherwise an index that declined
                // everything would pass. The assertion leaves the lambda, so the remaining
                // questions of this round are skipped.
                ASSERT_TRUE(fromIndex) << qPrintable(when) << ": declined " << qPrintable(describeAsk(ask));
                EXPECT_EQ(*fromIndex, statementAnswer(db, ask))
                    << qPrintable(when) << ": " << qPrintable(describeAsk(ask));
            }
        });
    }

    struct Row {
        Table table;
        QVariant url;
        QVariant title;
        QVariant visits;
    };
    // In one transaction: the user's database syncs every commit, which takes a second or more
    // while other programs write to the same disk, and hundreds of them would outlast the test's
    // time. The index learns of the rows as changes all the same.
    void insert(const QList<Row> &rows)
    {
        ASSERT_TRUE(queue->inTransaction([&](VLDatabase *db, bool *) {
            for (const Row &row : rows)
                ASSERT_TRUE(
                    db->executeUpdate(QStringLiteral("INSERT INTO %1 (url, title, visits) VALUES (?, ?, ?)")
                                          .arg(tableName(row.table)),
                        { row.url, row.title, row.visits }));
        }));
    }
    void insert(Table table, const QVariant &url, const QVariant &title, const QVariant &visits)
    {
        insert({ { table, url, title, visits } });
    }

    std::shared_ptr<VLDatabaseQueue> queue;
};

// Case, "_" and "%" in patterns and addresses, UTF-8 addresses, NULLs, a NUL inside an address,
// ties in the visit counts and the limit: fixed rows and patterns, then random ones.
TEST_F(AddressIndexTest, AnswersWhatTheStatementAnswers)
{
    // The NUL is added as a character of its own, which puts "hidden" behind it in the stored
    // address. The patterns "%nul.com/%" and "%hidden%" ask about the text on either side.
    const QString nul = QStringLiteral("http://nul.com/") + QChar(0) + QStringLiteral("hidden");
    const struct {
        QVariant url;
        QVariant title;
        QVariant visits;
    } rows[] = {
        { "http://www.Example.com/Path", "Ex", 10 },
        { "https://mail.example.org/", "Mail", 10 },
        { "http://a_b.com/x%20y", "Under", 3 },
        { QString::fromUtf8("http://例子.cn/路径"), "Han", 7 },
        { QString::fromUtf8("http://café.fr/"), "Cafe", 7 },
        { QVariant(), "No address", 50 },
        { nul, "Nul", 4 },
        { "", "Empty", 2 },
        { "http://null-title.com/", QVariant(), 6 },
        { "http://null-visits.com/", "NV", QVariant() },
        { "HTTP://UPPER.NET/", "Upper", 1 },
        { "http://www.example.com/Path", "Ex", 10 },
    };
    // Both tables get the same rows, so a difference between the two in the answers comes from the
    // index and not from the data.
    QList<Row> both;
    for (const auto &row : rows)
        both << Row { Table::Bookmarks, row.url, row.title, row.visits }
             << Row { Table::History, row.url, row.title, row.visits };
    insert(both);
    // Nothing is escaped, so "%" and "_" are wildcards even where the address holds them
    // literally: in "%x%20y%" the middle "%" stands for any text, including the "%" of "x%20y".
    const char *const patterns[] = { "%.ex%", "%://ex%", "%ex%", "%%", "%", "%.%", "%_b%", "%a_b%", "%x%20y%",
        "%20%", "%.c_m%", "%.%c%", "%hidden%", "%nul.com/%", "%UPPER%", "http%", "%/", "_ttp%", "%e_%_%",
        "%://%", "%%%", "%.caf__%", "%.caf_.%", "%/_%", "", "_", "%._%" };
    QList<Ask> asks;
    for (const Table table : { Table::Bookmarks, Table::History }) {
        for (const char *pattern : patterns) {
            // Three rows share 10 visits, so for "%" the limit of 2 cuts through a tie and a wrong
            // order among equals shows. The question with a floor of 5 drops the rows with fewer
            // visits as well as the row whose visits are NULL.
            for (const int limit : { 20, 2, 0, -1 }) {
                asks << Ask { table, { pattern }, std::nullopt, limit }
                     << Ask { table, { pattern, "%.com%" }, 5, limit };
            }
        }
    }
    expectSameAnswers(asks, QStringLiteral("fixed rows"));

    // A pattern beyond ASCII is left to the statement.
    queue->inDatabase([&](VLDatabase *db) {
        EXPECT_FALSE(indexAnswer(db, { Table::Bookmarks, { QString::fromUtf8("%/路%") }, std::nullopt, 20 }));
    });

    // The seed is fixed, so each run makes the same rows and patterns and a failure can be
    // repeated.
    QRandomGenerator random(1214);
    // The letters beyond ASCII take two and three bytes in UTF-8, while "_" stands for one
    // character. Matching byte by byte would give other answers for these rows.
    const QString alphabet = QString::fromUtf8("abcAB.:/%_-0é中");
    auto randomText = [&](int longest) {
        // bounded() leaves out its upper end, so the + 1 allows lengths from 0 up to and including
        // longest.
        QString text;
        for (int i = random.bounded(longest + 1); i > 0; --i)
            text += alphabet.at(random.bounded(alphabet.size()));
        return text;
    };
    QList<Row> randomRows;
    for (int i = 0; i < 300; ++i) {
        const Table table = i % 2 ? Table::Bookmarks : Table::History;
        // bounded(20) is 0 about once in twenty, and that row gets no address. Visits are treated
        // alike and otherwise run from 0 to 7, so 300 rows give many ties.
        const QVariant url = random.bounded(20) ? QVariant(randomText(12)) : QVariant();
        const QVariant title = randomText(3);
        randomRows << Row { table, url, title,
            random.bounded(20) ? QVariant(random.bounded(8)) : QVariant() };
    }
    insert(randomRows);
    const QString ascii = QStringLiteral("abcAB.:/%_-0");
    asks.clear();
    for (int i = 0; i < 300; ++i) {
        QString pattern;
        for (int n = random.bounded(6); n > 0; --n)
            pattern += ascii.at(random.bounded(ascii.size()));
        // The remainders mix the kinds of question: i = 15 asks the bookmarks for a pattern
        // wrapped in "%" with no floor and no limit, and i = 20 asks the history for an unwrapped
        // one with a floor of 5 and no limit.
        if (i % 3 == 0)
            pattern = QLatin1Char('%') + pattern + QLatin1Char('%');
        asks << Ask { i % 2 ? Table::Bookmarks : Table::History, { pattern },
            i % 4 == 0 ? std::optional<qint64>(5) : std::nullopt, i % 5 == 0 ? -1 : 5 };
    }
    expectSameAnswers(asks, QStringLiteral("random rows"));
}

// Every way the tables change, through this connection or another, keeps the index's answers the
// statement's. The index is made first, so each change reaches it as a change.
TEST_F(AddressIndexTest, KeepsInStepWithEveryChange)
{
    QList<Ask> asks;
    for (const Table table : { Table::Bookmarks, Table::History }) {
        for (const char *keyword : { "news", "mail", "a", "" }) {
            const QString k = QString::fromLatin1(keyword);
            // Two shapes of question per keyword: one where the word follows a dot or "://" with
            // at least 5 visits, and one where it stands anywhere. The empty keyword turns them
            // into "%.%", "%://%" and "%%", which cover nearly the whole table.
            asks << Ask { table, { "%." + k + "%", "%://" + k + "%" }, 5, 20 }
                 << Ask { table, { "%" + k + "%" }, std::nullopt, 20 };
        }
    }
    insert(Table::Bookmarks, "http://www.news.com/", "News", 3);
    insert(Table::History, "http://mail.example.com/", "Mail", 9);
    // This round is needed even though nothing has changed yet: it is where this test first asks
    // the index, so the steps below meet one that already holds rows.
    expectSameAnswers(asks, QStringLiteral("before any change"));

    // Looks the id up when a step runs and not beforehand, because the row may have been added by
    // an earlier step.
    auto bookmarkIdOf = [&](const QString &url) {
        return queue->intForQuery(QStringLiteral("SELECT _id FROM bookmarks WHERE url = ?"), { url });
    };
    QByteArray syncDocument;
    // The steps run in order on the same tables and build on one another: the deletion needs the
    // bookmark added first, and the document taken midway is applied later. Moving or removing one
    // changes what the others test.
    const struct {
        const char *name;
        std::function<void()> change;
    } changes[] = {
        { "a bookmark added",
            [&] {
                queue->inDatabase([](VLDatabase *db) {
                    BookmarkDBUtils::insertBookmarkInDBParentPositionDb(
                        Bookmark(QStringLiteral("Daily"), QStringLiteral("https://news.daily.org/")), 0, 0,
                        db);
                });
            } },
        { "a bookmark renamed and moved to another address",
            [&] {
                const int id = bookmarkIdOf(QStringLiteral("http://www.news.com/"));
                queue->inDatabase([&](VLDatabase *db) {
                    BookmarkDBUtils::updateBookmarkNewTitleNewURLDb(
                        id, QStringLiteral("Mail now"), QStringLiteral("http://mail.news.net/"), db);
                });
            } },
        { "visits recorded",
            [&] {
                // Repeated visits to one address change an existing row after the first, and the
                // floor of 5 in half of the questions makes the count matter.
                for (int i = 0; i < 6; ++i)
                    VLBrowsingHistory::recordVisit(queue, QStringLiteral("https://www.anews.org/"), "A");
                VLBrowsingHistory::recordVisit(queue, QStringLiteral("http://mail.example.com/"), "Mail");
            } },
        { "the document for sync taken",
            [&] { queue->inDatabase([&](VLDatabase *db) { syncDocument = SynUtils::fromDBtoXML(db); }); } },
        { "a bookmark deleted",
            [&] {
                // The sync document was taken before this, so it still holds the bookmark deleted
                // here and applying it has to bring the index back to that state.
                const int id = bookmarkIdOf(QStringLiteral("https://news.daily.org/"));
                queue->inDatabase([&](VLDatabase *db) { BookmarkDBUtils::deleteBookmarkInDBDb(id, db); });
            } },
        { "changes rolled back",
            [&] {
                queue->inTransaction([](VLDatabase *db, bool *rollback) {
                    // If the index kept this row after the rollback, its 90 visits would put it at
                    // the top of the answers for "news". The update of the history would likewise
                    // drop the mail address from 9 visits to 1, below the floor.
                    db->executeUpdate(QStringLiteral("INSERT INTO bookmarks (url, title, visits) VALUES "
                                                     "('http://gone.news.com/', 'Gone', 90)"));
                    db->executeUpdate(QStringLiteral("UPDATE history SET visits = 1"));
                    *rollback = true;
                });
            } },
        { "many bookmarks imported at once",
            [&] {
                queue->inTransaction([](VLDatabase *db, bool *) {
                    // The counts run from 0 to 36 and 67 of these rows share the 36. That is more
                    // than the 20 asked for, so the answer for "news" depends wholly on the order
                    // among ties.
                    for (int i = 0; i < 2500; ++i)
                        db->executeUpdate(
                            QStringLiteral("INSERT INTO bookmarks (url, title, visits) VALUES (?, ?, ?)"),
                            { QStringLiteral("http://site%1.news.com/").arg(i), QStringLiteral("S%1").arg(i),
                                i % 37 });
                });
            } },
        { "the sync document applied over them",
            [&] { ASSERT_TRUE(SynUtils::replaceTableWithDocument(queue, syncDocument)); } },
        { "a bookmark added through another connection",
            [&] {
                // SQLite's update hook tells a connection of its own writes only, so a row written
                // through a second connection has to be noticed in another way. It is opened
                // outside the queue's call, so the queue's own connection is not in use by this
                // step meanwhile.
                VLDatabase other(queue->path());
                ASSERT_TRUE(other.open());
                ASSERT_TRUE(other.executeUpdate(QStringLiteral(
                    "INSERT INTO bookmarks (url, title, visits) VALUES ('http://www.other.news/', 'O', 8)")));
            } },
        { "the history table made anew",
            [&] {
                queue->inDatabase([](VLDatabase *db) {
                    // The table's own CREATE statement is read before the drop, as it leaves
                    // sqlite_master together with the table. The new table then has the same
                    // columns without the test repeating them.
                    auto schema = db->executeQuery(QStringLiteral(
                        "SELECT sql FROM sqlite_master WHERE type = 'table' AND name = 'history'"));
                    ASSERT_TRUE(schema && schema->next());
                    const QString create = schema->stringForColumnIndex(0);
                    // Closed before the drop, because SQLite refuses to drop a table while a
                    // statement on the same connection is still reading.
                    schema->close();
                    ASSERT_TRUE(db->executeUpdate(QStringLiteral("DROP TABLE history")));
                    ASSERT_TRUE(db->executeUpdate(create));
                    // Five visits just meet the floor, so the new row must appear in both shapes
                    // of question for "mail".
                    ASSERT_TRUE(
                        db->executeUpdate(QStringLiteral("INSERT INTO history (url, title, visits) VALUES "
                                                         "('http://mail.new.com/', 'New', 5)")));
                });
            } },
        { "the bookmarks cleared",
            [&] { queue->inDatabase([](VLDatabase *db) { BookmarkDBUtils::clearAll(db); }); } },
        { "the history cleared",
            [&] {
                // SQLite can empty a table in one go for a DELETE without WHERE, and then its
                // update hook is not called for the rows. The index must still end up empty.
                queue->inDatabase(
                    [](VLDatabase *db) { db->executeUpdate(QStringLiteral("DELETE FROM history")); });
            } },
    };
    // The name of the step goes into the failure message, which tells after which change the two
    // answers parted.
    for (const auto &step : changes) {
        step.change();
        expectSameAnswers(asks, QString::fromLatin1(step.name));
    }
}

// A row the index cannot mirror (an address stored as a blob) leaves the answer to the statement,
// which still finds it; once the row is gone the index answers again.
TEST_F(AddressIndexTest, RowsItCannotMirrorLeaveTheAnswerToTheStatement)
{
    insert(Table::Bookmarks, "http://www.news.com/", "News", 3);
    insert(Table::Bookmarks, QByteArray("http://blob.news.com/"), "Blob", 9);
    // Goes through the provider and not the index, so it shows that the user still gets both
    // bookmarks when the index declines.
    const VLUrlDataList list
        = VLUrlProvider::queryUrlSuggestionsWithKeywordMaximum(QStringLiteral("news"), 20);
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list.at(0).url, "http://blob.news.com/");
    // The stored count is 9 and comes back as 14, so the provider has added 5 to this bookmark's
    // visits.
    EXPECT_EQ(list.at(0).visitCount, 14u);
    EXPECT_EQ(list.at(1).url, "http://www.news.com/");

    const Ask ask { Table::Bookmarks, { "%news%" }, std::nullopt, 20 };
    queue->inDatabase([&](VLDatabase *db) {
        // One such row makes the index decline for the table, although it could mirror the other.
        // Answering without the blob would leave out a row that the statement finds.
        EXPECT_FALSE(indexAnswer(db, ask));
        db->executeUpdate(QStringLiteral("DELETE FROM bookmarks WHERE title = 'Blob'"));
    });
    // Fails if the index goes on declining, so the refusal has to end with the row that caused it.
    expectSameAnswers({ ask }, QStringLiteral("the blob deleted"));
}

} // namespace
