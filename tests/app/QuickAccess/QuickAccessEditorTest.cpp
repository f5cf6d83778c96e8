/*
 * Drives the editor of the quick access grid as a user would, adding and editing tiles, then
 * compares the tile table, the tiles on screen and the refusal message with what is expected. A
 * test puts rows in the table, opens the editor through the grid's itemViewWillEdit, fills its
 * fields, confirms, and calls settle before looking at the outcome. The grid is one shared
 * instance placed in the fixture's host widget, so it and the singletons have to be dropped
 * between tests. Rows are compared as "address|title" strings.
 */
#include "app/QuickAccess/QDContentView.h"
#include "app/QuickAccess/QDItemEditViewController.h"
#include "core/Databases/VLDatabaseUtils.h"
#include "core/Library/Database/VLDatabase.h"
#include "core/Library/Database/VLDatabaseQueue.h"
#include "core/QuickAccess/QDDataBaseUtils.h"
#include "core/Utils/AppUtils.h"
#include "core/Utils/VLSingleton.h"
#include "platform/VLAlertView.h"
#include "platform/VLLocalization.h"
#include "tests/support/VLTestFiles.h"
#include "tests/support/VLTestHome.h"

#include <QCoreApplication>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QTabBar>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

class QuickAccessEditorTest : public VLTestHome {
protected:
    void SetUp() override
    {
        // The grid and the singletons go before the base sets up the home, so this test starts
        // with none left from an earlier one.
        dropGrid();
        VLSingleton::cleanup();
        VLTestHome::SetUp();
    }
    void TearDown() override
    {
        // Same order as in SetUp: the grid is deleted first, while the singletons and the home are
        // still there for its destructor, and the base clears up last.
        dropGrid();
        VLSingleton::cleanup();
        VLTestHome::TearDown();
    }
    static void dropGrid()
    {
        // With no grid there is nothing to delete. Otherwise the delete goes through QWidget's
        // virtual destructor, which also takes the grid out of host's children, so host does not
        // delete it a second time.
        if (QDContentView *grid = QDContentView::existing())
            delete static_cast<QWidget *>(grid);
    }
    // A failed ASSERT returns from this helper only: the test is marked as failed but carries on.
    // The macro also needs a function that returns void.
    static void store(const QString &url, const QString &title)
    {
        QDItemInfo tile;
        tile.setTitle(title);
        tile.setUrl(url);
        ASSERT_TRUE(QDDataBaseUtils::insertQDTableWithInfo(tile));
    }
    static void bookmark(const QString &url, const QString &title)
    {
        // Starts as false, so the check below fails too if the block is not run. It is read
        // straight after inDatabase, which therefore has to run the block before it returns.
        bool ok = false;
        VLDatabaseUtils::currentUserDatabaseQueue()->inDatabase([&](VLDatabase *db) {
            ok = db->executeUpdate(
                QStringLiteral(
                    "insert into bookmarks (title, url, visits, type, parent) values (?, ?, 1, 0, 0)"),
                { title, url });
        });
        ASSERT_TRUE(ok);
    }
    static QStringList stored()
    {
        QStringList out;
        for (const QDItemInfo &tile : QDDataBaseUtils::queryFromQDTable())
            out << tile.url() + QLatin1Char('|') + tile.title();
        return out;
    }
    // Puts the shared grid into host at a fixed size and shows it. Repeated calls within one test
    // work on the same grid, with whatever mode and tiles it then has.
    QDContentView *grid()
    {
        QDContentView *grid = QDContentView::instance();
        grid->setParent(&host);
        grid->setGeometry(0, 0, 1024, 666);
        host.resize(1024, 666);
        host.show();
        return grid;
    }
    // Deletes the rows only. The grid is not told, so a reload has to follow, as in editTile.
    static void clearTiles()
    {
        for (const QDItemInfo &tile : QDDataBaseUtils::queryFromQDTable())
            QDDataBaseUtils::deleteQDTableByInfo(tile);
    }
    // The grid reloaded in edit mode with the editor open on the tile of url.
    QDContentView *editTile(const QString &url)
    {
        // The row of url must be stored before this call. An earlier round may have left the grid
        // in edit mode, so that is ended first; the reload then picks up the rows as they are now,
        // and only after it is the tile looked up.
        QDContentView *view = grid();
        view->finishEdit();
        view->reload();
        view->startEdit();
        view->itemViewWillEdit(tileFor(view, url));
        return view;
    }
    // An empty url asks for the tile without an address, the one that opens the editor for adding.
    // The first match wins; null means no tile fits.
    static QDItemView *tileFor(QDContentView *grid, const QString &url)
    {
        for (QDItemView *tile : grid->tiles()) {
            if (tile->itemInfo().url() == url || (url.isEmpty() && !tile->hasAddress()))
                return tile;
        }
        return nullptr;
    }
    // The refusal on screen (its message), or empty.
    static QString refusal(QDItemEditViewController *editor)
    {
        return editor->alert() && editor->alert()->dialog() ? editor->alert()->dialog()->informativeText()
                                                            : QString();
    }
    static void settle()
    {
        // Delivers the events already queued, then lets the loop handle what is pending. Neither
        // call waits, so work that finishes later is not covered.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }

    // As a member it outlives TearDown, so the grid is deleted while its parent still exists.
    QWidget host;
};

TEST_F(QuickAccessEditorTest, AddingRefusesBlankAndDuplicateAddressesAndEscapesOnce)
{
    store(QStringLiteral("http://a.test/"), QStringLiteral("A"));
    const struct {
        const char *typed;
        const char *refusalKey; // null: accepted
        const char *storedUrl;
    } rows[] = {
        { "   ", "qd_re_enter", nullptr },
        { "http://a.test/", "qd_repeat_select", nullptr },
        { "http://new.test/a b", nullptr, "http://new.test/ab" }, // blanks inside go
        { "http://\xe4\xbe\x8b.test/", nullptr, "http://%E4%BE%8B.test/" }, // non-ASCII escaped
        { "http://x.test/%E4", nullptr, "http://x.test/%E4" }, // an escape stays as it is
        // An address typed without a scheme is read as the address field reads it, so its
        // thumbnail can load.
        { "plain.example.com/p", nullptr, "http://plain.example.com/p" },
        { "plain.example.com/p", "qd_repeat_select", nullptr },
    };
    QDContentView *view = grid();
    for (const auto &row : rows) {
        SCOPED_TRACE(row.typed);
        // The tile is looked up anew in each round, so no pointer from before the previous add is
        // used.
        view->itemViewWillEdit(tileFor(view, QString()));
        QDItemEditViewController *editor = view->editor();
        ASSERT_TRUE(editor);
        EXPECT_FALSE(editor->editMode());
        editor->urlTf()->setText(QString::fromUtf8(row.typed));
        editor->titleTf()->setText(QStringLiteral("T"));
        // Calls the handler itself, not the button, so the blank address gets as far as the
        // refusal.
        editor->clickSureButton();
        settle();
        if (row.refusalKey) {
            EXPECT_EQ(refusal(editor), VLLocalizedString(QString::fromLatin1(row.refusalKey)));
            EXPECT_EQ(view->editor(), editor); // stays open
            // A refused editor stays open, so it is cancelled here to let the next round open its
            // own.
            editor->clickCancleButton();
            settle();
            EXPECT_FALSE(view->editor());
        } else {
            EXPECT_FALSE(view->editor());
            EXPECT_TRUE(stored().contains(QString::fromLatin1(row.storedUrl) + QStringLiteral("|T")));
            EXPECT_TRUE(tileFor(view, QString::fromLatin1(row.storedUrl)));
        }
    }
    // One tile stored at the start and four accepted rows; the three refusals added nothing.
    EXPECT_EQ(stored().size(), 5);
}

// Return in the title or the address is Done, as the button is, and does nothing while Done
// cannot be pressed. The keyboard starts in the title; a refusal, once answered, gives it to the
// address.
TEST_F(QuickAccessEditorTest, ReturnInTheTitleOrTheAddressIsDone)
{
    QDContentView *view = grid();
    const struct {
        const char *title;
        const char *address;
        bool inTitle;
        const char *stored;
    } rows[] = {
        { "Example", "example.com/a", false, "http://example.com/a|Example" },
        { "Other", "other.example.org/b", true, "http://other.example.org/b|Other" },
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.title);
        view->itemViewWillEdit(tileFor(view, QString()));
        QDItemEditViewController *editor = view->editor();
        ASSERT_TRUE(editor);
        // The window's focusWidget tells which child has the keyboard focus within it, even when
        // the window itself is not active.
        EXPECT_EQ(editor->window()->focusWidget(), editor->titleTf());
        // Typed as key events: unlike setText, these make the line edit emit textEdited as well.
        QTest::keyClicks(editor->titleTf(), QString::fromLatin1(row.title));
        QTest::keyClicks(editor->urlTf(), QString::fromLatin1(row.address));
        QTest::keyClick(row.inTitle ? editor->titleTf() : editor->urlTf(), Qt::Key_Return);
        settle();
        EXPECT_FALSE(view->editor());
        EXPECT_TRUE(stored().contains(QString::fromLatin1(row.stored))) << stored().join(' ').toStdString();
    }

    // Nothing is typed this time. Return must leave the editor open without a message, unlike
    // clickSureButton called on a blank address, which brings up qd_re_enter.
    view->itemViewWillEdit(tileFor(view, QString()));
    QDItemEditViewController *editor = view->editor();
    ASSERT_TRUE(editor);
    QTest::keyClick(editor->titleTf(), Qt::Key_Return);
    settle();
    EXPECT_EQ(view->editor(), editor);
    EXPECT_EQ(refusal(editor), QString());

    QTest::keyClicks(editor->titleTf(), QStringLiteral("Again"));
    QTest::keyClicks(editor->urlTf(), QStringLiteral("example.com/a"));
    QTest::keyClick(editor->urlTf(), Qt::Key_Return);
    settle();
    EXPECT_EQ(refusal(editor), VLLocalizedString(QStringLiteral("qd_repeat_select")));
    editor->alert()->dismissWithClickedButtonIndex(0);
    settle();
    EXPECT_EQ(view->editor(), editor);
    EXPECT_EQ(editor->window()->focusWidget(), editor->urlTf());
    EXPECT_EQ(stored().size(), 2);
}

TEST_F(QuickAccessEditorTest, EditingRewritesByOldAddressAndKeepsWhatItMust)
{
    const struct {
        const char *name;
        const char *url;
        const char *title;
        bool refused;
        const char *result; // the edited row afterwards
    } rows[] = {
        { "unchanged", "http://a.test/", "A", true, "http://a.test/|A" },
        { "another tile's address, new title", "http://b.test/", "New", false, "http://a.test/|New" },
        { "another tile's address and title", "http://b.test/", "B", true, "http://a.test/|A" },
        { "new address, another tile's title", "http://c.test/", "B", false, "http://c.test/|B" },
        { "new address, blank title", "http://c.test/", "", false, "http://c.test/|A" },
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // Each round starts from the same two tiles, whatever the one before it saved.
        clearTiles();
        store(QStringLiteral("http://a.test/"), QStringLiteral("A"));
        store(QStringLiteral("http://b.test/"), QStringLiteral("B"));
        QDContentView *view = editTile(QStringLiteral("http://a.test/"));
        QDItemEditViewController *editor = view->editor();
        ASSERT_TRUE(editor);
        EXPECT_TRUE(editor->editMode());
        EXPECT_EQ(editor->urlTf()->text(), QStringLiteral("http://a.test/"));
        EXPECT_EQ(editor->titleTf()->text(), QStringLiteral("A"));
        editor->urlTf()->setText(QString::fromLatin1(row.url));
        editor->titleTf()->setText(QString::fromLatin1(row.title));
        editor->clickSureButton();
        settle();
        EXPECT_EQ(refusal(editor).isEmpty(), !row.refused);
        EXPECT_EQ(bool(view->editor()), row.refused);
        const QStringList rowsNow = stored();
        EXPECT_TRUE(rowsNow.contains(QString::fromLatin1(row.result))) << qPrintable(rowsNow.join(' '));
        // The other tile's row must survive in every case, also when its own address was typed.
        EXPECT_TRUE(rowsNow.contains(QStringLiteral("http://b.test/|B")));
        if (!row.refused) {
            EXPECT_EQ(tileFor(view, QString::fromLatin1(row.result).section('|', 0, 0))->itemInfo().title(),
                QString::fromLatin1(row.result).section('|', 1));
        }
        // Neither a save nor a refusal ends the grid's edit mode, which is why editTile calls
        // finishEdit first.
        EXPECT_TRUE(view->isEditing());
    }
}

TEST_F(QuickAccessEditorTest, ANewAddressDropsTheOldThumbnailAndANewTitleKeepsIt)
{
    const QString picture = AppUtils::configurationIconFilePath() + QStringLiteral("/1700000000.png");
    const struct {
        const char *name;
        const char *url;
        bool kept;
    } rows[] = { { "new title only", "http://a.test/", true }, { "new address", "http://c.test/", false } };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        clearTiles();
        // Written again in each round, after the rows are cleared, so the file is there whatever
        // happened to it before. It can be empty, as only its existence is checked.
        ASSERT_TRUE(VLTestFiles::writeFile(picture, {}));
        QDItemInfo tile;
        tile.setTitle(QStringLiteral("A"));
        tile.setUrl(QStringLiteral("http://a.test/"));
        tile.setPrivateIconPath(picture);
        ASSERT_TRUE(QDDataBaseUtils::insertQDTableWithInfo(tile));
        QDContentView *view = editTile(QStringLiteral("http://a.test/"));
        QDItemEditViewController *editor = view->editor();
        ASSERT_TRUE(editor);
        editor->urlTf()->setText(QString::fromLatin1(row.url));
        // The title changes in both rounds, so the address alone decides whether the picture
        // stays.
        editor->titleTf()->setText(QStringLiteral("Renamed"));
        editor->clickSureButton();
        settle();
        EXPECT_FALSE(view->editor());
        EXPECT_EQ(QFile::exists(picture), row.kept);
    }
}

// Done is enabled by a search keyword alone; with nothing chosen the tile keeps address and title.
TEST_F(QuickAccessEditorTest, EditWithNothingChosenKeepsTheTile)
{
    store(QStringLiteral("http://a.test/"), QStringLiteral("A"));
    QDContentView *view = grid();
    view->startEdit();
    view->itemViewWillEdit(tileFor(view, QStringLiteral("http://a.test/")));
    QDItemEditViewController *editor = view->editor();
    ASSERT_TRUE(editor);
    editor->segment()->setCurrentIndex(QDItemEditViewController::History);
    QTest::keyClicks(editor->search(), QStringLiteral("zzz"));
    EXPECT_TRUE(editor->doneButton()->isEnabled());
    // A real click, which a disabled button would ignore, so the editor closes only if Done was
    // enabled.
    QTest::mouseClick(editor->doneButton(), Qt::LeftButton);
    settle();
    EXPECT_FALSE(view->editor());
    // The exact list shows that "zzz" ended up neither in the address nor in the title, and that
    // no second row was added.
    EXPECT_EQ(stored(), QStringList({ "http://a.test/|A" }));
}

TEST_F(QuickAccessEditorTest, SourcesKeepTheirKeywordsAndChosenBookmarksAreNotEscapedAgain)
{
    // This address is already escaped; the last check of the test depends on that.
    bookmark(QStringLiteral("http://mark.test/%E4%BE%8B"), QStringLiteral("Mark"));
    bookmark(QStringLiteral("http://other.test/"), QStringLiteral("Other"));
    QDContentView *view = grid();
    view->itemViewWillEdit(tileFor(view, QString()));
    QDItemEditViewController *editor = view->editor();
    ASSERT_TRUE(editor);
    EXPECT_TRUE(editor->table()->isHidden()); // an empty custom memo queries nothing

    QTest::keyClicks(editor->urlTf(), QStringLiteral("typed"));
    editor->segment()->setCurrentIndex(QDItemEditViewController::Bookmarks);
    EXPECT_TRUE(editor->urlTf()->isHidden());
    // An empty keyword lists both bookmarks; "mark" then leaves only the one whose address
    // contains it.
    EXPECT_EQ(editor->rowCount(), 2);
    QTest::keyClicks(editor->search(), QStringLiteral("mark"));
    EXPECT_EQ(editor->rowCount(), 1);
    EXPECT_FALSE(editor->table()->isHidden());
    editor->segment()->setCurrentIndex(QDItemEditViewController::History);
    // Each source has a text of its own: "mark" does not show up under History, and is back
    // together with its single result when Bookmarks is chosen again.
    EXPECT_EQ(editor->search()->text(), QString());
    EXPECT_TRUE(editor->table()->isHidden()); // no history
    editor->segment()->setCurrentIndex(QDItemEditViewController::Custom);
    EXPECT_EQ(editor->urlTf()->text(), QStringLiteral("typed"));
    editor->segment()->setCurrentIndex(QDItemEditViewController::Bookmarks);
    EXPECT_EQ(editor->search()->text(), QStringLiteral("mark"));
    // Row 0 has to exist, and be the filtered bookmark, before it is selected below.
    ASSERT_EQ(editor->rowCount(), 1);

    editor->selectRow(0);
    EXPECT_EQ(editor->search()->text(), QStringLiteral("http://mark.test/%E4%BE%8B"));
    editor->clickSureButton();
    settle();
    EXPECT_FALSE(view->editor());
    // The title comes from the bookmark, and the "typed" left in the custom field is not used. A
    // second escaping would have stored %25E4%25BE%258B.
    EXPECT_EQ(stored(), QStringList({ "http://mark.test/%E4%BE%8B|Mark" }));
}

} // namespace
