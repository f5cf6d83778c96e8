// The address field's add-to panel in a running browser: each row's effect on the stores, the
// refusals of a page already added, the folder chooser, the internal pages, the mail and the
// guest's send-to-device question with its one-time badge.
#include "app/Bookmark/VLBookmarkStoreAccess.h"
#include "app/CloudPush/VLCloudPromoteController.h"
#include "app/MainPage/VLLeftTopMenuController.h"
#include "core/Bookmark/BookmarkDBUtils.h"
#include "core/Databases/VLDatabaseManager.h"
#include "core/Databases/VLDatabaseUtils.h"
#include "core/Library/Database/VLDatabase.h"
#include "core/Library/Database/VLDatabaseQueue.h"
#include "core/Library/Database/VLResultSet.h"
#include "core/QuickAccess/QDConfigManager.h"
#include "core/QuickAccess/QDDataBaseUtils.h"
#include "platform/VLImage.h"
#include "platform/VLLocalization.h"
#include "platform/VLNotificationCenter.h"
#include "platform/VLProgressHUD.h"
#include "tests/app/Support/BrowserControllerFixture.h"

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <sqlcipher/sqlite3.h>

namespace {

// Drives the add-to panel with real mouse clicks and key presses in a live browser window, then
// judges each action by what the stores hold and what the notices say. A test opens a page, opens
// the panel from the address field's left button, clicks a row and lets expectClosedWithTip check
// the ending. Bookmarks are read back through the store rather than from the panel, which is gone
// by then. Notices are deleted once checked, so that one test can run several actions in a row.
class AddToMenuTest : public BrowserControllerTest {
protected:
    // The mail opener and the observer capture locals of the test body by reference, and those are
    // gone by now. Both are dropped before the base class takes the browser down, so nothing that
    // happens during the shutdown can call them.
    void TearDown() override
    {
        VLCloudPromoteController::setMailOpener(nullptr);
        VLNotificationCenter::defaultCenter().removeObserver(this);
        BrowserControllerTest::TearDown();
    }

    // The browser starts on the first call only; later calls load the new address in the selected
    // tab. The title is set by hand without waiting for the load, so the made-up hosts need not
    // answer.
    void openPage(const QString &url, const QString &title)
    {
        if (!browser)
            startBrowser();
        browser->loadUrlOrSearchKeywordInSelectedTab(url);
        browser->selectedController()->setTitle(title);
    }

    // Each call opens the panel anew, so its icons reflect the stores at that moment. The result
    // may be null, which is why callers assert on it before using it.
    VLLeftTopMenuController *openMenu()
    {
        QToolButton *button = browser->addressTextField()->leftButton();
        EXPECT_TRUE(button->isEnabled());
        QTest::mouseClick(button, Qt::LeftButton);
        return browser->addToMenu();
    }

    QList<VLProgressHUD *> tipsShown() const
    {
        return browser->browserView()->findChildren<VLProgressHUD *>();
    }

    // After an action: the panel has gone and, once the write is done, the notice says this.
    void expectClosedWithTip(const QString &key)
    {
        // Carries out pending deleteLater calls now. Without this, a panel closed that way would
        // still exist when the next two lines look for it.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_FALSE(browser->addToMenu());
        EXPECT_FALSE(browser->addToDimmingView());
        // The write may finish after the click has returned, so the notice is waited for, up to 30
        // seconds.
        EXPECT_TRUE(waitFor([&] { return !tipsShown().isEmpty(); }, 30000)) << "no notice";
        QStringList tips;
        // Every notice of the panel carries its mark: a tick for what was added only.
        const QString mark = key == QLatin1String("sucessful") ? QStringLiteral("Right.png")
            : key == QLatin1String("already_exists")           ? QStringLiteral("Tips_Icon_Info.png")
                                                               : QStringLiteral("Account_Notice_Failure.png");
        const QImage expected = VLImage::named(mark).pixmap().toImage();
        for (VLProgressHUD *hud : browser->browserView()->findChildren<VLProgressHUD *>()) {
            tips.append(hud->labelText());
            // The mark is compared as pixels. QImage counts images of different formats as
            // unequal, so the shown picture is first converted to the format of the expected one.
            auto *picture = qobject_cast<QLabel *>(hud->customView());
            // A failed ASSERT leaves only this helper, not the test that called it, and the
            // notices then stay undeleted.
            ASSERT_TRUE(picture && !picture->pixmap().isNull()) << hud->labelText().toStdString();
            EXPECT_EQ(picture->pixmap().toImage().convertToFormat(expected.format()), expected)
                << hud->labelText().toStdString() << " without " << mark.toStdString();
        }
        EXPECT_TRUE(tips.contains(VLLocalizedString(key))) << tips.join(QLatin1Char('|')).toStdString();
        // A notice left here would satisfy the wait of the next call at once, with the text of the
        // earlier action.
        for (VLProgressHUD *hud : browser->browserView()->findChildren<VLProgressHUD *>())
            delete hud;
    }

    // Lists the direct entries of one folder, 0 being the root. A failed read is recorded as a
    // test failure, so an empty list by itself means an empty folder.
    static QList<Bookmark> children(qint32 folder)
    {
        QList<Bookmark> list;
        EXPECT_TRUE(VLBookmarkStoreAccess::run([&](VLDatabase *db) {
            list = BookmarkDBUtils::selectBookmarksInDBDb(folder, db);
            return true;
        }));
        return list;
    }

    // Type 1 makes the entry a folder, and it goes in at position 0 of its parent. An insert that
    // gives no positive id fails the expectation; the id is narrowed to the 32 bits that
    // children() takes.
    static qint32 addFolder(const QString &name, qint32 parent)
    {
        qint64 id = 0;
        EXPECT_TRUE(VLBookmarkStoreAccess::run([&](VLDatabase *db) {
            Bookmark folder(name, QString());
            folder.type = 1;
            id = BookmarkDBUtils::insertBookmarkInDBParentPositionDb(folder, parent, 0, db);
            return id > 0;
        }));
        return qint32(id);
    }
};

TEST_F(AddToMenuTest, FavouritesGoToTheRootOrTheChosenFolderOnceOnly)
{
    // The name holds an ampersand and tags on purpose: the button and the label below treat these
    // differently, and both must show them literally.
    const qint32 news = addFolder(QStringLiteral("News & <b>Views</b>"), 0);
    openPage(QStringLiteral("http://a.test/one"), QStringLiteral("One"));

    // Without a choice: the root, at position 0, before what was there.
    VLLeftTopMenuController *menu = openMenu();
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->favoritesIcon(), QStringLiteral("TopMenu_Icon_Favorites"));
    QTest::mouseClick(menu->favoritesButton(), Qt::LeftButton);
    expectClosedWithTip(QStringLiteral("sucessful"));
    QList<Bookmark> root = children(0);
    // The News folder made above and the new bookmark; the bookmark must come first.
    ASSERT_EQ(root.size(), 2);
    EXPECT_EQ(root.first().URL, QStringLiteral("http://a.test/one"));
    EXPECT_EQ(root.first().title, QStringLiteral("One"));

    // A chosen folder, from the list the folder part opens; a blank title becomes the address.
    openPage(QStringLiteral("http://a.test/two"), QStringLiteral("  "));
    menu = openMenu();
    ASSERT_TRUE(menu);
    QTest::mouseClick(menu->folderButton(), Qt::LeftButton);
    ASSERT_TRUE(menu->isCatalogShown());
    ASSERT_TRUE(menu->folderList());
    QList<QPushButton *> rows = menu->folderList()->findChildren<QPushButton *>();
    ASSERT_EQ(rows.size(), 2);
    // A push button reads a single ampersand as a shortcut mark, so the text needs it doubled to
    // show one. The tags need no escaping there.
    EXPECT_EQ(rows.at(1)->text(), QStringLiteral("News && <b>Views</b>"));
    QTest::mouseClick(rows.at(1), Qt::LeftButton);
    EXPECT_FALSE(menu->isCatalogShown());
    EXPECT_EQ(menu->choosedPath().ID, quint32(news));
    EXPECT_EQ(menu->folderLabel()->text(), QStringLiteral("News & <b>Views</b>"));
    // With automatic detection a QLabel could take the tags for rich text and show Views in bold,
    // so the format has to be plain.
    EXPECT_EQ(menu->folderLabel()->textFormat(), Qt::PlainText);
    QTest::mouseClick(menu->favoritesButton(), Qt::LeftButton);
    expectClosedWithTip(QStringLiteral("sucessful"));
    const QList<Bookmark> inNews = children(news);
    ASSERT_EQ(inNews.size(), 1);
    EXPECT_EQ(inNews.first().title, QStringLiteral("http://a.test/two"));

    // The same address again, whatever folder is chosen: refused, nothing written.
    menu = openMenu();
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->favoritesIcon(), QStringLiteral("AddTo_Icon_Favorites_Pressed"));
    QTest::mouseClick(menu->favoritesButton(), Qt::LeftButton);
    expectClosedWithTip(QStringLiteral("already_exists"));
    // Still the folder and the first page in the root, and the second page alone in News.
    EXPECT_EQ(children(0).size(), 2);
    EXPECT_EQ(children(news).size(), 1);
}

// On a full disk the bookmark cannot be written (Ctrl+D, here): the notice says so, under a
// failure's mark, never a tick.
TEST_F(AddToMenuTest, AFavouriteThatCannotBeWrittenSaysSoWithoutATick)
{
    // A title long enough to need pages of its own, and a database that may grow no more.
    openPage(QStringLiteral("http://full.test/"), QString(20000, QLatin1Char('x')));
    // On the connection the bookmarks are written through.
    auto limitPages = [](const QString &count) {
        const std::shared_ptr<VLDatabase> writer = VLDatabaseManager::sharedInstance()->databaseWithPath(
            VLDatabaseUtils::currentUserDatabaseQueue()->path());
        const auto rs
            = writer ? writer->executeQuery(QStringLiteral("PRAGMA max_page_count = ") + count) : nullptr;
        return rs && rs->next();
    };
    // SQLite does not lower the limit below the present size of the file. Asking for 1 page
    // therefore means no growth from here: a database of 40 pages would stay capped at 40.
    ASSERT_TRUE(limitPages(QStringLiteral("1")));
    // Registered before the steps that can end the test early, so the connection does not keep the
    // cap. The number is 2^30 - 1 pages.
    addCleanup([limitPages] { limitPages(QStringLiteral("1073741823")); });
    // Qt delivers a shortcut only in the active window, so Ctrl+D would be lost without this wait.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    QTest::keyClick(window.get(), Qt::Key_D, Qt::ControlModifier);
    expectClosedWithTip(QStringLiteral("add_to_failed"));
    for (const Bookmark &entry : children(0))
        EXPECT_NE(entry.URL, QStringLiteral("http://full.test/"));
}

// Another program holds the user's database's write lock (Ctrl+D, here): the window goes on at
// once, the screens still read the bookmarks, and the notice comes when the bookmark is written.
TEST_F(AddToMenuTest, AFavouriteAddedWhileAnotherProgramWritesAnswersWhenStored)
{
    openPage(QStringLiteral("http://held.test/"), QStringLiteral("Held"));
    sqlite3 *other = nullptr;
    // SQLite locks work between connections, so a second one in this process can play the other
    // program. Without the create flag, a wrong path fails here instead of making a new, empty
    // file.
    ASSERT_EQ(sqlite3_open_v2(VLDatabaseUtils::currentUserDatabaseQueue()->path().toUtf8().constData(),
                  &other, SQLITE_OPEN_READWRITE, nullptr),
        SQLITE_OK);
    // Closing a connection rolls back its open transaction, so the lock goes even if an assertion
    // ends the test before the COMMIT.
    addCleanup([other] { sqlite3_close(other); });
    // IMMEDIATE takes the write lock at once; a plain BEGIN would take none until its first write.
    // Other connections can still read.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    QTest::keyClick(window.get(), Qt::Key_D, Qt::ControlModifier);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(browser->addToMenu());
    // Checked without waiting, while the lock is surely still held.
    EXPECT_TRUE(tipsShown().isEmpty()) << "answered before the bookmark was written";
    EXPECT_TRUE(children(0).isEmpty());

    // Nothing was changed in this transaction, so the commit only releases the lock and lets the
    // waiting bookmark through.
    ASSERT_EQ(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    expectClosedWithTip(QStringLiteral("sucessful"));
    const QList<Bookmark> root = children(0);
    ASSERT_EQ(root.size(), 1);
    EXPECT_EQ(root.first().URL, QStringLiteral("http://held.test/"));
}

TEST_F(AddToMenuTest, QuickAccessAnnouncesOnlyARealTile)
{
    QList<QDItemInfo> announced;
    VLNotificationCenter::defaultCenter().addObserver(
        this, QStringLiteral("vl:finish_add"), [&](const VLNotification &note) {
            // Keeps the tile each announcement carries, so that both the number of announcements
            // and their content can be checked.
            announced.append(note.userInfo.value(VLItemInfoKey).value<QDItemInfo>());
        });
    openPage(QStringLiteral("http://q.test/"), QStringLiteral("Q"));

    VLLeftTopMenuController *menu = openMenu();
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->quickAccessIcon(), QStringLiteral("TopMenu_Icon_QuickAddress"));
    QTest::mouseClick(menu->quickAccessButton(), Qt::LeftButton);
    expectClosedWithTip(QStringLiteral("sucessful"));
    ASSERT_EQ(announced.size(), 1);
    EXPECT_EQ(announced.first().url(), QStringLiteral("http://q.test/"));
    EXPECT_EQ(announced.first().title(), QStringLiteral("Q"));
    EXPECT_TRUE(QDDataBaseUtils::checkForSameUrl(QStringLiteral("http://q.test/")));

    menu = openMenu();
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->quickAccessIcon(), QStringLiteral("AddTo_Icon_Quick-Access_Pressed"));
    QTest::mouseClick(menu->quickAccessButton(), Qt::LeftButton);
    expectClosedWithTip(QStringLiteral("already_exists"));
    // The count stays at one: the refused second add must not announce anything.
    EXPECT_EQ(announced.size(), 1);
}

TEST_F(AddToMenuTest, InternalPagesOfferOnlyTheFolderList)
{
    openPage(QStringLiteral("vl://home"), QString());
    VLLeftTopMenuController *menu = openMenu();
    ASSERT_TRUE(menu);
    for (QPushButton *button : { menu->favoritesButton(), menu->quickAccessButton(), menu->shareButton(),
             menu->sendToDeviceButton() })
        EXPECT_FALSE(button->isEnabled()) << button->text().toStdString();
    EXPECT_EQ(menu->favoritesIcon(), QStringLiteral("TopMenu_Icon_Favorites_Disabled"));
    EXPECT_EQ(menu->quickAccessIcon(), QStringLiteral("TopMenu_Icon_QuickAddress_Disabled"));
    QTest::mouseClick(menu->folderButton(), Qt::LeftButton);
    EXPECT_TRUE(menu->isCatalogShown());
    // A click beside the panel closes it without an action.
    QTest::mouseClick(browser->addToDimmingView(), Qt::LeftButton, {}, QPoint(2, 2));
    // expectClosedWithTip would wait for a notice, and this way of closing gives none, so the
    // deletion is flushed here directly.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(browser->addToMenu());
    EXPECT_TRUE(children(0).isEmpty());
}

TEST_F(AddToMenuTest, ShareMailsTitleAndAddressEncoded)
{
    QList<QUrl> mails;
    // The opener reads this by reference, so changing it later changes its answer without
    // installing another opener.
    bool taken = true;
    VLCloudPromoteController::setMailOpener([&](const QUrl &url) {
        mails.append(url);
        return taken;
    });
    // The address contains characters that would break a mail link if left bare: an unescaped
    // ampersand would end the body after "x=1", and the # would start a fragment.
    const QString address = QStringLiteral("http://m.test/a?x=1&y=%E4%B8%AD#f");
    const QString title = QStringLiteral("Fish & chips = 100% \u4e2d?");
    openPage(address, title);
    VLLeftTopMenuController *menu = openMenu();
    ASSERT_TRUE(menu);
    QTest::mouseClick(menu->shareButton(), Qt::LeftButton);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(browser->addToMenu());
    ASSERT_EQ(mails.size(), 1);
    EXPECT_EQ(mails.first().scheme(), QStringLiteral("mailto"));
    // An empty path means that no recipient is filled in.
    EXPECT_TRUE(mails.first().path().isEmpty());
    const QUrlQuery query(mails.first());
    EXPECT_EQ(query.queryItemValue(QStringLiteral("subject"), QUrl::FullyDecoded), title);
    // Decoding happens once, so the %E4 in the address must travel as %25E4 to come back as %E4.
    // Sent as it is, it would come back as the Chinese character and differ.
    EXPECT_EQ(query.queryItemValue(QStringLiteral("body"), QUrl::FullyDecoded), address);
    EXPECT_TRUE(alertTexts().isEmpty());

    // Nothing takes the mail: the browser asks for a mailbox.
    taken = false;
    menu = openMenu();
    ASSERT_TRUE(menu);
    QTest::mouseClick(menu->shareButton(), Qt::LeftButton);
    ASSERT_EQ(alertTexts().size(), 1);
    EXPECT_TRUE(
        alertTexts().first().contains(VLLocalizedString(QStringLiteral("please_setting_the_mailbox"))));
    dismissAlerts();
}

TEST_F(AddToMenuTest, GuestSendToDeviceAsksToSignInAndTheBadgeGoes)
{
    openPage(QStringLiteral("http://d.test/"), QStringLiteral("D"));
    VLLeftTopMenuController *menu = openMenu();
    ASSERT_TRUE(menu);
    // isHidden() asks about the badge's own state, whether or not its parents are on screen.
    EXPECT_FALSE(menu->deviceBadge()->isHidden());
    QTest::mouseClick(menu->sendToDeviceButton(), Qt::LeftButton);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(browser->addToMenu());

    QMessageBox *question = nullptr;
    // Looks for a box that is visible, since hidden ones may also be children of the window.
    for (QMessageBox *box : window->findChildren<QMessageBox *>()) {
        if (box->isVisible())
            question = box;
    }
    ASSERT_TRUE(question);
    // A question, not an error: titled and answered with signing in.
    EXPECT_EQ(question->windowTitle(), VLLocalizedString(QStringLiteral("account_signin")));
    EXPECT_EQ(question->icon(), QMessageBox::Question);
    EXPECT_FALSE((question->windowTitle() + question->text())
                     .contains(VLLocalizedString(QStringLiteral("error")), Qt::CaseInsensitive));
    // The message may stand in the main text or in the informative text, so both are searched
    // together.
    EXPECT_TRUE((question->text() + question->informativeText())
                    .contains(VLLocalizedString(QStringLiteral("vl4_devices_no_login"))));
    QStringList answers;
    QAbstractButton *signIn = nullptr;
    for (QAbstractButton *button : question->buttons()) {
        answers.append(button->text());
        if (button->text() == VLLocalizedString(QStringLiteral("account_signin")))
            signIn = button;
    }
    EXPECT_TRUE(answers.contains(VLLocalizedString(QStringLiteral("prompt_no"))));
    ASSERT_TRUE(signIn) << answers.join('|').toStdString();
    signIn->click();
    // Agreeing must lead on to the account sheet, which may open after the click has returned.
    EXPECT_TRUE(waitFor([&] { return browser->accountSheet() != nullptr; }, 5000));

    // The badge shows no more, though the tap only led to the question.
    EXPECT_FALSE(VLLeftTopMenuController::ifShowDeviceNew());
}

} // namespace
