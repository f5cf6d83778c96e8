/*
 * Drives the add-folder, edit-folder and edit-bookmark forms and the folder chooser with mouse and
 * key events, then checks both the navigation stack and the rows in the store. A test typically
 * adds rows, pushes a form over a blank root page, fills it in, saves, and reads the rows back
 * with SQL or by id. Saving is asynchronous, so alerts, stack and rows are looked at only after a
 * wait for the form to finish. A refused or failed save leaves the form on top with an alert,
 * while a stored one takes it off the stack.
 */
#include "app/Base/VLButton.h"
#include "app/Bookmark/FolderListController.h"
#include "app/Bookmark/VLAddNewFolderController.h"
#include "app/Bookmark/VLEditFavoriteController.h"
#include "app/Bookmark/VLEditFolderController.h"
#include "core/Bookmark/BookmarkDBUtils.h"
#include "core/Bookmark/VLBookMarkCommon.h"
#include "core/Databases/VLDatabaseUtils.h"
#include "core/Library/Database/VLDatabase.h"
#include "core/Library/Database/VLDatabaseQueue.h"
#include "platform/VLLocalization.h"
#include "platform/VLNavigationController.h"
#include "tests/app/Bookmark/BookmarkScreenTest.h"
#include "tests/support/VLWaitFor.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace {

// Fixture whose helpers act on the shared navigation controller and store, so a form has to be
// pushed before it is typed into or saved.
class BookmarkFormsTest : public BookmarkScreenTest {
protected:
    void SetUp() override
    {
        BookmarkScreenTest::SetUp();
        // The blank widget is the bottom of the stack, so nav->count() == 1 later means that the
        // pushed form has gone back.
        nav = std::make_unique<VLNavigationController>(new QWidget);
        nav->resize(311, 700);
        nav->show();
    }

    // Reads the entry afresh from the store, so a check sees what was written and not what a form
    // holds. The id must belong to a stored row, because the lookup's result is dereferenced at
    // once.
    Bookmark row(quint32 id)
    {
        Bookmark found;
        store()->inDatabase(
            [&](VLDatabase *db) { found = *BookmarkDBUtils::bookmarkWithIDDb(qint32(id), db); });
        return found;
    }
    // Counts folders and links alike, in all parents.
    int count() { return store()->intForQuery(QStringLiteral("SELECT COUNT(*) FROM bookmarks")); }

    template <typename Form> Form *push(Form *form)
    {
        nav->pushViewController(form);
        return form;
    }
    // The save button, then the store's answer (the save is written off the main thread).
    void save(VLBookmarkFormController *form)
    {
        // A stored save takes the form off the stack and may delete it, so the wait goes through a
        // guarded pointer: it ends when the form is gone or when it is still there but no longer
        // saving, as after a refusal.
        QPointer<VLBookmarkFormController> watched(form);
        QTest::mouseClick(form->doneButton(), Qt::LeftButton);
        EXPECT_TRUE(VLWait::waitFor([&] { return !watched || !watched->isSaving(); }));
    }
    // Replaces the field's content. An empty text passes the printable test and just leaves the
    // field cleared, while "\t\n" fails it and is inserted, so neither character acts as a key
    // press.
    void type(QLineEdit *field, const QString &text)
    {
        field->clear();
        // Key clicks know printable ASCII only; other text is pasted.
        const bool printable
            = std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u' ' && c <= u'~'; });
        if (printable)
            QTest::keyClicks(field, text);
        else
            field->insert(text);
    }
    // Gives null when the click did not bring a chooser to the top, which callers can assert on
    // before using it.
    FolderListController *openChooser(VLBookmarkFormController *form)
    {
        QTest::mouseClick(form->selectPathButton(), Qt::LeftButton);
        return qobject_cast<FolderListController *>(nav->topViewController());
    }
    static QStringList rowTitles(FolderListController *chooser)
    {
        QStringList titles;
        for (int i = 0; i < chooser->folderListTableView()->count(); ++i) {
            QWidget *cell
                = chooser->folderListTableView()->itemWidget(chooser->folderListTableView()->item(i));
            auto *label = cell->findChild<QLabel *>(QStringLiteral("folderTitle"));
            // text() returns the raw string whatever the format, so only this check shows that a
            // name such as "<b>B</b>" is displayed literally and not rendered as markup.
            EXPECT_EQ(label->textFormat(), Qt::PlainText);
            titles << label->text();
        }
        return titles;
    }
};

// The name is tested for blankness but stored untrimmed: "   " and "\t\n" are refused, " a " is
// kept with its spaces.
TEST_F(BookmarkFormsTest, NewFolderRefusesBlankNamesAndStoresTheNameAsTyped)
{
    const quint32 seven = add(QStringLiteral("seven"), QString(), 0);
    const quint32 old = add(QStringLiteral("old"), QString(), qint32(seven), 0);
    struct Case {
        QString name;
        bool stored;
    };
    // The refused names come first because the changed flag must still be false after them; the
    // stored " a " sets it, and nothing here resets it.
    for (const Case &c : { Case { QStringLiteral("   "), false }, Case { QStringLiteral("\t\n"), false },
             Case { QStringLiteral(" a "), true } }) {
        SCOPED_TRACE(c.name.toStdString());
        const int before = count();
        auto *form = push(new VLAddNewFolderController(qint32(seven), QStringLiteral("seven")));
        EXPECT_EQ(form->selectPathButton()->text(), QStringLiteral("seven"));
        type(form->folderNameTextField(), c.name);
        save(form);
        if (!c.stored) {
            EXPECT_EQ(closeAlerts(), QStringList { tr("left_side_bar_title_null_error") });
            EXPECT_EQ(count(), before);
            EXPECT_FALSE(VLBookMarkCommon::getBookMarkCommom()->isFavChanged());
            EXPECT_EQ(nav->topViewController(), form);
            EXPECT_EQ(form->folderNameTextField()->text(), c.name);
            // A refused form stays on the stack, so it is taken off by hand; otherwise the count
            // of 1 expected after the stored case would not hold.
            nav->popViewController();
            continue;
        }
        EXPECT_EQ(closeAlerts(), QStringList());
        EXPECT_EQ(nav->count(), 1);
        EXPECT_EQ(count(), before + 1);
        EXPECT_TRUE(VLBookMarkCommon::getBookMarkCommom()->isFavChanged());
        const auto children = [&] {
            QList<Bookmark> list;
            store()->inDatabase(
                [&](VLDatabase *db) { list = BookmarkDBUtils::selectBookmarksInDBDb(qint32(seven), db); });
            return list;
        }();
        // Asserted, not just expected, since the next lines index both entries. "old" was added at
        // position 0, yet the new folder is listed ahead of it.
        ASSERT_EQ(children.size(), 2);
        EXPECT_EQ(children.at(0).title, QStringLiteral(" a ")); // first in folder 7, untrimmed
        EXPECT_EQ(children.at(1).ID, old);
    }

    // Return in the name saves, as the save button does.
    const int before = count();
    auto *form = push(new VLAddNewFolderController(qint32(seven), QStringLiteral("seven")));
    type(form->folderNameTextField(), QStringLiteral("by Return"));
    // save() would click the button, so the wait is repeated here for a save started by the Return
    // key.
    QPointer<VLBookmarkFormController> watched(form);
    QTest::keyClick(form->folderNameTextField(), Qt::Key_Return);
    EXPECT_TRUE(VLWait::waitFor([&] { return !watched || !watched->isSaving(); }));
    EXPECT_EQ(closeAlerts(), QStringList());
    EXPECT_EQ(nav->count(), 1);
    EXPECT_EQ(count(), before + 1);
}

// The form starts with folder "seven" as parent; picking row 0, the root, has to replace that, so
// the stored parent is 0 and not the id of "seven".
TEST_F(BookmarkFormsTest, PickingTheRootInTheChooserPutsTheNewFolderThere)
{
    const quint32 seven = add(QStringLiteral("seven"), QString(), 0);
    auto *form = push(new VLAddNewFolderController(qint32(seven), QStringLiteral("seven")));
    FolderListController *chooser = openChooser(form);
    ASSERT_NE(chooser, nullptr);
    EXPECT_EQ(rowTitles(chooser), (QStringList { tr("fav_Favorites"), QStringLiteral("seven") }));
    // Two rows in the panel's width: no scroll bar, each row as wide as the list shows.
    QListWidget *list = chooser->folderListTableView();
    // The list must be on screen before the checks below: a scroll bar inside a hidden window
    // reports itself as not visible, and they would pass without proving anything.
    ASSERT_TRUE(VLWait::waitFor([&] { return list->isVisible(); }));
    EXPECT_FALSE(list->horizontalScrollBar()->isVisible());
    EXPECT_FALSE(list->verticalScrollBar()->isVisible());
    for (int i = 0; i < list->count(); ++i)
        EXPECT_TRUE(list->viewport()->rect().contains(list->visualItemRect(list->item(i)))) << i;
    chooser->selectRow(0);
    EXPECT_EQ(nav->topViewController(), form);
    EXPECT_EQ(form->selectPathButton()->text(), tr("fav_Favorites"));
    type(form->folderNameTextField(), QStringLiteral("top"));
    save(form);
    const auto id = store()->intForQuery(QStringLiteral("SELECT parent FROM bookmarks WHERE title = 'top'"));
    EXPECT_EQ(id, 0);
}

// The tree is A > A1 > A1x with a link in A, and B beside A. Editing A must not offer A or
// anything below it as a parent, which leaves the root and B; links are not listed at all.
TEST_F(BookmarkFormsTest, FolderChooserLeavesOutTheEditedSubtreeAndListsFoldersMadeFromIt)
{
    const quint32 a = add(QStringLiteral("A"), QString(), 0);
    const quint32 a1 = add(QStringLiteral("A1"), QString(), qint32(a));
    add(QStringLiteral("A1x"), QString(), qint32(a1));
    add(QStringLiteral("<b>B</b>"), QString(), 0);
    add(QStringLiteral("link"), QStringLiteral("http://a.test/"), qint32(a));

    auto *form = push(new VLEditFolderController(row(a)));
    FolderListController *chooser = openChooser(form);
    ASSERT_NE(chooser, nullptr);
    EXPECT_EQ(rowTitles(chooser), (QStringList { tr("fav_Favorites"), QStringLiteral("<b>B</b>") }));

    QTest::mouseClick(chooser->findChild<QPushButton *>(QStringLiteral("addButton")), Qt::LeftButton);
    auto *newFolder = qobject_cast<VLAddNewFolderController *>(nav->topViewController());
    ASSERT_NE(newFolder, nullptr);
    type(newFolder->folderNameTextField(), QStringLiteral("C"));
    save(newFolder);
    // Saving the new folder goes back one step, to the chooser and not to the edit form. Its list
    // must by then include C and still leave out A1.
    ASSERT_EQ(nav->topViewController(), chooser);
    EXPECT_TRUE(rowTitles(chooser).contains(QStringLiteral("C")));
    EXPECT_FALSE(rowTitles(chooser).contains(QStringLiteral("A1")));

    // An edit form of a link leaves every folder in.
    nav->popToRootViewController();
    // A1 is itself a folder, handed to the link form on purpose: its child A1x stays listed, so
    // the exclusion depends on the kind of form and not on the row.
    auto *linkForm = push(new VLEditFavoriteController(row(a1)));
    EXPECT_TRUE(rowTitles(openChooser(linkForm)).contains(QStringLiteral("A1x")));
}

// Saving without choosing a folder keeps the parent; choosing one changes it.
TEST_F(BookmarkFormsTest, EditFolderKeepsOrMovesItsParentAndShowsNamesAsText)
{
    const quint32 markup = add(QStringLiteral("<i>home</i>"), QString(), 0);
    const quint32 other = add(QStringLiteral("other"), QString(), 0);
    const quint32 folder = add(QStringLiteral("f"), QString(), qint32(markup));

    auto *form = push(new VLEditFolderController(row(folder)));
    EXPECT_EQ(form->selectPathButton()->text(), QStringLiteral("<i>home</i>"));
    type(form->folderNameTextField(), QStringLiteral(" g "));
    save(form);
    EXPECT_EQ(row(folder).title, QStringLiteral(" g "));
    EXPECT_EQ(row(folder).parentID, markup);
    EXPECT_TRUE(VLBookMarkCommon::getBookMarkCommom()->isFavChanged());

    // The first form went back when it was saved, so a new one is made from the row as now stored.
    form = push(new VLEditFolderController(row(folder)));
    // Sets the destination directly, without going through the chooser.
    form->selectPathInfoBack(row(other));
    save(form);
    EXPECT_EQ(row(folder).parentID, other);
}

// The twin shares the link's address, so a duplicate check run on an unchanged address would
// refuse the plain rename. Once the address is changed, the check covers other folders too.
TEST_F(BookmarkFormsTest, EditBookmarkChecksOnlyAChangedAddressAndMovesKeepingThePosition)
{
    const quint32 target = add(QStringLiteral("target"), QString(), 0);
    for (int i = 0; i < 3; ++i)
        add(QStringLiteral("t%1").arg(i), QStringLiteral("http://t%1.test/").arg(i), qint32(target), i);
    const quint32 twin = add(QStringLiteral("twin"), QStringLiteral("http://same.test/"), 0, 1);
    const quint32 link = add(QStringLiteral("link"), QStringLiteral("http://same.test/"), 0, 1);
    Bookmark before = row(link);

    // Root folder name on the button; unchanged address with a twin elsewhere: saved.
    auto *form = push(new VLEditFavoriteController(before));
    EXPECT_EQ(form->selectPathButton()->text(), tr("fav_Favorites"));
    type(form->titleTextField(), QStringLiteral("renamed"));
    save(form);
    EXPECT_EQ(closeAlerts(), QStringList());
    EXPECT_EQ(row(link).title, QStringLiteral("renamed"));

    // A changed address that a bookmark in another folder has: refused, nothing changed.
    before = row(link);
    form = push(new VLEditFavoriteController(before));
    type(form->titleTextField(), QStringLiteral("x"));
    type(form->URLTextfield(), QStringLiteral("http://t1.test/"));
    // Title, address and folder are all changed before the refused save, so the checks below show
    // that none of them is written on its own.
    form->selectPathInfoBack(row(target));
    save(form);
    EXPECT_EQ(closeAlerts(), QStringList { tr("left_side_bar_fav_exist_error") });
    EXPECT_EQ(nav->topViewController(), form);
    EXPECT_EQ(row(link).title, before.title);
    EXPECT_EQ(row(link).URL, before.URL);
    EXPECT_EQ(row(link).parentID, 0u);

    // A blank address is refused; a free one is saved with the move, the position kept.
    type(form->URLTextfield(), QStringLiteral("  "));
    save(form);
    EXPECT_EQ(closeAlerts(), QStringList { tr("left_side_bar_url_null_error") });
    // This is still the refused form, so the folder chosen earlier remains selected and this save
    // performs the move as well.
    type(form->URLTextfield(), QStringLiteral("http://new.test/"));
    save(form);
    EXPECT_EQ(closeAlerts(), QStringList());
    EXPECT_EQ(row(link).URL, QStringLiteral("http://new.test/"));
    EXPECT_EQ(row(link).parentID, target);
    // The link had position 1 in the root and keeps it in the target, although t1 already has
    // position 1 there.
    EXPECT_EQ(store()->intForQuery(
                  QStringLiteral("SELECT position FROM bookmarks WHERE _id = ?"), { qint64(link) }),
        1);
    EXPECT_EQ(row(twin).parentID, 0u);
}

// Another program holds the store's write lock: the folder's save waits for it off the main
// thread, the form staying open meanwhile, and goes back once the folder is stored; so does an
// edit.
TEST_F(BookmarkFormsTest, ASaveBehindAnotherProgramsLockGoesBackOnceStored)
{
    // Added before the lock is taken, because this is a write too.
    const quint32 folder = add(QStringLiteral("f"), QString(), 0);
    holdWriteLock();
    auto *newFolder = push(new VLAddNewFolderController);
    type(newFolder->folderNameTextField(), QStringLiteral("later"));
    // Clicked directly because save() waits for the store's answer, which cannot come until the
    // lock is released.
    QTest::mouseClick(newFolder->doneButton(), Qt::LeftButton);
    EXPECT_EQ(closeAlerts(), QStringList());
    EXPECT_EQ(nav->topViewController(), newFolder);
    // Reading still works under the lock: only "f" is there, and the count becomes 2 after the
    // release.
    EXPECT_EQ(count(), 1);
    letGo();
    EXPECT_TRUE(VLWait::waitFor([&] { return nav->count() == 1; }));
    EXPECT_EQ(count(), 2);
    EXPECT_EQ(closeAlerts(), QStringList());

    holdWriteLock();
    auto *edit = push(new VLEditFolderController(row(folder)));
    type(edit->folderNameTextField(), QStringLiteral("renamed"));
    QTest::mouseClick(edit->doneButton(), Qt::LeftButton);
    EXPECT_EQ(closeAlerts(), QStringList());
    EXPECT_EQ(nav->topViewController(), edit);
    letGo();
    EXPECT_TRUE(VLWait::waitFor([&] { return nav->count() == 1; }));
    EXPECT_EQ(row(folder).title, QStringLiteral("renamed"));
    EXPECT_EQ(closeAlerts(), QStringList());
}

// Covers a failed insert, a failed update and a failed read in turn, each with the same alert.
TEST_F(BookmarkFormsTest, StoreErrorsShowAnAlertAndWriteNothing)
{
    const quint32 folder = add(QStringLiteral("f"), QString(), 0);
    const quint32 link = add(QStringLiteral("l"), QStringLiteral("http://l.test/"), 0);
    // The triggers are created after the two rows, as they abort every later insert and update on
    // the table.
    execute(QStringLiteral(
        "CREATE TRIGGER no_insert BEFORE INSERT ON bookmarks BEGIN SELECT RAISE(ABORT, 'x'); END"));
    execute(QStringLiteral(
        "CREATE TRIGGER no_update BEFORE UPDATE ON bookmarks BEGIN SELECT RAISE(ABORT, 'x'); END"));

    auto *newFolder = push(new VLAddNewFolderController);
    type(newFolder->folderNameTextField(), QStringLiteral("n"));
    save(newFolder);
    EXPECT_EQ(closeAlerts(), QStringList { tr("bookmark_store_error") });
    EXPECT_EQ(nav->topViewController(), newFolder);
    EXPECT_EQ(count(), 2);
    nav->popViewController();

    auto *edit = push(new VLEditFavoriteController(row(link)));
    type(edit->titleTextField(), QStringLiteral("changed"));
    // Both title and parent are changed, so a partial write would show in either check below.
    edit->selectPathInfoBack(row(folder));
    save(edit);
    EXPECT_EQ(closeAlerts(), QStringList { tr("bookmark_store_error") });
    EXPECT_EQ(row(link).title, QStringLiteral("l"));
    EXPECT_EQ(row(link).parentID, 0u);
    nav->popViewController();

    // The chooser cannot list the folders: the alert, and the root alone.
    execute(QStringLiteral("DROP TABLE bookmarks"));
    auto *form = push(new VLAddNewFolderController);
    FolderListController *chooser = openChooser(form);
    ASSERT_NE(chooser, nullptr);
    EXPECT_EQ(closeAlerts(), QStringList { tr("bookmark_store_error") });
    EXPECT_EQ(rowTitles(chooser), QStringList { tr("fav_Favorites") });
    // Checked once at the end, it covers all the failures above: none of them may mark the
    // favourites as changed.
    EXPECT_FALSE(VLBookMarkCommon::getBookMarkCommom()->isFavChanged());
}

} // namespace
