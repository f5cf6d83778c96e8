/*
 * Checks how history rows are grouped into local calendar days, and how the rows of one day are
 * listed and deleted. Rows go in through visit() with moments made by at(); selectDaysInDB then
 * turns them into days, and urlsIn lists what one day holds, both newest first. The dates sit on
 * the two clock changes of the year, where a day counted as 86400 seconds would put rows under the
 * wrong date. The tests in the fixture get a database of their own in SetUp, so only the loop over
 * cases has to empty the table itself.
 */
#include "core/History/HistoryUtils.h"
#include "core/Library/Database/VLDatabase.h"
#include "tests/core/Bookmark/BookmarkTestDatabase.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QTimeZone>

namespace {

// Runs in a zone whose clocks change, the one the test program's main sets before any thread:
// 2026-03-29 has 23 hours, 2026-10-25 has 25.
class HistoryListsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The zone is asserted, not set: with other rules the 23 and 25 hour checks would fail for
        // a reason that has nothing to do with the code under test. A fatal failure here also
        // keeps the test body from running.
        ASSERT_EQ(QTimeZone::systemTimeZoneId(), QByteArrayLiteral("Europe/Berlin"));
        db = makeUserTestDatabase();
        ASSERT_TRUE(db->isOpen());
    }

    // Reads an ISO text without an offset as wall-clock time in the system zone and gives seconds
    // since the epoch. So "2026-03-29T00:00:00" is 23:00 UTC of the day before, while
    // "2026-03-30T00:00:00" is 22:00 UTC.
    static double at(const char *local)
    {
        const QDateTime when = QDateTime::fromString(QString::fromLatin1(local), Qt::ISODate);
        return double(QDateTime(when.date(), when.time(), Qt::LocalTime).toMSecsSinceEpoch()) / 1000.0;
    }

    // The upper-case url serves as title. A failed insert ends only this helper, not the test that
    // called it.
    void visit(const QString &url, double seconds)
    {
        ASSERT_TRUE(db->executeUpdate(
            QStringLiteral("insert into history (title, url, visits, last_visit) values (?, ?, 1, ?)"),
            { url.toUpper(), url, seconds }));
    }

    QStringList titles(const QList<Day> &days)
    {
        QStringList out;
        for (const Day &day : days)
            out << day.title();
        return out;
    }

    QStringList urlsIn(const Day &day)
    {
        QStringList out;
        for (const HistoryRecord &record : HistoryUtils::selectHistoryInDayDb(day, db.get()))
            out << record.url;
        return out;
    }

    std::unique_ptr<VLDatabase> db;
};

TEST_F(HistoryListsTest, DaysSplitAtLocalMidnightAlsoOnClockChangeDays)
{
    struct Case {
        const char *name;
        QList<std::pair<const char *, const char *>> visits; // url, local time
        QStringList days; // newest first
        QList<QStringList> urlsPerDay;
    };
    // Counted from local midnight, c of the short day comes at 23.5 h = 84600 s and b of the long
    // day at 24.5 h = 88200 s. Days of a fixed 86400 s would pull the first into March 29 and push
    // the second out of October 25.
    const QList<Case> cases {
        { "midnight", { { "a", "2026-05-07T23:59:00" }, { "b", "2026-05-08T00:01:00" } },
            { "2026-05-08", "2026-05-07" }, { { "b" }, { "a" } } },
        { "same day", { { "a", "2026-05-07T00:01:00" }, { "b", "2026-05-07T23:59:00" } }, { "2026-05-07" },
            { { "b", "a" } } },
        // 23 hours: 00:30 of the next day lies within 86400 s of the short day's midnight.
        { "short day",
            { { "a", "2026-03-29T01:00:00" }, { "b", "2026-03-29T23:30:00" },
                { "c", "2026-03-30T00:30:00" } },
            { "2026-03-30", "2026-03-29" }, { { "c" }, { "b", "a" } } },
        // 25 hours: 23:30 lies more than 86400 s after the long day's midnight.
        { "long day",
            { { "a", "2026-10-25T00:30:00" }, { "b", "2026-10-25T23:30:00" },
                { "c", "2026-10-26T00:10:00" } },
            { "2026-10-26", "2026-10-25" }, { { "c" }, { "b", "a" } } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one database, so rows of the case before would show up as extra days.
        ASSERT_TRUE(db->executeUpdate(QStringLiteral("delete from history")));
        for (const auto &[url, when] : c.visits)
            visit(QString::fromLatin1(url), at(when));
        const QList<Day> days = HistoryUtils::selectDaysInDB(db.get());
        EXPECT_EQ(titles(days), c.days);
        QList<QStringList> listed;
        for (const Day &day : days)
            listed << urlsIn(day);
        EXPECT_EQ(listed, c.urlsPerDay);
    }
    ASSERT_TRUE(db->executeUpdate(QStringLiteral("delete from history")));
    EXPECT_TRUE(HistoryUtils::selectDaysInDB(db.get()).isEmpty());
}

TEST_F(HistoryListsTest, DayIsItsLocalMidnight)
{
    const Day longDay = Day::dayFromInterval(at("2026-10-25T23:30:00"));
    EXPECT_EQ(longDay, Day::dayFromInterval(at("2026-10-25T00:00:00")));
    // Equal days must hash alike, or a QHash or QSet keyed by Day would hold one date twice.
    EXPECT_EQ(qHash(longDay), qHash(Day::dayFromInterval(at("2026-10-25T12:00:00"))));
    // From midnight at UTC+2 to midnight at UTC+1 is 90000 s. Whole seconds of this size are exact
    // in a double, so plain equality will do.
    EXPECT_EQ(longDay.nextInterval() - longDay.interval, 25 * 3600.0);
    // Sunday counts as 1 here, unlike QDate::dayOfWeek, where it is 7.
    EXPECT_EQ(longDay.weekday, 1); // a Sunday
    const Day shortDay = Day::dayFromInterval(at("2026-03-29T12:00:00"));
    EXPECT_EQ(shortDay.nextInterval() - shortDay.interval, 23 * 3600.0);
    // A day includes its own midnight and excludes the next one, so a visit at exactly 00:00:00
    // belongs to one day only.
    EXPECT_FALSE(shortDay.contains(shortDay.nextInterval()));
    EXPECT_TRUE(shortDay.contains(shortDay.interval));
}

TEST_F(HistoryListsTest, DeletesExactlyWhatIsListed)
{
    // The four rows lie on both sides of the two midnights that bound March 29, a second apart, so
    // a bound that is off by one second takes a neighbour or leaves a row behind.
    visit(QStringLiteral("a"), at("2026-03-28T23:59:59"));
    visit(QStringLiteral("b"), at("2026-03-29T00:00:00"));
    visit(QStringLiteral("c"), at("2026-03-29T23:59:59"));
    visit(QStringLiteral("d"), at("2026-03-30T00:00:00"));
    const Day day = Day::dayFromInterval(at("2026-03-29T10:00:00"));
    EXPECT_EQ(urlsIn(day), (QStringList { "c", "b" }));
    ASSERT_TRUE(HistoryUtils::deleteHistoryInDayDb(day, db.get()));
    EXPECT_TRUE(urlsIn(day).isEmpty());
    EXPECT_EQ(titles(HistoryUtils::selectDaysInDB(db.get())), (QStringList { "2026-03-30", "2026-03-28" }));
    // The record carries only its url, which is enough to find the row. With d gone, March 30 has
    // no visits and drops out of the list.
    ASSERT_TRUE(HistoryUtils::deleteHistoryRecordDb(HistoryRecord { QStringLiteral("d"), {}, {} }, db.get()));
    EXPECT_EQ(titles(HistoryUtils::selectDaysInDB(db.get())), QStringList { "2026-03-28" });
}

} // namespace
