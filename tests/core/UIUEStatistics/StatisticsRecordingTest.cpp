// Recording usage events: how events merge into rows, the consent gate, events of the wrong shape,
// and the JSON line each row becomes.
#include "core/Databases/VLDatabaseTables.h"
#include "core/Databases/VLDatabaseUtils.h"
#include "core/Library/Database/VLDatabase.h"
#include "core/Library/Database/VLDatabaseQueue.h"
#include "core/Library/Database/VLResultSet.h"
#include "core/Utils/AppUtils.h"
#include "tests/core/UIUEStatistics/StatisticsTestHome.h"
#include "tests/support/VLTestPrinters.h"

#include <gtest/gtest.h>

#include <QFileInfo>

#include <QJsonDocument>
#include <QJsonObject>

namespace {

using Statistics = UIUEStatisticsUtils;

// Sends usage events through the one recording entry and compares the rows that come back with
// rows written out by hand. An event travels as a nine-item list: six level names, an address, a
// value and a flag. storedRows turns the stored rows into a form that can be compared and printed.
// The cases of a test share one table, so a loop either clears it before a case or expects it to
// stay empty throughout. The last test works without the table and checks the text made from rows
// built in place.
const QStringList kTab { "ui", "browser", "tab", "tab", "tab", "new" };
const QStringList kMax { "ue", "default", "tab", "tab", "tab", "max" };
const QStringList kSearch { "ue", "default", "nav", "search", "search", "sort" };
const QStringList kLogin { "user", "default", "default", "browser", "account", "login" };

struct Event {
    QStringList levels;
    QVariant url;
    // -1 marks a plain tap, which adds to the count. Without an address, 0 is a real value: the
    // sign-in case ends on it.
    int value;
    // Picks how values merge: 5, 7, 3 ends as 7 when true and as 3 when false.
    bool isMax;
};
Event tapOf(const QStringList &levels, const QVariant &url = QVariant())
{
    return { levels, url, -1, false };
}

// A row as the test writes it: levels, address (null: none), tapcount, value.
struct Row {
    QStringList levels;
    QString url;
    int tapCount;
    int value;
    bool operator==(const Row &other) const
    {
        // QString treats a null and an empty string as equal, so isNull is compared as well;
        // otherwise a row stored with "" would pass for one with no address.
        return levels == other.levels && url == other.url && url.isNull() == other.url.isNull()
            && tapCount == other.tapCount && value == other.value;
    }
};
std::ostream &operator<<(std::ostream &out, const Row &row)
{
    // The buffers behind qPrintable live until the end of the full expression, so the streaming
    // has to stay in this one statement.
    return out << qPrintable(row.levels.join('/'))
               << " url=" << (row.url.isNull() ? "(none)" : qPrintable(row.url)) << " taps=" << row.tapCount
               << " value=" << row.value;
}

// Keeps the order of getAllData, which matters because the tests compare whole vectors. The row's
// leading number is left out.
std::vector<Row> storedRows()
{
    std::vector<Row> rows;
    for (const UIUEStatistics &row : Statistics::getAllData())
        rows.push_back({ { row.eLevel, row.fLevel, row.gLevel, row.hLevel, row.iLevel, row.jLevel }, row.url,
            row.tapCount, row.value });
    return rows;
}

// Adds nothing but its own suite name. It inherits the consent given in SetUp, without which the
// taps below would be dropped.
class StatisticsRecordingTest : public StatisticsTestHome { };

TEST_F(StatisticsRecordingTest, EventsMergeIntoOneRowPerIdentity)
{
    const QString a = QStringLiteral("a.example");
    const QString b = QStringLiteral("b.example");
    struct Case {
        const char *name;
        std::vector<Event> events;
        std::vector<Row> rows;
    };
    // Expected rows stand in the order in which their first event came: a, b, a gives a with 2
    // taps, then b with 1. A row that counts taps has the value -1, and one that holds a value has
    // 0 taps.
    const std::vector<Case> cases {
        { "two taps on one button", { tapOf(kTab), tapOf(kTab) }, { { kTab, {}, 2, -1 } } },
        { "addresses keep rows apart", { tapOf(kSearch, a), tapOf(kSearch, b), tapOf(kSearch, a) },
            { { kSearch, a, 2, -1 }, { kSearch, b, 1, -1 } } },
        { "keep the larger: 5, 7, 3", { { kMax, {}, 5, true }, { kMax, {}, 7, true }, { kMax, {}, 3, true } },
            { { kMax, {}, 0, 7 } } },
        { "keep the last: 5, 7, 3",
            { { kMax, {}, 5, false }, { kMax, {}, 7, false }, { kMax, {}, 3, false } },
            { { kMax, {}, 0, 3 } } },
        { "sign-in state follows the last change", { { kLogin, {}, 1, false }, { kLogin, {}, 0, false } },
            { { kLogin, {}, 0, 0 } } },
        // Without an address an event is its own row: it must not overwrite the count of each
        // address with the count of another.
        { "no address beside addresses", { tapOf(kSearch, a), tapOf(kSearch, a), tapOf(kSearch) },
            { { kSearch, a, 2, -1 }, { kSearch, {}, 1, -1 } } },
        { "an empty address is none", { tapOf(kTab, QString("")), tapOf(kTab) }, { { kTab, {}, 2, -1 } } },
        { "a value with an address counts a tap", { { kSearch, a, 9, true } }, { { kSearch, a, 1, -1 } } },
        { "one level apart is another event",
            { tapOf(kTab), tapOf({ "ui", "browser", "tab", "tab", "tab", "close" }) },
            { { kTab, {}, 1, -1 }, { { "ui", "browser", "tab", "tab", "tab", "close" }, {}, 1, -1 } } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Several cases use kTab. Without this the two taps of the empty address case would add to
        // rows left by earlier cases.
        Statistics::clear();
        for (const Event &e : c.events)
            Statistics::uiueStatisticsWith({ e.levels.value(0), e.levels.value(1), e.levels.value(2),
                e.levels.value(3), e.levels.value(4), e.levels.value(5), e.url, e.value, e.isMax });
        EXPECT_EQ(storedRows(), c.rows);
    }
}

TEST_F(StatisticsRecordingTest, NothingIsRecordedWithoutConsentInSimplifiedChinese)
{
    struct Case {
        QVariant setting;
        QString language;
        bool recorded;
    };
    // The number 1 counts as consent just like true. "zh-Hant" is refused, so matching on "zh"
    // alone would be too wide.
    const std::vector<Case> cases {
        { true, "zh-Hans", true },
        { false, "zh-Hans", false },
        { QVariant(), "zh-Hans", false },
        { true, "en", false },
        { true, "zh-Hant", false },
        { 1, "zh-Hans", true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(qPrintable(c.setting.toString() + ' ' + c.language));
        // The table is emptied under full consent and the case's own setting comes after, so each
        // case starts alike whatever the one before it left behind.
        setConsent(true, "zh-Hans");
        Statistics::clear();
        setConsent(c.setting, c.language);
        tap(kTab);
        EXPECT_EQ(storedRows().size(), c.recorded ? 1u : 0u);
    }
}

TEST_F(StatisticsRecordingTest, TurningConsentOffKeepsWhatWasRecorded)
{
    tap(kTab);
    setConsent(false, "zh-Hans");
    tap(kTab);
    // One row with one tap shows both halves: a count of 2 would mean the second tap got in, an
    // empty table that the first was lost.
    EXPECT_EQ(storedRows(), (std::vector<Row> { { kTab, {}, 1, -1 } }));
}

// A tap is counted on the main thread: its commit must not wait for the disk to flush, which takes
// seconds while other programs write to it. The commit goes to a write-ahead log, synced at its
// checkpoints off the committing thread.
TEST_F(StatisticsRecordingTest, ACountedTapCommitsToALogThatNoCommitSyncs)
{
    tap(kTab);
    QString mode;
    // SQLite does not report -1 for this setting, so a query that fails cannot pass the check
    // below.
    int synchronous = -1;
    // Asks through the app's own queue because SQLite keeps the synchronous setting per
    // connection; a connection opened here would report its own. The locals are read right
    // afterwards, so the block must have run when inDatabase returns.
    VLDatabaseUtils::databaseQueueWithName(VLStatisticsDatabase)->inDatabase([&](VLDatabase *db) {
        if (std::unique_ptr<VLResultSet> rows = db->executeQuery(QStringLiteral("PRAGMA journal_mode"));
            rows && rows->next())
            mode = rows->stringForColumnIndex(0);
        if (std::unique_ptr<VLResultSet> rows = db->executeQuery(QStringLiteral("PRAGMA synchronous"));
            rows && rows->next())
            synchronous = rows->intForColumnIndex(0);
    });
    EXPECT_EQ(mode, QStringLiteral("wal"));
    EXPECT_EQ(synchronous, 1) << "NORMAL: synced at checkpoints, not at each commit";
    // The mode is just a setting; bytes in the log show that something was written there.
    // QFileInfo gives size 0 for a missing file, so that fails too.
    EXPECT_GT(QFileInfo(AppUtils::VLFilesPath() + QStringLiteral("/statistics.db-wal")).size(), 0);
    EXPECT_EQ(storedRows(), (std::vector<Row> { { kTab, {}, 1, -1 } }));
}

TEST_F(StatisticsRecordingTest, EventsOfTheWrongShapeAreDropped)
{
    // A good event has nine items: six texts, a null or text address, a number and a flag. The
    // numbers 3 and 42 and the text "-1" could all be converted, so the types themselves have to
    // be checked.
    const std::vector<std::pair<const char *, QVariantList>> cases {
        { "empty", {} },
        { "eight items", { "ui", "browser", "tab", "tab", "tab", "new", QVariant(), -1 } },
        { "ten items", { "ui", "browser", "tab", "tab", "tab", "new", QVariant(), -1, false, 1 } },
        { "a level that is no text", { "ui", 3, "tab", "tab", "tab", "new", QVariant(), -1, false } },
        { "a value that is text", { "ui", "browser", "tab", "tab", "tab", "new", QVariant(), "-1", false } },
        { "an address that is a number", { "ui", "browser", "tab", "tab", "tab", "new", 42, -1, false } },
    };
    for (const auto &[name, event] : cases) {
        SCOPED_TRACE(name);
        Statistics::uiueStatisticsWith(event);
        EXPECT_TRUE(storedRows().empty());
    }
}

TEST_F(StatisticsRecordingTest, EachRowBecomesOneJsonLine)
{
    const QString range = QStringLiteral("20261213153000:20261214153000");
    struct Case {
        const char *name;
        UIUEStatistics row;
        QJsonObject expected;
    };
    // Adds the fields that all three rows share. The order of insertion does not matter, as
    // QJsonObject keeps its keys sorted.
    auto levels = [&](QJsonObject object) {
        object.insert("dateRange", range);
        object.insert("m", "ui");
        object.insert("n", "browser");
        object.insert("o", "tab");
        object.insert("p", "tab");
        object.insert("q", "tab");
        object.insert("r", "new");
        return object;
    };
    // With no measured value the row is written with its tap count, here 3 under "num". The
    // measured row below carries 12 under "v" and no "num".
    UIUEStatistics taps { 1, "ui", "browser", "tab", "tab", "tab", "new", -1, 3, QString() };
    UIUEStatistics withAddress = taps;
    withAddress.url = "http://a.example/x?y=1";
    UIUEStatistics measured = taps;
    measured.value = 12;
    measured.tapCount = 0;
    const std::vector<Case> cases {
        { "taps", taps, levels({ { "num", 3 } }) },
        { "taps at an address", withAddress, levels({ { "num", 3 }, { "u", "http://a.example/x?y=1" } }) },
        { "a measured value", measured, levels({ { "v", 12 } }) },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray line = Statistics::statisticsLine(c.row, range);
        EXPECT_FALSE(line.contains('\n'));
        // Whole objects are compared, so an extra key fails as well as a missing one. Text that
        // does not parse gives an empty object and fails too.
        EXPECT_EQ(QJsonDocument::fromJson(line).object(), c.expected) << line.constData();
        // Addresses are written as they are: a "/" is not escaped.
        EXPECT_FALSE(line.contains("\\/"));
    }
}

} // namespace
