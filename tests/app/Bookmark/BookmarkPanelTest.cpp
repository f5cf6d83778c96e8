#include "app/Base/VLButton.h"
#include "app/Bookmark/InfoView.h"
#include "app/Bookmark/VL4BookMarkViewController.h"
#include "app/Bookmark/VLAddNewFolderController.h"
#include "app/Bookmark/VLEditFavoriteController.h"
#include "app/Bookmark/VLEditFolderController.h"
#include "app/QuickAccess/QDContentView.h"
#include "app/QuickAccess/QDHistoryView.h"
#include "core/Bookmark/BookmarkDBUtils.h"
#include "core/Databases/VLDatabaseUtils.h"
#include "core/History/VLBrowsingHistory.h"
#include "core/Library/Database/VLDatabase.h"
#include "core/Library/Database/VLDatabaseQueue.h"
#include "core/Sync/Bookmarks/SynDelegate.h"
#include "platform/VLLocalization.h"
#include "platform/VLNavigationController.h"
#include "platform/VLNotificationCenter.h"
#include "platform/VLStringFormat.h"
#include "tests/app/Bookmark/BookmarkScreenTest.h"
#include "tests/support/VLWaitFor.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>

namespace {

class BookmarkPanelTest : public BookmarkScreenTest {
protected:
    void SetUp() override
    {
        BookmarkScreenTest::SetUp();
        folderF = add(QStringLiteral("<b>F</b>"), QString(), 0, 0);
        linkInF = add(QStringLiteral("in F"), QStringLiteral("http://f.test/"), qint32(folderF), 0);
        subS = add(QStringLiteral("S"), QString(), qint32(folderF), 1);
        linkInS = add(QStringLiteral("in S"), QStringLiteral("http://s.test/"), qint32(subS), 0);
        emptyE = add(QStringLiteral("E"), QString(), 0, 1);
        linkTop = add(QStringLiteral("top"), QStringLiteral("http://top.test/"), 0, 2);
    }

    // The panel as the browser shows it: the first level at the root of its own stack.
    VL4BookMarkViewController *open()
    {
        root = new VL4BookMarkViewController(true, QString());
        nav = std::make_unique<VLNavigationController>(root);
        nav->resize(VL4BookMarkViewController::kPanelWidth, 700);
        nav->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(nav.get()));
        return root;
    }
    VL4BookMarkViewController *top() const
    {
        return qobject_cast<VL4BookMarkViewController *>(nav->topViewController());
    }

    bool exists(quint32 id)
    {
        return store()->intForQuery(QStringLiteral("SELECT COUNT(*) FROM bookmarks WHERE _id = ?"), { id })
            == 1;
    }
    void visit(const QString &url, const QDateTime &when)
    {
        ASSERT_TRUE(VLBrowsingHistory::recordVisit(store(), url, url, when));
    }

    static QLabel *label(VL4BookMarkViewController *level, int row, const char *name)
    {
        QWidget *cell = level->xTableView()->itemWidget(level->xTableView()->item(row));
        return cell ? cell->findChild<QLabel *>(QString::fromLatin1(name)) : nullptr;
    }
    static QStringList titles(VL4BookMarkViewController *level)
    {
        QStringList shown;
        for (int row = 0; row < level->xTableView()->count(); ++row) {
            QLabel *title = label(level, row, "rowTitle");
            EXPECT_EQ(title->textFormat(), Qt::PlainText);
            shown << title->text();
        }
        return shown;
    }
    static void tap(VL4BookMarkViewController *level, int row)
    {
        QListWidget *list = level->xTableView();
        QTest::mouseClick(
            list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(row)).center());
    }
    // A quick sideways drag across the row, as the mouse or a finger makes it.
    static void swipe(VL4BookMarkViewController *level, int row, int dx)
    {
        // A swipe while a row still moves is dropped: the rows come to rest first.
        EXPECT_TRUE(VLWait::waitForAnimations());
        QListWidget *list = level->xTableView();
        QWidget *viewport = list->viewport();
        const QPoint start(155 - dx / 2, list->visualItemRect(list->item(row)).center().y());
        QWidget *target = viewport->childAt(start) ? viewport->childAt(start) : viewport;
        QTest::mousePress(target, Qt::LeftButton, {}, target->mapFrom(viewport, start));
        QTest::mouseMove(target, target->mapFrom(viewport, start + QPoint(dx / 2, 0)));
        QTest::mouseRelease(target, Qt::LeftButton, {}, target->mapFrom(viewport, start + QPoint(dx, 0)), 50);
        EXPECT_TRUE(VLWait::waitForAnimations());
    }
    // Lets a delete that was due go first: a timer started now with the same delay fires after
    // every one started before it.
    static void passTheDeleteDelay()
    {
        bool passed = false;
        QTimer::singleShot(VL4BookMarkViewController::kDeleteDelayMilliseconds, [&passed] { passed = true; });
        ASSERT_TRUE(VLWait::waitFor([&passed] { return passed; }));
    }
    static void press(VLButton *button)
    {
        ASSERT_TRUE(button);
        QTest::mouseClick(button, Qt::LeftButton);
    }
    // The alerts on screen: their titles and messages; each is answered with the button titled
    // answer (none: left open).
    QStringList alerts(const QString &answer = QString())
    {
        QStringList shown;
        for (QWidget *w : QApplication::topLevelWidgets()) {
            auto *box = qobject_cast<QMessageBox *>(w);
            if (!box || !box->isVisible())
                continue;
            shown << box->text() + "|" + box->informativeText();
            for (QAbstractButton *button : box->buttons()) {
                if (!answer.isNull() && button->text() == answer)
                    button->click();
            }
        }
        QCoreApplication::processEvents();
        return shown;
    }

    quint32 folderF = 0, linkInF = 0, subS = 0, linkInS = 0, emptyE = 0, linkTop = 0;
    VL4BookMarkViewController *root = nullptr;
};

TEST_F(BookmarkPanelTest, FoldersPushLevelsAndLinksAskForANewSelectedTab)
{
    open();
    QSignalSpy opened(root, &VL4BookMarkViewController::openURLInNewTab);
    EXPECT_EQ(titles(root), (QStringList { "<b>F</b>", "E", "top" }));
    EXPECT_EQ(label(root, 0, "rowDetail")->text(), "2 " + tr("fav_items_description"));
    EXPECT_EQ(label(root, 1, "rowDetail")->text(), "0 " + tr("fav_items_description"));
    EXPECT_EQ(label(root, 2, "rowDetail")->text(), "http://top.test/");
    EXPECT_EQ(root->rightBarButton(), root->refreshBtnItem());

    tap(root, 0);
    VL4BookMarkViewController *f = top();
    ASSERT_NE(f, root);
    EXPECT_FALSE(f->isFirstLevel());
    EXPECT_EQ(f->svsSegControl(), nullptr);
    const int rowOfS = int(titles(f).indexOf(QStringLiteral("S")));
    ASSERT_GE(rowOfS, 0);
    EXPECT_EQ(label(f, rowOfS, "rowDetail")->text(), "1 " + tr("fav_single_item_description"));
    EXPECT_EQ(f->parentID(), qint32(folderF));
    EXPECT_EQ(f->parentTitle(), "<b>F</b>");
    EXPECT_EQ(nav->titleLabel()->text(), "<b>F</b>");
    EXPECT_EQ(nav->titleLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(titles(f), (QStringList { "in F", "S" }));

    tap(f, 1);
    VL4BookMarkViewController *s = top();
    EXPECT_EQ(titles(s), (QStringList { "in S" }));
    tap(s, 0); // three levels down, the first level still speaks for it
    tap(root, 2);
    QTest::mouseClick(nav->backButton(), Qt::LeftButton);
    QTest::mouseClick(nav->backButton(), Qt::LeftButton);
    EXPECT_TRUE(VLWait::waitForAnimations());
    EXPECT_EQ(top(), root);
    tap(root, 1);
    EXPECT_TRUE(titles(top()).isEmpty()); // an empty folder lists nothing

    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.at(0).at(0).toString(), "http://s.test/");
}

TEST_F(BookmarkPanelTest, HistoryListsDaysThenVisitsAndClearsEverythingAfterConfirmation)
{
    const QDateTime today(QDate::currentDate(), QTime(10, 0));
    visit("http://a.test/", today);
    visit("http://b.test/", today.addSecs(60));
    visit("http://old.test/", today.addDays(-3));
    open();
    QSignalSpy opened(root, &VL4BookMarkViewController::openURLInNewTab);
    // The home page's history list, which must hear of a clear made here. The grid outlives the
    // home pages and reads the history when one shows it: one left by an earlier case still lists
    // that case's history, so this case makes its own.
    QDContentView::releaseShared();
    std::unique_ptr<QWidget> home(QDContentView::instance());
    QListWidget *homeHistory = QDContentView::existing()->historyView()->list();
    EXPECT_GT(homeHistory->count(), 0);

    // Clearing on favourites' empty side is not offered: history first.
    root->svsSegControl()->setCurrentIndex(1);
    EXPECT_FALSE(root->isBookmarkSelect());
    EXPECT_EQ(root->isFav(), 2);
    EXPECT_EQ(root->rightBarButton(), root->cleanBtnItem());
    EXPECT_EQ(titles(root),
        (QStringList {
            today.date().toString("yyyy-MM-dd"), today.addDays(-3).date().toString("yyyy-MM-dd") }));
    EXPECT_EQ(label(root, 0, "rowDetail"), nullptr);

    tap(root, 0);
    VL4BookMarkViewController *day = top();
    ASSERT_NE(day, root);
    EXPECT_EQ(nav->titleLabel()->text(), today.date().toString("yyyy-MM-dd"));
    EXPECT_EQ(titles(day), (QStringList { "http://b.test/", "http://a.test/" }));
    EXPECT_EQ(day->rightBarButton(), day->cleanBtnItem());
    EXPECT_EQ(day->isFav(), 2);
    tap(day, 1);
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.at(0).at(0).toString(), "http://a.test/");

    // Cancel changes nothing; "ok" takes the whole history, also from a day's level.
    press(day->cleanBtnItem());
    EXPECT_EQ(alerts(tr("cancel")), (QStringList { tr("settings_clear_history_alert_message") + "|" }));
    EXPECT_EQ(store()->intForQuery("SELECT COUNT(*) FROM history"), 3);
    press(day->cleanBtnItem());
    EXPECT_GT(homeHistory->count(), 0);
    alerts(tr("ok"));
    // Cleared off the main thread: the list is read again once the visits have gone.
    EXPECT_TRUE(VLWait::waitFor([day] { return day->rootItems().isEmpty(); }));
    EXPECT_EQ(store()->intForQuery("SELECT COUNT(*) FROM history"), 0);
    EXPECT_TRUE(VLWait::waitFor([homeHistory] { return homeHistory->count() == 0; }));
    // An empty list asks nothing.
    press(day->cleanBtnItem());
    EXPECT_TRUE(alerts().isEmpty());
    QTest::mouseClick(nav->backButton(), Qt::LeftButton);
    EXPECT_TRUE(titles(root).isEmpty());

    root->svsSegControl()->setCurrentIndex(0);
    EXPECT_TRUE(root->isBookmarkSelect());
    EXPECT_EQ(root->rightBarButton(), root->refreshBtnItem());
    EXPECT_EQ(titles(root).size(), 3);
}

// A host in letters that read as another name ("xn--80ak6aa92e.com", Cyrillic for "apple.com";
// the browser keeps it as QUrl writes it, in Unicode) shows in its ASCII form in the rows of
// bookmarks and history, the home page's history too; an ordinary international name as written.
TEST_F(BookmarkPanelTest, RowsShowALookAlikeHostInItsASCIIForm)
{
    const QString lookAlike = QUrl("http://xn--80ak6aa92e.com/sign-in").toString();
    const QString german = QUrl("http://xn--mller-kva.de/").toString();
    ASSERT_TRUE(lookAlike.contains(QStringLiteral("аррӏе")));
    const QString lookAlikeShown = QStringLiteral("http://xn--80ak6aa92e.com/sign-in");
    const QString germanShown = QStringLiteral("http://müller.de/");
    add(QStringLiteral("look-alike"), lookAlike, 0, 3);
    add(QStringLiteral("german"), german, 0, 4);
    const QDateTime today(QDate::currentDate(), QTime(10, 0));
    ASSERT_TRUE(VLBrowsingHistory::recordVisit(store(), lookAlike, QStringLiteral("Sign in"), today));
    ASSERT_TRUE(VLBrowsingHistory::recordVisit(store(), german, QString(), today.addSecs(60)));
    // Kept under its address, as a page without a title was.
    ASSERT_TRUE(VLBrowsingHistory::recordVisit(
        store(), lookAlike + "?untitled", lookAlike + "?untitled", today.addSecs(120)));
    open();
    EXPECT_EQ(label(root, 3, "rowDetail")->text(), lookAlikeShown);
    EXPECT_EQ(label(root, 4, "rowDetail")->text(), germanShown);

    root->svsSegControl()->setCurrentIndex(1);
    tap(root, 0);
    VL4BookMarkViewController *day = top();
    ASSERT_NE(day, root);
    EXPECT_EQ(titles(day), QStringList({ lookAlikeShown + "?untitled", germanShown, "Sign in" }));
    EXPECT_EQ(label(day, 0, "rowDetail")->text(), lookAlikeShown + "?untitled");
    EXPECT_EQ(label(day, 1, "rowDetail")->text(), germanShown);
    EXPECT_EQ(label(day, 2, "rowDetail")->text(), lookAlikeShown);

    // A grid of its own, as above: one an earlier case left lists that case's history.
    QDContentView::releaseShared();
    std::unique_ptr<QWidget> home(QDContentView::instance());
    QListWidget *homeHistory = QDContentView::existing()->historyView()->list();
    QStringList shown;
    for (int row = 0; row < homeHistory->count(); ++row) {
        if (!homeHistory->item(row)->data(Qt::UserRole).toString().isEmpty())
            shown << homeHistory->item(row)->text() + "|" + homeHistory->item(row)->toolTip();
    }
    EXPECT_EQ(shown,
        QStringList({ lookAlikeShown + "?untitled|" + lookAlikeShown + "?untitled",
            germanShown + "|" + germanShown, "Sign in|" + lookAlikeShown }));
}

TEST_F(BookmarkPanelTest, ASwipedRowOffersEditAndNewFolderAndSwitchingToHistoryClosesIt)
{
    open();
    swipe(root, 0, 100); // right: edit and delete on the left
    ASSERT_NE(root->flankCell(), nullptr);
    EXPECT_EQ(root->flankCell()->x(), 130);
    EXPECT_EQ(root->rightBarButton(), root->addFolderBtnItem());
    press(root->swipeButton(VL4BookMarkViewController::EditLeftTag));
    auto *folderForm = qobject_cast<VLEditFolderController *>(nav->topViewController());
    ASSERT_NE(folderForm, nullptr);
    EXPECT_EQ(folderForm->folderNameTextField()->text(), "<b>F</b>");
    QTest::mouseClick(nav->backButton(), Qt::LeftButton);
    EXPECT_TRUE(VLWait::waitFor([&] { return root->rightBarButton() == root->refreshBtnItem(); }));

    swipe(root, 2, -100); // left: delete and edit on the right
    EXPECT_EQ(root->flankCell()->x(), -130);
    press(root->swipeButton(VL4BookMarkViewController::EditRightTag));
    auto *linkForm = qobject_cast<VLEditFavoriteController *>(nav->topViewController());
    ASSERT_NE(linkForm, nullptr);
    EXPECT_EQ(linkForm->URLTextfield()->text(), "http://top.test/");
    QTest::mouseClick(nav->backButton(), Qt::LeftButton);
    EXPECT_TRUE(VLWait::waitForAnimations());

    // New folder while a row is open: into this level's folder.
    tap(root, 0);
    VL4BookMarkViewController *f = top();
    swipe(f, 0, 100);
    press(f->rightBarButton());
    auto *newFolder = qobject_cast<VLAddNewFolderController *>(nav->topViewController());
    ASSERT_NE(newFolder, nullptr);
    EXPECT_EQ(newFolder->parentID(), qint32(folderF));
    EXPECT_EQ(newFolder->selectPathButton()->text(), "<b>F</b>");
    QTest::mouseClick(nav->backButton(), Qt::LeftButton);
    QTest::mouseClick(nav->backButton(), Qt::LeftButton);
    EXPECT_TRUE(VLWait::waitForAnimations());

    swipe(root, 1, 100);
    ASSERT_NE(root->flankCell(), nullptr);
    root->svsSegControl()->setCurrentIndex(1);
    EXPECT_EQ(root->flankCell(), nullptr); // at once, not animated
    EXPECT_FALSE(root->flankView()->isVisible());
    swipe(root, 0, 100);
    EXPECT_EQ(root->flankCell(), nullptr); // no swiping on history
    root->svsSegControl()->setCurrentIndex(0);
    swipe(root, 0, 100);
    EXPECT_NE(root->flankCell(), nullptr);
    swipe(root, 0, 100);
    EXPECT_TRUE(VLWait::waitFor([&] { return root->flankCell() == nullptr; }));

    // A right click opens a row as a swipe to the right does, and closes it again.
    QListWidget *list = root->xTableView();
    const QPoint onRow = list->visualItemRect(list->item(2)).center();
    QContextMenuEvent rightClick(QContextMenuEvent::Mouse, onRow, list->viewport()->mapToGlobal(onRow));
    QApplication::sendEvent(list->viewport(), &rightClick);
    EXPECT_TRUE(VLWait::waitForAnimations());
    EXPECT_EQ(root->flankCell(), list->itemWidget(list->item(2)));
    EXPECT_EQ(root->flankCell()->x(), 130);
    EXPECT_EQ(root->rightBarButton(), root->addFolderBtnItem());
}

TEST_F(BookmarkPanelTest, EveryButtonShowsAPicture)
{
    // The buttons carry no words: a picture that does not ship leaves a blank, dead-looking button.
    open();
    std::vector<VLButton *> buttons { root->refreshBtnItem(), root->addFolderBtnItem(),
        root->cleanBtnItem() };
    for (auto tag : { VL4BookMarkViewController::EditLeftTag, VL4BookMarkViewController::DeleteLeftTag,
             VL4BookMarkViewController::DeleteRightTag, VL4BookMarkViewController::EditRightTag })
        buttons.push_back(root->swipeButton(tag));
    for (VLButton *button : buttons) {
        ASSERT_NE(button, nullptr);
        EXPECT_FALSE(button->imageForState(VLButton::Normal).isNull()) << button->objectName().toStdString();
        EXPECT_FALSE(button->backgroundImageForState(VLButton::Highlighted).isNull())
            << button->objectName().toStdString();
    }
    swipe(root, 0, 100);
    press(root->swipeButton(VL4BookMarkViewController::EditLeftTag));
    auto *form = nav->topViewController();
    ASSERT_NE(form, nullptr);
    auto *done = nav->findChild<VLButton *>(QStringLiteral("doneButton"));
    ASSERT_NE(done, nullptr);
    EXPECT_FALSE(done->imageForState(VLButton::Normal).isNull());
}

TEST_F(BookmarkPanelTest, DeleteActsHalfASecondLaterOnTheEntryTakenAtTheTap)
{
    open();
    swipe(root, 0, 100);
    press(root->swipeButton(VL4BookMarkViewController::DeleteLeftTag));
    // F holds entries: asked first, and cancelling keeps it.
    EXPECT_EQ(alerts(tr("cancel")).size(), 1);
    passTheDeleteDelay();
    EXPECT_TRUE(exists(folderF));
    swipe(root, 0, 100);
    press(root->swipeButton(VL4BookMarkViewController::DeleteLeftTag));
    EXPECT_EQ(alerts(tr("delete")),
        (QStringList { tr("bookmark_delete_folder_title") + "|"
            + VLStringWithFormat(tr("bookmark_delete_folder_message"), { "<b>F</b>", "2" }) }));
    // Not at once; meanwhile a new row takes the first place and the list is reloaded by a sync.
    EXPECT_TRUE(exists(folderF));
    const quint32 newcomer = add(QStringLiteral("newcomer"), QStringLiteral("http://n.test/"), 0, 0);
    VLNotificationCenter::defaultCenter().post(VLSynSuccessNotification);
    EXPECT_TRUE(VLWait::waitFor([&] { return titles(root).value(0) == "newcomer"; }));
    EXPECT_TRUE(VLWait::waitFor([&] { return !exists(folderF); }));
    for (quint32 id : { folderF, linkInF, subS, linkInS })
        EXPECT_FALSE(exists(id)) << id;
    EXPECT_TRUE(exists(newcomer));
    // The list is read again and the swiped row closes after the entry has gone.
    EXPECT_TRUE(VLWait::waitFor([&] {
        return titles(root) == QStringList { "newcomer", "E", "top" }
        && root->rightBarButton() == root->refreshBtnItem() && !root->flankView()->isVisible();
    }));
    EXPECT_EQ(titles(root), (QStringList { "newcomer", "E", "top" }));
    EXPECT_EQ(root->rightBarButton(), root->refreshBtnItem());
    EXPECT_FALSE(root->flankView()->isVisible());

    // A level that goes before the half second deletes nothing.
    tap(root, 1);
    VL4BookMarkViewController *e = top();
    ASSERT_NE(e, root);
    const quint32 inE = add(QStringLiteral("in E"), QStringLiteral("http://e.test/"), qint32(emptyE), 0);
    e->getBookmarkData();
    swipe(e, 0, -100);
    press(e->swipeButton(VL4BookMarkViewController::DeleteRightTag));
    QTest::mouseClick(nav->backButton(), Qt::LeftButton);
    passTheDeleteDelay();
    EXPECT_TRUE(exists(inE));
}

TEST_F(BookmarkPanelTest, AFailedDeleteShowsTheStoreErrorAndKeepsTheRow)
{
    open();
    execute("CREATE TRIGGER no_delete BEFORE DELETE ON bookmarks BEGIN SELECT RAISE(ABORT, 'x'); END");
    swipe(root, 2, 100);
    press(root->swipeButton(VL4BookMarkViewController::DeleteLeftTag));
    EXPECT_TRUE(VLWait::waitFor([&] { return !alerts().isEmpty(); }));
    EXPECT_EQ(alerts(), (QStringList { tr("error") + "|" + tr("bookmark_store_error") }));
    EXPECT_TRUE(exists(linkTop));
    EXPECT_EQ(titles(root), (QStringList { "<b>F</b>", "E", "top" }));
}

// Another program holds the store's write lock: the delete waits for it off the main thread, the
// list is still read meanwhile, and the row goes once the delete is stored.
TEST_F(BookmarkPanelTest, ADeleteBehindAnotherProgramsLockGoesOnceStored)
{
    open();
    holdWriteLock();
    swipe(root, 2, 100); // "top", a link: no question
    press(root->swipeButton(VL4BookMarkViewController::DeleteLeftTag));
    passTheDeleteDelay();
    EXPECT_TRUE(alerts().isEmpty());
    EXPECT_TRUE(exists(linkTop));
    root->getBookmarkData();
    EXPECT_EQ(titles(root), (QStringList { "<b>F</b>", "E", "top" }));

    letGo();
    EXPECT_TRUE(VLWait::waitFor([&] { return !exists(linkTop); }));
    EXPECT_TRUE(VLWait::waitFor([&] { return titles(root) == QStringList { "<b>F</b>", "E" }; }));
    EXPECT_TRUE(alerts().isEmpty());
}

TEST_F(BookmarkPanelTest, OnlyTheLevelOnScreenAnswersASyncRun)
{
    open();
    QSignalSpy account(root, &VL4BookMarkViewController::accountScreenRequested);
    tap(root, 0);
    VL4BookMarkViewController *f = top();
    auto post = [](const QString &name) {
        VLNotificationCenter::defaultCenter().post(name);
        QCoreApplication::processEvents();
    };
    post(VLSynFailNotification);
    EXPECT_TRUE(f->infoView()->isShown());
    EXPECT_EQ(f->infoView()->label()->text(), tr("bookmark_syn_fail"));
    EXPECT_FALSE(root->infoView()->isShown());
    post(VLSynUserErrorNotification); // from a pushed level too
    EXPECT_EQ(account.size(), 1);

    QTest::mouseClick(nav->backButton(), Qt::LeftButton);
    post(VLSynNetworkErrorNotification);
    EXPECT_EQ(root->infoView()->label()->text(), tr("bookmark_syn_network_error"));
    EXPECT_TRUE(root->infoView()->isShown());

    // Success reloads the favourites, but not a history list.
    add(QStringLiteral("synced"), QStringLiteral("http://synced.test/"), 0, 0);
    root->svsSegControl()->setCurrentIndex(1);
    post(VLSynSuccessNotification);
    EXPECT_EQ(root->infoView()->label()->text(), tr("bookmark_syn_success"));
    EXPECT_TRUE(root->rootItems().isEmpty());
    root->svsSegControl()->setCurrentIndex(0);
    const int before = int(titles(root).size());
    add(QStringLiteral("synced 2"), QStringLiteral("http://synced2.test/"), 0, 0);
    post(VLSynSuccessNotification);
    EXPECT_EQ(titles(root).size(), before + 1);
    EXPECT_EQ(titles(root).first(), "synced 2");

    // The panel hidden (the browser closed it): it hears nothing.
    nav->hide();
    post(VLSynFailNotification);
    EXPECT_EQ(root->infoView()->label()->text(), tr("bookmark_syn_success"));
}

TEST_F(BookmarkPanelTest, TheGuestsSyncButtonAsksForTheSignInScreen)
{
    SynDelegate client;
    open();
    QSignalSpy account(root, &VL4BookMarkViewController::accountScreenRequested);
    press(root->refreshBtnItem());
    EXPECT_TRUE(VLWait::waitFor([&] { return client.synRequests() == 1 && account.size() == 1; }));
    EXPECT_EQ(client.synRequests(), 1);
    EXPECT_EQ(account.size(), 1);
    EXPECT_FALSE(root->infoView()->isShown());
}

} // namespace
