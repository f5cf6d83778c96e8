/*
 * Tests the quick-access grid by changing it through its widgets, its touch calls and a
 * notification, then reading the stored rows back. The grid is one shared object that outlives a
 * test, so the fixture drops it, then the singletons, on both sides of a test. A test stores its
 * rows first and asks for the grid afterwards, because the grid numbers what it finds in the
 * table. Page 0 is the history page and tiles start on page 1, whose first slot has tag 10012.
 */
#include "app/QuickAccess/QDContentView.h"
#include "app/QuickAccess/QDHistoryView.h"
#include "app/QuickAccess/QDMainViewController.h"
#include "core/QuickAccess/QDConfigManager.h"
#include "core/QuickAccess/QDDataBaseUtils.h"
#include "core/Utils/VLSingleton.h"
#include "platform/VLNotificationCenter.h"
#include "tests/support/VLTestHome.h"

#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

// Holds the widget the grid is shown in and the helpers that fill the table and read it back.
class QuickAccessGridTest : public VLTestHome {
protected:
    void SetUp() override
    {
        dropGrid(); // one left by a browser of an earlier test reads another home
        VLSingleton::cleanup();
        VLTestHome::SetUp();
        // The same size grid() gives the grid, so that no tile is clipped by its parent.
        host.resize(1024, 666);
    }
    void TearDown() override
    {
        // The grid goes first, while the singletons and the home it was made with still exist.
        // Left as a child of host, it would be deleted only with the fixture, after both.
        dropGrid();
        VLSingleton::cleanup();
        VLTestHome::TearDown();
    }
    // The grid is made anew for each test's home.
    static void dropGrid()
    {
        if (QDContentView *grid = QDContentView::existing())
            delete static_cast<QWidget *>(grid); // made only through instance()
    }
    static void store(const QStringList &urls)
    {
        for (const QString &url : urls) {
            QDItemInfo tile;
            tile.setTitle(url.section('/', 2, 2));
            tile.setUrl(url);
            ASSERT_TRUE(QDDataBaseUtils::insertQDTableWithInfo(tile));
        }
    }
    // Gives each row as "host=tag" in the order the query returns it, so one comparison covers
    // both order and numbering.
    static QStringList storedOrder()
    {
        QStringList out;
        for (const QDItemInfo &tile : QDDataBaseUtils::queryFromQDTable())
            out << QStringLiteral("%1=%2").arg(tile.url().section('/', 2, 2)).arg(tile.itemTag());
        return out;
    }
    // Call it after store(): by the time it returns, the stored tiles have been loaded and
    // numbered.
    QDContentView *grid()
    {
        QDContentView *grid = QDContentView::instance();
        grid->setParent(&host);
        grid->setGeometry(0, 0, 1024, 666);
        host.show();
        return grid;
    }

    QWidget host;
};

TEST(QuickAccessGridGeometry, SlotsPagesAndOffsets)
{
    // Tag minus 10000 is a running slot number with 12 slots to a page: 10023 gives 23, so page 1
    // and slot 11, which with 4 columns is column 3, row 2. Steps are 208 and 178 for a 200 x 172
    // tile. The margin centres the columns: 4 x 200 + 3 x 8 = 824, and (1024 - 824) / 2 = 100.
    const struct {
        int tag;
        int columns;
        QRect frame;
    } frames[] = {
        { 10012, 4, QRect(100 + 1024, 70, 200, 172) }, // first slot of page 1, landscape
        { 10023, 4, QRect(100 + 3 * 208 + 1024, 70 + 2 * 178, 200, 172) }, // the 12th tile
        { 10024, 4, QRect(100 + 2048, 70, 200, 172) }, // the 13th opens page 2
        { 10015, 3, QRect(76 + 768, 70 + 178, 200, 172) }, // portrait: 3 columns, margin 76
    };
    for (const auto &row : frames)
        EXPECT_EQ(QDContentView::itemFrame(row.tag, row.columns == 4 ? 1024 : 768, row.columns), row.frame)
            << row.tag;
    // The history page and the empty tile both count: 11 tiles and the empty one fill one grid
    // page, so 2 pages, while a 12th tile pushes the empty one on to a third.
    const struct {
        int total;
        int pages;
    } pages[] = { { 0, 2 }, { 11, 2 }, { 12, 3 }, { 23, 3 }, { 24, 4 } };
    for (const auto &row : pages)
        EXPECT_EQ(QDContentView::pagesFor(row.total), row.pages) << row.total;
    EXPECT_EQ(QDContentView::pageForOffset(512, 1024), 1); // exactly half a page: the next page
    EXPECT_EQ(QDContentView::pageForOffset(511, 1024), 0);
    EXPECT_EQ(QDContentView::pageForOffset(1024 + 600, 1024), 2);
}

TEST_F(QuickAccessGridTest, LoadPutsUnplacedTilesFirstAndNumbersFromTheFirstSlot)
{
    store({ "http://a.test/", "http://b.test/" });
    // The tags run against the order of insertion, so the expected result can come only from
    // sorting by tag.
    ASSERT_TRUE(QDDataBaseUtils::updatQDTableTag(10013, "http://a.test/"));
    ASSERT_TRUE(QDDataBaseUtils::updatQDTableTag(10012, "http://b.test/"));
    store({ "http://c.test/" }); // itemTag 0: comes first
    QDContentView *view = grid();
    EXPECT_EQ(storedOrder(), QStringList({ "c.test=10012", "b.test=10013", "a.test=10014" }));
    ASSERT_EQ(view->tiles().size(), 4);
    EXPECT_FALSE(view->tiles().last()->hasAddress()); // the empty tile closes the list
    EXPECT_EQ(view->pageCount(), 2);
}

TEST_F(QuickAccessGridTest, DropNearAnotherTileSwapsElseGoesHomeAndCancelSwapsNothing)
{
    store({ "http://a.test/", "http://b.test/", "http://c.test/" });
    QDContentView *view = grid();
    QDItemView *a = view->tiles().at(0);
    QDItemView *c = view->tiles().at(2);

    const struct {
        const char *name;
        QPoint offsetFromTarget; // where the dragged tile's middle is dropped, from c's slot centre
        bool cancel;
        QStringList order;
    } rows[] = {
        { "far", QPoint(0, 100), false, { "a.test=10012", "b.test=10013", "c.test=10014" } },
        { "cancelled", QPoint(10, 10), true, { "a.test=10012", "b.test=10013", "c.test=10014" } },
        { "near", QPoint(50, 50), false, { "c.test=10012", "b.test=10013", "a.test=10014" } },
    };
    // The rows share one grid and each starts from the order the last one left, so the row that
    // swaps has to come last. The cancelled drop is nearer to the target than the one that swaps,
    // which shows that the cancel decides and not the distance.
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const QPoint home = a->home();
        view->itemViewTouchBegan(a);
        EXPECT_TRUE(view->isEditing());
        // The call takes the top-left corner, hence the subtraction from the point meant for the
        // tile's middle.
        a->move(c->home() + row.offsetFromTarget - QPoint(100, 75));
        view->itemViewTouchMoved(a);
        if (row.cancel)
            view->itemViewTouchCancelled(a);
        else
            view->itemViewTouchEnded(a);
        EXPECT_EQ(storedOrder(), row.order);
        if (row.order.first().startsWith("a")) {
            EXPECT_EQ(a->home(), home);
        }
        for (QDItemView *tile : view->tiles())
            EXPECT_FALSE(tile->isLarger());
    }
    EXPECT_TRUE(view->isEditing()); // edit mode stays on after a drag
}

TEST_F(QuickAccessGridTest, DeleteBadgeRenumbersAndAnAddedAddressShowsOnce)
{
    store({ "http://a.test/", "http://b.test/", "http://c.test/" });
    QDContentView *view = grid();
    view->startEdit();
    QToolButton *badge = view->tiles().at(0)->findChild<QToolButton *>("deleteBadge");
    ASSERT_TRUE(badge && badge->isVisible());
    QTest::mouseClick(badge, Qt::LeftButton);
    // The gap is closed in the table too: b moves from 10013 to 10012.
    EXPECT_EQ(storedOrder(), QStringList({ "b.test=10012", "c.test=10013" }));
    EXPECT_EQ(view->total(), 2);

    // An address already stored must change nothing, while the new one below arrives by
    // notification, as the grid itself listens for it.
    QDItemInfo again;
    again.setUrl("http://b.test/");
    view->addItemView(again);
    QDItemInfo fresh;
    fresh.setUrl("http://d.test/");
    VLNotificationCenter::defaultCenter().post(
        VLFinishAddNotification, {}, { { VLItemInfoKey, QVariant::fromValue(fresh) } });
    EXPECT_EQ(storedOrder(), QStringList({ "b.test=10012", "c.test=10013", "d.test=10014" }));
    // Three stored tiles and the empty one.
    EXPECT_EQ(view->tiles().size(), 4);
}

TEST_F(QuickAccessGridTest, EditModeKeepsTheHistoryPageOutOfReach)
{
    store({ "http://a.test/" });
    QDContentView *view = grid();
    // Starting from the history page makes startEdit() itself move to page 1, not just refuse the
    // later request.
    view->setCurrentPage(0);
    view->startEdit();
    EXPECT_EQ(view->curPageTag(), 1);
    view->setCurrentPage(0);
    EXPECT_EQ(view->curPageTag(), 1);
    QTest::mouseClick(view->findChild<QPushButton *>("doneButton"), Qt::LeftButton);
    EXPECT_FALSE(view->isEditing());
    view->setCurrentPage(0);
    EXPECT_EQ(view->curPageTag(), 0);
}

TEST_F(QuickAccessGridTest, TheGridOutlivesTheHomePageThatShowedIt)
{
    store({ "http://a.test/" });
    auto *page = new QDMainViewController(QString(), QString(), nullptr, nullptr);
    page->loadRequest("vl://home#0");
    page->view()->setParent(&host);
    host.show();
    // Nothing drives the controller here, so the appearance calls are made by hand, in their usual
    // order.
    page->viewWillAppear(false);
    page->viewDidAppear(false);
    QDContentView *view = QDContentView::existing();
    ASSERT_TRUE(view);
    EXPECT_EQ(view->parentWidget(), page->view());
    EXPECT_EQ(view->curPageTag(), 0); // "vl://home#0" shows the history page
    EXPECT_EQ(page->url(), QStringLiteral("vl://home"));
    delete page; // closing the tab
    // Qt deletes a widget's children with it, so the grid must have been taken out of the page's
    // view before that view went.
    ASSERT_EQ(QDContentView::existing(), view);
    EXPECT_EQ(view->parentWidget(), nullptr);
    EXPECT_EQ(view->tiles().size(), 2);
}

} // namespace
