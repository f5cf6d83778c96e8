// The history page in front of the home tiles: its two parts, their clear buttons and opening a
// visit, over the current user's history in a temporary home.
#include "app/QuickAccess/QDContentView.h"
#include "app/QuickAccess/QDHistoryView.h"
#include "core/Databases/VLDatabaseUtils.h"
#include "core/History/Day.h"
#include "core/Library/Database/VLDatabase.h"
#include "core/Library/Database/VLDatabaseQueue.h"
#include "core/QuickAccess/QDConfigManager.h"
#include "core/QuickAccess/QDDataBaseUtils.h"
#include "core/Utils/VLSingleton.h"
#include "platform/VLAlertView.h"
#include "platform/VLLocalization.h"
#include "platform/VLNotificationCenter.h"
#include "tests/support/VLTestHome.h"
#include "tests/support/VLWaitFor.h"

#include <QDateTime>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

struct Visit {
    const char *url; // null: a damaged row without an address
    const char *title;
    double at; // seconds after today's local midnight (negative: before today)
};

class QuickAccessHistoryPageTest : public VLTestHome {
protected:
    void SetUp() override
    {
        VLSingleton::cleanup();
        VLTestHome::SetUp();
        day = Day::dayFromInterval(double(QDateTime::currentSecsSinceEpoch()));
        page = std::make_unique<QDHistoryView>();
        page->resize(768, 922);
        page->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
    }
    void TearDown() override
    {
        page.reset();
        VLSingleton::cleanup();
        VLTestHome::TearDown();
    }
    void setVisits(const QList<Visit> &visits)
    {
        VLDatabaseUtils::currentUserDatabaseQueue()->inDatabase([&](VLDatabase *db) {
            ASSERT_TRUE(db->executeUpdate(QStringLiteral("delete from history"), {}));
            for (const Visit &visit : visits)
                ASSERT_TRUE(db->executeUpdate(
                    QStringLiteral(
                        "insert into history (title, url, visits, last_visit) values (?, ?, 1, ?)"),
                    { QString::fromUtf8(visit.title),
                        visit.url ? QVariant(QString::fromUtf8(visit.url)) : QVariant(),
                        day.interval + visit.at }));
        });
        page->refreshHistory();
    }
    // What the page shows, row by row: a part's title in brackets, a visit's text.
    QStringList shown() const
    {
        QStringList rows;
        QListWidget *list = page->list();
        for (int i = 0; i < list->count(); ++i) {
            QListWidgetItem *item = list->item(i);
            if (QWidget *header = list->itemWidget(item))
                rows << QStringLiteral("[%1]").arg(header->findChild<QLabel *>()->text());
            else
                rows << item->text();
        }
        return rows;
    }
    // The addresses the store still holds, newest first.
    static QStringList storedVisits()
    {
        QStringList urls;
        for (const QDItemInfo &visit : QDDataBaseUtils::queryFromHistaoryTableMax(QString(), 0))
            urls << visit.url();
        return urls;
    }
    // The part's clear button on the page (the buttons of rows rebuilt away go on a later turn).
    QPushButton *clearButton(const char *name) const
    {
        for (QPushButton *button : page->list()->findChildren<QPushButton *>(QString::fromLatin1(name)))
            if (button->isVisibleTo(page.get()))
                return button;
        return nullptr;
    }
    static QString today() { return "[" + VLLocalizedString(QStringLiteral("qd_history_today")) + "]"; }
    static QString before() { return "[" + VLLocalizedString(QStringLiteral("qd_history_before")) + "]"; }

    Day day;
    std::unique_ptr<QDHistoryView> page;
};

// Today runs from local midnight up to the next local midnight; each part lists its visits newest
// first under its title, a part without visits shows no title, and a visit without a title shows
// its address.
TEST_F(QuickAccessHistoryPageTest, ListsTodayThenEarlierVisits)
{
    const double end = day.nextInterval() - day.interval;
    const struct {
        const char *what;
        QList<Visit> visits;
        QStringList rows;
    } cases[] = {
        { "no history", {}, {} },
        { "only earlier visits", { { "http://a.test/", "A", -10 }, { "http://b.test/", "B", -86400 * 3 } },
            { before(), "A", "B" } },
        { "only today's visits", { { "http://c.test/", "C", 0 }, { "http://d.test/", "", 5 } },
            { today(), "http://d.test/", "C" } },
        { "both, at the edges of today",
            { { "http://first.test/", "First of today", 0 },
                { "http://last.test/", "Last of today", end - 1 }, { "http://eve.test/", "Eve", -1 },
                { "http://tomorrow.test/", "Tomorrow", end } },
            { today(), "Last of today", "First of today", before(), "Eve" } },
        { "visits without an address",
            { { "http://now.test/", "Now", 30 }, { nullptr, "Lost", 20 }, { "", "Blank", 10 },
                { nullptr, "Lost too", -20 }, { "http://eve.test/", "Eve", -30 } },
            { today(), "Now", before(), "Eve" } },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        setVisits(c.visits);
        EXPECT_EQ(shown(), c.rows);
        EXPECT_EQ(clearButton("clearToday") != nullptr, c.rows.contains(today()));
        EXPECT_EQ(clearButton("clearBefore") != nullptr, c.rows.contains(before()));
    }
}

// A clear button asks first; confirmed, it deletes its own part only (a visit dated after today
// belongs to neither), and the page shows what is left. Cancelled, nothing changes.
TEST_F(QuickAccessHistoryPageTest, ClearButtonsDeleteTheirPartOnceConfirmed)
{
    const double end = day.nextInterval() - day.interval;
    const QList<Visit> visits { { "http://now.test/", "Now", 60 }, { "http://eve.test/", "Eve", -60 },
        { "http://old.test/", "Old", -86400 * 30 }, { "http://later.test/", "Later", end + 60 } };
    const QString ok = VLLocalizedString(QStringLiteral("ok"));
    const QString cancel = VLLocalizedString(QStringLiteral("cancel"));
    const struct {
        const char *what;
        QList<const char *> buttons; // clicked in turn, each answered with answer
        QString answer;
        QStringList rows;
        QStringList stored;
    } cases[] = {
        { "clear today", { "clearToday" }, ok, { before(), "Eve", "Old" },
            { "http://later.test/", "http://eve.test/", "http://old.test/" } },
        { "clear before", { "clearBefore" }, ok, { today(), "Now" },
            { "http://later.test/", "http://now.test/" } },
        { "cancelled", { "clearToday" }, cancel, { today(), "Now", before(), "Eve", "Old" },
            { "http://later.test/", "http://now.test/", "http://eve.test/", "http://old.test/" } },
        { "clear both parts", { "clearToday", "clearBefore" }, ok, {}, { "http://later.test/" } },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        setVisits(visits);
        for (const char *name : c.buttons) {
            SCOPED_TRACE(name);
            QPushButton *button = clearButton(name);
            ASSERT_NE(button, nullptr);
            QTest::mouseClick(button, Qt::LeftButton);
            ASSERT_NE(page->alert(), nullptr);
            QMessageBox *box = page->alert()->dialog();
            ASSERT_TRUE(box && VLWait::waitFor([box] { return box->isVisible(); }));
            ASSERT_TRUE(QTest::qWaitForWindowExposed(box));
            QAbstractButton *answer = nullptr;
            for (QAbstractButton *b : box->buttons())
                if (b->text() == c.answer)
                    answer = b;
            ASSERT_NE(answer, nullptr);
            QTest::mouseClick(answer, Qt::LeftButton);
            ASSERT_TRUE(VLWait::waitFor([this] { return page->alert() == nullptr; }));
            QCoreApplication::processEvents(); // the list is rebuilt on a later turn
        }
        EXPECT_EQ(shown(), c.rows);
        EXPECT_EQ(storedVisits(), c.stored);
    }
}

// A click on a visit asks the home page to open its address; a click on a part's title opens
// nothing.
TEST_F(QuickAccessHistoryPageTest, OpensTheVisitClicked)
{
    setVisits({ { "http://now.test/a?b=1", "Now", 60 }, { "http://eve.test/", "Eve", -60 } });
    QStringList opened;
    VLNotificationCenter::defaultCenter().addObserver(this, VLOpenQDURLNotification,
        [&opened](const VLNotification &note) { opened << note.userInfo.value("qd_url").toString(); });
    QListWidget *list = page->list();
    const auto click = [list](int row) {
        QTest::mouseClick(
            list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(row)).center());
    };
    click(0); // "Today"
    click(3); // "Eve"
    click(1); // "Now"
    VLNotificationCenter::defaultCenter().removeObserver(this);
    EXPECT_EQ(opened, QStringList({ "http://eve.test/", "http://now.test/a?b=1" }));
    EXPECT_TRUE(list->selectedItems().isEmpty());
}

} // namespace
