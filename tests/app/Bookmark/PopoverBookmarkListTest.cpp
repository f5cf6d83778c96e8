/*
 * Drives the bookmark list as a person would, with clicks, typed text and answered alerts, and
 * checks the rows, the navigation stack and the stored entries afterwards. The fixture puts a
 * top-level list at the root of a navigation stack; opening a folder or an editor pushes another
 * screen on it. Entries written straight into the store show up only after the list reads it
 * again, so the tests call reloadData() or trigger a reload before they look at rows. Sync runs
 * are played by posting notifications.
 */
#include "app/Bookmark/BookmarkEditControllerViewController.h"
#include "app/Bookmark/BookmarkViewController.h"
#include "core/Sync/Bookmarks/SynDelegate.h"
#include "platform/VLNotificationCenter.h"
#include "platform/VLStringFormat.h"
#include "tests/app/Bookmark/BookmarkScreenTest.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

class PopoverBookmarkListTest : public BookmarkScreenTest {
protected:
    // The list is reached through a plain pointer and the stack through nav, which the base class
    // resets in its TearDown; the pointer must not be used after that. A failed assertion here
    // keeps the test body from running.
    void SetUp() override
    {
        BookmarkScreenTest::SetUp();
        list = new BookmarkViewController(0);
        nav = std::make_unique<VLNavigationController>(list);
        nav->resize(320, 600);
        nav->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(nav.get()));
    }
    // Pending events are handled first so that the rows are laid out before the click position is
    // computed. The row must exist in the list.
    void clickRow(BookmarkViewController *on, int row)
    {
        QListWidget *view = on->listView();
        QCoreApplication::processEvents();
        QTest::mouseClick(
            view->viewport(), Qt::LeftButton, {}, view->visualItemRect(view->item(row)).center());
    }

    // Looks a row up by title so the tests don't depend on the order of the list. It gives the
    // first match, or -1 when there is none.
    static int rowOf(BookmarkViewController *on, const QString &title)
    {
        for (int row = 0; row < on->bookmarkList().size(); ++row) {
            if (on->bookmarkList()[row].title == title)
                return row;
        }
        return -1;
    }

    BookmarkViewController *list = nullptr;
};

// Rows: a link shows its address, a folder its number of direct entries, singular up to one.
TEST_F(PopoverBookmarkListTest, rowsShowAddressOrEntryCount)
{
    const QString one = tr("fav_single_item_description");
    const QString many = tr("fav_items_description");
    struct Case {
        int children;
        QString detail;
    };
    // Zero takes the singular wording too, so the switch to the plural lies between 1 and 2.
    const QList<Case> cases { { 0, "0 " + one }, { 1, "1 " + one }, { 2, "2 " + many }, { 3, "3 " + many } };
    for (const Case &c : cases) {
        const quint32 folder = add(QString("F%1").arg(c.children), QString(), 0);
        // Children alternate between links and folders: for three, c0 and c2 are links and c1 is a
        // folder. The count must therefore include both kinds.
        for (int i = 0; i < c.children; ++i)
            add(QString("c%1").arg(i), i % 2 ? QString() : QString("http://c%1.test/").arg(i),
                qint32(folder));
    }
    add("<i>Link</i>", "http://link.test/", 0);
    list->reloadData();
    ASSERT_EQ(list->bookmarkList().size(), cases.size() + 1);
    QMap<QString, QString> details;
    for (int row = 0; row < list->bookmarkList().size(); ++row)
        details.insert(list->rowTexts(row).value(0), list->rowTexts(row).value(1));
    for (const Case &c : cases)
        EXPECT_EQ(details.value(QString("F%1").arg(c.children)), c.detail) << c.children;
    EXPECT_EQ(details.value("<i>Link</i>"), "http://link.test/");
}

// A link opens in a new tab, a folder in a pushed list whose links still reach the browser; a
// delete takes a folder with everything below it.
TEST_F(PopoverBookmarkListTest, opensLinksAndFoldersAndDeletesSubtrees)
{
    // Five entries in all: Folder holds Inner and "in folder", Inner holds "deep", and "top" lies
    // beside Folder.
    const quint32 folder = add("Folder", QString(), 0);
    const quint32 inner = add("Inner", QString(), qint32(folder));
    add("deep", "http://deep.test/", qint32(inner));
    add("in folder", "http://in.test/", qint32(folder));
    add("top", "http://top.test/", 0);
    list->reloadData();
    // The spy listens to the top list alone, so the link clicked in the pushed list counts only if
    // its signal is passed on.
    QSignalSpy opened(list, &BookmarkViewController::openURLInNewTab);

    clickRow(list, rowOf(list, "top"));
    clickRow(list, rowOf(list, "Folder"));
    ASSERT_EQ(nav->count(), 2);
    auto *pushed = qobject_cast<BookmarkViewController *>(nav->topViewController());
    ASSERT_NE(pushed, nullptr);
    EXPECT_EQ(pushed->windowTitle(), "Folder");
    EXPECT_EQ(pushed->syncButton(), nullptr);
    clickRow(pushed, rowOf(pushed, "in folder"));
    ASSERT_EQ(opened.size(), 2);
    EXPECT_EQ(opened[0][0].toString(), "http://top.test/");
    EXPECT_EQ(opened[1][0].toString(), "http://in.test/");

    nav->popViewController();
    // A folder with entries goes only once the person has said so; a link goes at once.
    list->deleteRow(rowOf(list, "Folder"));
    // The message says 2, the direct entries Inner and "in folder"; "deep", one level further
    // down, is not counted.
    EXPECT_EQ(answerAlerts(tr("cancel")),
        (QStringList { tr("bookmark_delete_folder_title") + "|"
            + VLStringWithFormat(tr("bookmark_delete_folder_message"), { "Folder", "2" }) }));
    EXPECT_EQ(store()->intForQuery("select count(*) from bookmarks"), 5);
    list->deleteRow(rowOf(list, "Folder"));
    EXPECT_EQ(answerAlerts(tr("delete")).size(), 1);
    // There is no reloadData() after the delete, so the list has to drop the row by itself.
    EXPECT_EQ(list->bookmarkList().size(), 1);
    // Four of the five rows are gone: Folder, Inner, "deep" and "in folder". Leaving "deep" behind
    // would give 2.
    EXPECT_EQ(store()->intForQuery("select count(*) from bookmarks"), 1);
    list->deleteRow(rowOf(list, "top"));
    // An empty answer means no question was on screen, and the link is gone all the same.
    EXPECT_TRUE(answerAlerts(tr("delete")).isEmpty());
    EXPECT_TRUE(list->bookmarkList().isEmpty());

    // One entry is said as one, not as "the 1 entries".
    const quint32 single = add("Single", QString(), 0);
    add("only", "http://only.test/", qint32(single));
    list->reloadData();
    list->deleteRow(rowOf(list, "Single"));
    const QStringList asked = answerAlerts(tr("cancel"));
    EXPECT_EQ(asked,
        (QStringList { tr("bookmark_delete_folder_title") + "|"
            + VLStringWithFormat(tr("bookmark_delete_folder_message_one"), { "Single" }) }));
    EXPECT_FALSE(asked.join(QString()).contains(QStringLiteral(" 1 ")));
}

// In editing mode the toolbar adds through the editor, Save pops it only once stored, and a tap
// on a row edits that entry.
TEST_F(PopoverBookmarkListTest, editsThroughThePopoverEditor)
{
    add("Page", "http://page.test/", 0);
    list->reloadData();
    QTest::mouseClick(list->editButton(), Qt::LeftButton);
    ASSERT_TRUE(list->isEditing());
    EXPECT_TRUE(list->toolbar()->isVisible());
    EXPECT_FALSE(list->syncButton()->isEnabled());

    QTest::mouseClick(list->toolbar()->findChild<QPushButton *>("addBookmarkButton"), Qt::LeftButton);
    auto *editor = qobject_cast<BookmarkEditControllerViewController *>(nav->topViewController());
    ASSERT_NE(editor, nullptr);
    QTest::keyClicks(editor->titleField(), "Second");
    // This is the address Page already has in the same folder, so the first Save must be refused
    // and the editor must stay on top with its fields kept.
    QTest::keyClicks(editor->urlField(), "http://page.test/");
    editor->doneButton()->click();
    EXPECT_EQ(closeAlerts(), QStringList { tr("bookmark_alert_message_bookmark_conflict") });
    ASSERT_EQ(nav->topViewController(), editor);
    editor->urlField()->setText("http://second.test/");
    editor->doneButton()->click();
    QCoreApplication::processEvents();
    ASSERT_EQ(nav->topViewController(), list);
    // The new entry must come in through the list's own reappearing, as the test calls no
    // reloadData() after the save.
    list->viewWillAppear(false);
    ASSERT_EQ(list->bookmarkList().size(), 2);

    // The list is still in editing mode, so this click leads to the editor where it would
    // otherwise open the link.
    clickRow(list, rowOf(list, "Page"));
    auto *edit = qobject_cast<BookmarkEditControllerViewController *>(nav->topViewController());
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->windowTitle(), tr("bookmark_editview_title_edit_bookmark"));
}

// Sync: the guest is sent to sign in and no run starts; a run's start blocks row edits, its
// failure alerts, its success returns to the top level, reloads and shows the tip.
TEST_F(PopoverBookmarkListTest, followsTheSyncRun)
{
    // Counts the sync requests made while it exists; it has to be there before the button is
    // clicked for the zero below to mean anything.
    SynDelegate client;
    QSignalSpy signIn(list, &BookmarkViewController::accountScreenRequested);
    EXPECT_EQ(list->syncInfoView()->text(), tr("bookmark_sync_info_guest"));
    QTest::mouseClick(list->syncButton(), Qt::LeftButton);
    EXPECT_EQ(signIn.size(), 1);
    EXPECT_EQ(client.synRequests(), 0);

    VLNotificationCenter &center = VLNotificationCenter::defaultCenter();
    for (const QString &failure :
        { VLSynFailNotification, VLSynUserErrorNotification, VLSynNetworkErrorNotification }) {
        // Each failure gets its own start, and its alert is closed before the next round, so every
        // round sees exactly one alert. The state is read straight after post(), with no event
        // handling between, so the list must react during the call.
        center.post(VLSynStartNotification);
        EXPECT_TRUE(list->isSynchronizating());
        EXPECT_FALSE(list->canEditRow());
        center.post(failure);
        EXPECT_FALSE(list->isSynchronizating());
        EXPECT_EQ(closeAlerts(), QStringList { tr("bookmark_syn_fail") });
    }

    // Opening a folder gives the successful run a level to return from.
    add("Folder", QString(), 0);
    list->reloadData();
    clickRow(list, rowOf(list, "Folder"));
    ASSERT_EQ(nav->count(), 2);
    // Stored without telling the list, so the final count of 2, Folder and Synced, proves that
    // success reloads it.
    add("Synced", "http://synced.test/", 0);
    QVariantMap tip;
    center.addObserver(this, "vlcmd:show_tips_view", [&](const VLNotification &n) { tip = n.userInfo; });
    center.post(VLSynStartNotification);
    center.post(VLSynSuccessNotification);
    // The observer writes to a local variable by reference and must be gone before the test
    // returns.
    center.removeObserver(this);
    QCoreApplication::processEvents();
    EXPECT_EQ(nav->count(), 1);
    EXPECT_EQ(list->bookmarkList().size(), 2);
    EXPECT_TRUE(list->canEditRow());
    EXPECT_EQ(tip.value("tips").toString(), tr("bookmark_syn_success"));
    EXPECT_EQ(tip.value("image").toString(), "Right.png");
}

} // namespace
