/*
 * Checks what the history list shows, opens, deletes and clears, with the list running in a real
 * navigation controller over rows written straight into the history table. Visits go in first and
 * show() builds the list afterwards, so a list reflects what the table held when it was shown. The
 * helper rows() turns the list into plain strings for comparison, and answer() presses a button of
 * the alert that clearing puts up. The time stamps and the navigation controller sit in the
 * fixture and are shared by these steps.
 */
#include "app/Bookmark/HistoryViewController.h"
#include "platform/VLNotificationCenter.h"
#include "tests/app/Bookmark/BookmarkScreenTest.h"

#include <QAbstractButton>
#include <QDateTime>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

class PopoverHistoryListTest : public BookmarkScreenTest {
protected:
    void SetUp() override
    {
        BookmarkScreenTest::SetUp();
        // Noon keeps the earlier visits well inside their calendar day whatever the hour of the
        // run. Even an hour's clock change between then and now leaves them on the same date.
        const QDateTime noon(QDate::currentDate(), QTime(12, 0));
        now = double(QDateTime::currentSecsSinceEpoch());
        dayAgo = double(noon.addDays(-1).toSecsSinceEpoch());
        weekAgo = double(noon.addDays(-7).toSecsSinceEpoch());
    }
    void visit(const QString &url, double seconds)
    {
        store()->inDatabase([&](VLDatabase *db) {
            ASSERT_TRUE(db->executeUpdate(
                QStringLiteral("insert into history (title, url, visits, last_visit) values (?, ?, 1, ?)"),
                { url.toUpper(), url, seconds }));
        });
    }
    HistoryViewController *show()
    {
        auto *list = new HistoryViewController;
        // A second call destroys the navigation controller of the first, so work only with the
        // list returned last.
        nav = std::make_unique<VLNavigationController>(list);
        nav->resize(320, 600);
        nav->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(nav.get()));
        return list;
    }
    static QStringList rows(const HistoryViewController *list)
    {
        QStringList out;
        for (int row = 0; row < list->historyItems().size(); ++row)
            out << list->rowTexts(row).join('|');
        return out;
    }
    // Answers the alert on screen with the button of that text.
    static void answer(const QString &text)
    {
        // With no visible alert this does nothing and reports nothing; the caller's next
        // expectations have to notice.
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (auto *box = qobject_cast<QMessageBox *>(w); box && box->isVisible()) {
                for (QAbstractButton *button : box->buttons()) {
                    if (button->text() == text)
                        button->click();
                }
            }
        }
        QCoreApplication::processEvents();
    }

    double now = 0, dayAgo = 0, weekAgo = 0;
};

// The top level: today's visits one by one, then a row per earlier day; without visits today only
// day rows. A day row opens that day's visits; a record opens in a new tab.
TEST_F(PopoverHistoryListTest, listsTodayThenEarlierDays)
{
    const QString yesterday = QDate::currentDate().addDays(-1).toString("yyyy-MM-dd");
    const QString lastWeek = QDate::currentDate().addDays(-7).toString("yyyy-MM-dd");
    visit("http://old.test/", weekAgo);
    visit("http://yesterday.test/", dayAgo);
    {
        HistoryViewController *list = show();
        EXPECT_EQ(rows(list), QStringList({ yesterday, lastWeek }));
    }
    visit("http://a.test/", now - 1);
    visit("http://b.test/", now);
    HistoryViewController *list = show();
    // Two records of today, then two day rows: index 0 is a record and index 2 is yesterday, which
    // the selections below rely on.
    ASSERT_EQ(rows(list).size(), 4);
    EXPECT_EQ(rows(list).mid(2), QStringList({ yesterday, lastWeek }));
    EXPECT_TRUE(rows(list).mid(0, 2).contains("HTTP://A.TEST/|http://a.test/"));

    QSignalSpy opened(list, &HistoryViewController::openURLInNewTab);
    list->selectRow(0);
    EXPECT_EQ(opened.size(), 1);
    list->selectRow(2);
    auto *day = qobject_cast<HistoryViewController *>(nav->topViewController());
    ASSERT_NE(day, nullptr);
    EXPECT_EQ(day->windowTitle(), yesterday);
    EXPECT_EQ(rows(day), QStringList { "HTTP://YESTERDAY.TEST/|http://yesterday.test/" });
    EXPECT_EQ(day->clearButton(), nullptr);
}

// Deleting a record or a day row removes its visits; clearing asks first, then empties the
// history and tells the home page.
TEST_F(PopoverHistoryListTest, deletesAndClears)
{
    visit("http://old.test/", weekAgo);
    visit("http://yesterday.test/", dayAgo);
    visit("http://today.test/", now);
    HistoryViewController *list = show();
    // The lower row goes first. Deleting row 0 before it would move last week's row up to index 1.
    list->deleteRow(1); // yesterday
    list->deleteRow(0); // today's record
    list->loadItems();
    EXPECT_EQ(rows(list).size(), 1);

    int refreshes = 0;
    // The observer holds a reference to the local counter, so it has to be removed before the test
    // returns.
    VLNotificationCenter::defaultCenter().addObserver(
        this, "vl:refresh_qd_history_page", [&](const VLNotification &) { ++refreshes; });
    QTest::mouseClick(list->clearButton(), Qt::LeftButton);
    answer(tr("cancel"));
    EXPECT_EQ(rows(list).size(), 1);
    EXPECT_EQ(refreshes, 0);
    list->clearAllHistory();
    answer(tr("history_actionsheet_button_title_clear_history"));
    VLNotificationCenter::defaultCenter().removeObserver(this);
    EXPECT_TRUE(list->historyItems().isEmpty());
    EXPECT_EQ(refreshes, 1);
    // Counted in the database itself, so a list that was merely emptied on screen would not pass.
    EXPECT_EQ(store()->intForQuery("select count(*) from history"), 0);
}

} // namespace
