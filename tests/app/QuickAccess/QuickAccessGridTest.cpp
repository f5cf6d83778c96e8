#include "app/QuickAccess/QDContentView.h"
#include "app/QuickAccess/QDHistoryView.h"
#include "app/QuickAccess/QDMainViewController.h"
#include "core/QuickAccess/QDConfigManager.h"
#include "core/QuickAccess/QDDataBaseUtils.h"
#include "core/Utils/VLSingleton.h"
#include "platform/VLNotificationCenter.h"
#include "platform/VLPopover.h"
#include "platform/VLServiceSettings.h"
#include "tests/fakes/VLFakeQuickDialService.h"
#include "tests/support/VLTestHome.h"
#include "tests/support/VLWaitFor.h"

#include <QAccessible>
#include <QApplication>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>

#include <QToolButton>
#include <algorithm>
#include <functional>

#include <gtest/gtest.h>

namespace {

class QuickAccessGridTest : public VLTestHome {
protected:
    void SetUp() override
    {
        dropGrid(); // one left by a browser of an earlier test reads another home
        VLSingleton::cleanup();
        VLTestHome::SetUp();
        host.resize(1024, 666);
    }
    void TearDown() override
    {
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
    static QStringList storedOrder()
    {
        QStringList out;
        for (const QDItemInfo &tile : QDDataBaseUtils::queryFromQDTable())
            out << QStringLiteral("%1=%2").arg(tile.url().section('/', 2, 2)).arg(tile.itemTag());
        return out;
    }
    QDContentView *grid()
    {
        QDContentView *grid = QDContentView::instance();
        grid->setParent(&host);
        grid->setGeometry(0, 0, 1024, 666);
        host.show();
        return grid;
    }

    // A press, sideways moves and a release on widget, as the pointer gives them: times in ms.
    struct Step {
        int dx; // from the press point
        int dy;
        quint64 ms;
    };
    // The pointer stays where it is on the screen while the widget under it may slide.
    static void drag(QWidget *widget, const QPoint &at, const QList<Step> &moves)
    {
        const QPoint origin = widget->mapToGlobal(QPoint());
        auto send
            = [widget, origin](QEvent::Type type, const QPoint &from, quint64 ms, Qt::MouseButtons buttons) {
                  const QPoint global = origin + from;
                  QMouseEvent event(type, widget->mapFromGlobal(global), global,
                      type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, Qt::NoModifier);
                  event.setTimestamp(ms);
                  QApplication::sendEvent(widget, &event);
              };
        send(QEvent::MouseButtonPress, at, 1000, Qt::LeftButton);
        for (int i = 0; i < moves.size(); ++i) {
            const QPoint to = at + QPoint(moves.at(i).dx, moves.at(i).dy);
            if (i + 1 < moves.size())
                send(QEvent::MouseMove, to, 1000 + moves.at(i).ms, Qt::LeftButton);
            else
                send(QEvent::MouseButtonRelease, to, 1000 + moves.at(i).ms, Qt::NoButton);
        }
    }
    // Runs the event loop until the pages have slid to the page (or a time-out).
    static bool slidTo(QDContentView *view, int page)
    {
        return QTest::qWaitFor([&] { return view->contentOffset() == page * view->width(); }, 3000);
    }

    QWidget host;
};

TEST(QuickAccessGridGeometry, SlotsPagesAndOffsets)
{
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

TEST(QuickAccessGridGeometry, SwipeSettlesOnTheNearestPageOrFlingsToTheNext)
{
    const double w = 1024;
    const double fling = QDContentView::kFlingVelocity;
    const struct {
        const char *name;
        int startPage;
        double distance; // positive: to the right, towards the history page
        double velocity;
        int pageCount;
        int page;
    } rows[] = {
        { "short slow drag stays", 1, -300, 0, 3, 1 },
        { "just under half a page stays", 1, -511, 0, 3, 1 },
        { "half a page turns", 1, -512, 0, 3, 2 },
        { "slow drag back towards history", 1, 600, 0, 3, 0 },
        { "short fling turns", 1, -40, -fling, 3, 2 },
        { "short fling back turns", 2, 40, fling, 3, 1 },
        { "fling below the threshold stays", 1, -40, -(fling - 1), 3, 1 },
        { "fling against the drag goes back", 1, -200, fling, 3, 1 },
        { "a fling from beyond the next page goes to the one after", 1, -1100, -fling * 3, 4, 3 },
        { "past the last page", 2, -900, -fling, 3, 2 },
        { "before the history page", 0, 500, fling, 3, 0 },
    };
    for (const auto &row : rows) {
        EXPECT_EQ(
            QDContentView::pageAfterSwipe(row.startPage * w, row.distance, row.velocity, w, row.pageCount),
            row.page)
            << row.name;
    }
}

TEST_F(QuickAccessGridTest, LoadPutsUnplacedTilesFirstAndNumbersFromTheFirstSlot)
{
    store({ "http://a.test/", "http://b.test/" });
    ASSERT_TRUE(QDDataBaseUtils::updatQDTableTag(10013, "http://a.test/"));
    ASSERT_TRUE(QDDataBaseUtils::updatQDTableTag(10012, "http://b.test/"));
    store({ "http://c.test/" }); // itemTag 0: comes first
    QDContentView *view = grid();
    EXPECT_EQ(storedOrder(), QStringList({ "c.test=10012", "b.test=10013", "a.test=10014" }));
    ASSERT_EQ(view->tiles().size(), 4);
    EXPECT_FALSE(view->tiles().last()->hasAddress()); // the empty tile closes the list
    EXPECT_EQ(view->pageCount(), 2);
}

struct ServiceTilesRow {
    const char *name;
    bool secondIconFails;
    QStringList order;
};

void PrintTo(const ServiceTilesRow &row, std::ostream *out)
{
    *out << row.name;
}

class QuickAccessServiceTilesGridTest : public QuickAccessGridTest,
                                        public ::testing::WithParamInterface<ServiceTilesRow> { };

// The configuration service's tiles are shown once their icons are there; their slots follow the
// service's document, not the order in which the icons come. A tile whose icon fails is stored
// without a slot (it shows at the next load) and holds back none of the others.
TEST_P(QuickAccessServiceTilesGridTest, TakeTheirSlotsInTheServicesOrderWhateverOrderTheirIconsCome)
{
    const ServiceTilesRow &row = GetParam();
    VLFakeQuickDialService quickDial;
    ASSERT_TRUE(quickDial.start());
    VLServiceSettings::setOverride(QStringLiteral("updateConfigHost"), quickDial.baseUrl());
    quickDial.setTiles({ { "A", "http://a.test/", "{base}/icons/news.png" },
        { "B", "http://b.test/", "{base}/icons/mail.png" },
        { "C", "http://c.test/", "{base}/icons/maps.png" } });
    // The first tile's icon comes last, the third's first.
    quickDial.injectDelay("/icons/news.png", 1200);
    if (row.secondIconFails)
        quickDial.injectStatus("/icons/mail.png", 404);
    else
        quickDial.injectDelay("/icons/mail.png", 600);
    QDContentView *view = grid();
    QDConfigManager::sharedInstance()->setBuildNumberForTesting(10);
    QDConfigManager::sharedInstance()->checkConfiguration();

    const int placed = row.secondIconFails ? 2 : 3;
    EXPECT_TRUE(VLWait::waitFor([&] { return view->total() == placed; }));
    EXPECT_EQ(storedOrder(), row.order);
    quickDial.stop();
}

INSTANTIATE_TEST_SUITE_P(Icons, QuickAccessServiceTilesGridTest,
    ::testing::Values(
        ServiceTilesRow { "icons last to first", false, { "a.test=10012", "b.test=10013", "c.test=10014" } },
        ServiceTilesRow { "second icon fails", true, { "b.test=0", "a.test=10012", "c.test=10013" } }),
    [](const ::testing::TestParamInfo<ServiceTilesRow> &info) {
        return QString::fromLatin1(info.param.name).replace(QLatin1Char(' '), QLatin1Char('_')).toStdString();
    });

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
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const QPoint home = a->home();
        view->itemViewTouchBegan(a);
        EXPECT_TRUE(view->isEditing());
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
    EXPECT_EQ(storedOrder(), QStringList({ "b.test=10012", "c.test=10013" }));
    EXPECT_EQ(view->total(), 2);

    QDItemInfo again;
    again.setUrl("http://b.test/");
    view->addItemView(again);
    QDItemInfo fresh;
    fresh.setUrl("http://d.test/");
    VLNotificationCenter::defaultCenter().post(
        VLFinishAddNotification, {}, { { VLItemInfoKey, QVariant::fromValue(fresh) } });
    EXPECT_EQ(storedOrder(), QStringList({ "b.test=10012", "c.test=10013", "d.test=10014" }));
    EXPECT_EQ(view->tiles().size(), 4);
}

TEST_F(QuickAccessGridTest, EditModeKeepsTheHistoryPageOutOfReach)
{
    store({ "http://a.test/" });
    QDContentView *view = grid();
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
    page->viewWillAppear(false);
    page->viewDidAppear(false);
    QDContentView *view = QDContentView::existing();
    ASSERT_TRUE(view);
    EXPECT_EQ(view->parentWidget(), page->view());
    EXPECT_EQ(view->curPageTag(), 0); // "vl://home#0" shows the history page
    EXPECT_EQ(page->url(), QStringLiteral("vl://home"));
    delete page; // closing the tab
    ASSERT_EQ(QDContentView::existing(), view);
    EXPECT_EQ(view->parentWidget(), nullptr);
    EXPECT_EQ(view->tiles().size(), 2);
}

// Dragging the pages sideways turns them, also when the press began on a tile, which then neither
// opens nor starts a drag of its own. Up and down is no page turn.
TEST_F(QuickAccessGridTest, DraggingThePagesSidewaysTurnsThem)
{
    QStringList urls;
    for (int i = 0; i < 14; ++i)
        urls << QStringLiteral("http://t%1.test/").arg(i);
    store(urls);
    QDContentView *view = grid();
    int opened = 0;
    QObject watcher;
    VLNotificationCenter::defaultCenter().addObserver(
        &watcher, VLOpenQDURLNotification, [&opened](const VLNotification &) { ++opened; });
    // The observer counts into this test's own variable: it goes with the test, or a later test's
    // post would write into a stack that is no longer this one.
    QObject *owner = &watcher;
    addCleanup([owner] { VLNotificationCenter::defaultCenter().removeObserver(owner); });

    const struct {
        const char *name;
        bool edit;
        int from;
        QList<Step> moves; // the last one lets go
        int page;
    } rows[] = {
        { "slow short drag stays", false, 1, { { -100, 0, 100 }, { -300, 5, 600 }, { -300, 5, 900 } }, 1 },
        { "slow long drag turns", false, 1, { { -100, 0, 100 }, { -600, 0, 600 }, { -600, 0, 900 } }, 2 },
        { "fling turns", false, 2, { { 20, 0, 10 }, { 40, 0, 20 }, { 60, 0, 30 } }, 1 },
        // Let go inside the tile: the tile does not take it for a tap.
        { "short flick on a tile", false, 1, { { -12, 0, 10 }, { -20, 0, 20 }, { -30, 0, 30 } }, 2 },
        { "moves merged into the release", false, 1, { { -100, 0, 5 } }, 2 },
        { "back to the history page", false, 1, { { 100, 0, 100 }, { 700, 0, 400 }, { 700, 0, 800 } }, 0 },
        { "up and down is not a turn", false, 1, { { 0, 30, 100 }, { -600, 40, 600 }, { -600, 40, 900 } },
            1 },
        { "edit mode keeps away from history", true, 1,
            { { 100, 0, 100 }, { 700, 0, 400 }, { -200, 0, 600 }, { -200, 0, 900 } }, 1 },
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        if (row.edit)
            view->startEdit();
        else
            view->finishEdit();
        view->setCurrentPage(row.from);
        ASSERT_TRUE(slidTo(view, row.from));
        QDItemView *tile = view->tiles().at(row.from == 2 ? 12 : 0);
        drag(tile, QPoint(50, 50), row.moves);
        EXPECT_EQ(view->curPageTag(), row.page);
        EXPECT_TRUE(slidTo(view, row.page)) << view->contentOffset();
        const auto marks = view->findChild<QWidget *>("pageMarks")->findChildren<QToolButton *>();
        for (QToolButton *mark : marks)
            EXPECT_EQ(mark->isChecked(), mark->property("page").toInt() == row.page);
        EXPECT_EQ(opened, 0);
        EXPECT_FALSE(tile->isLarger()); // its long press never began
    }
    view->finishEdit();
    view->setCurrentPage(2);
    ASSERT_TRUE(slidTo(view, 2));
    drag(view->tiles().last(), QPoint(50, 50), { { 2, 1, 100 } }); // a tap still reaches the tile
    EXPECT_TRUE(view->editor());
}

// Tiles glide to their slots after a delete, an add and a swap; where they come to rest is the
// slot's frame, and the stored order is written at once.
TEST_F(QuickAccessGridTest, TilesComeToRestAtTheirSlots)
{
    store({ "http://a.test/", "http://b.test/", "http://c.test/", "http://d.test/" });
    QDContentView *view = grid();
    auto slot
        = [view](const QDItemView *tile) { return QDContentView::itemFrame(tile->tag(), view->width(), 4); };
    auto atRest = [&] {
        const QList<QDItemView *> tiles = view->tiles();
        return std::all_of(tiles.begin(), tiles.end(),
            [&](const QDItemView *tile) { return tile->geometry() == slot(tile); });
    };
    const struct {
        const char *name;
        std::function<void()> act;
        QStringList order;
    } rows[] = {
        { "delete", [view] { view->deleteItemView(view->tiles().at(0)->itemInfo()); },
            { "b.test=10012", "c.test=10013", "d.test=10014" } },
        { "add",
            [view] {
                QDItemInfo info;
                info.setUrl("http://e.test/");
                view->addItemView(info);
            },
            { "b.test=10012", "c.test=10013", "d.test=10014", "e.test=10015" } },
        { "swap",
            [view] {
                QDItemView *b = view->tiles().at(0);
                QDItemView *d = view->tiles().at(2);
                view->itemViewTouchBegan(b);
                b->move(d->home() - QPoint(100, 75) + QPoint(10, 10));
                view->itemViewTouchMoved(b);
                view->itemViewTouchEnded(b);
            },
            { "d.test=10012", "c.test=10013", "b.test=10014", "e.test=10015" } },
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        row.act();
        EXPECT_EQ(storedOrder(), row.order);
        for (QDItemView *tile : view->tiles())
            EXPECT_EQ(tile->home(), slot(tile).topLeft() + QPoint(100, 75)); // at once
        EXPECT_TRUE(QTest::qWaitFor(atRest, 3000));
        for (QDItemView *tile : view->tiles())
            EXPECT_EQ(tile->geometry(), slot(tile)) << tile->itemInfo().url().toStdString();
    }
}

// While the editor is open a dark cover lies over the grid with a copy of the tile at the tile's
// place; a press on the cover closes the editor, takes the cover away and stores nothing. In edit
// mode the badges hide under it and come back.
TEST_F(QuickAccessGridTest, APressOnTheCoverClosesTheEditor)
{
    store({ "http://a.test/", "http://b.test/" });
    QDContentView *view = grid();
    for (const bool edit : { false, true }) {
        SCOPED_TRACE(edit ? "edit" : "add");
        if (edit)
            view->startEdit();
        QDItemView *tile = edit ? view->tiles().at(1) : view->tiles().last();
        view->itemViewWillEdit(tile);
        ASSERT_TRUE(view->editor());
        QPointer<QWidget> cover = view->findChild<QWidget *>("editCover");
        QPointer<QDItemView> copy = view->findChild<QDItemView *>("editTileCopy");
        ASSERT_TRUE(cover && copy);
        EXPECT_TRUE(cover->isVisible());
        EXPECT_EQ(cover->geometry(), view->rect());
        EXPECT_TRUE(copy->isVisible());
        EXPECT_EQ(copy->itemInfo().url(), tile->itemInfo().url());
        EXPECT_EQ(copy->geometry(), tile->geometry().translated(-view->width(), 0)); // page 1 on screen
        EXPECT_EQ(view->childAt(copy->geometry().center()), cover); // the copy lets presses through
        for (QDItemView *each : view->tiles()) {
            // The empty tile has no badge at all.
            auto *badge = each->findChild<QToolButton *>("deleteBadge");
            EXPECT_EQ(badge != nullptr, each->hasAddress());
            EXPECT_FALSE(badge && badge->isVisible());
        }

        QTest::mouseClick(cover, Qt::LeftButton, {}, QPoint(900, 600));
        EXPECT_FALSE(view->editor());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_FALSE(cover);
        EXPECT_FALSE(copy);
        EXPECT_EQ(view->total(), 2);
        EXPECT_EQ(view->tiles().at(0)->findChild<QToolButton *>("deleteBadge")->isVisible(), edit);
        EXPECT_EQ(view->isEditing(), edit);
    }
}

// Tab reaches the tiles, and the keyboard or assistive technology opens a tile as a tap does:
// Return, Enter or Space on the tile with the keyboard, or the tile's "press"; a site opens, the
// empty tile opens the editor. A key with a modifier does nothing.
TEST_F(QuickAccessGridTest, KeysAndAssistiveTechnologyOpenATileAsATapDoes)
{
    store({ "http://a.test/" });
    QDContentView *view = grid();
    host.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&host));
    ASSERT_EQ(view->tiles().size(), 2);
    QStringList opened;
    QObject watcher;
    VLNotificationCenter::defaultCenter().addObserver(&watcher, VLOpenQDURLNotification,
        [&opened](const VLNotification &note) { opened << note.userInfo.value("qd_url").toString(); });
    QObject *owner = &watcher;
    addCleanup([owner] { VLNotificationCenter::defaultCenter().removeObserver(owner); });

    // Tab goes through the tiles in the order of their slots, also past one added after the empty
    // tile was made; assistive technology hears them as buttons.
    QDItemInfo added;
    added.setUrl("http://b.test/");
    view->addItemView(added);
    ASSERT_EQ(view->tiles().size(), 3);
    view->tiles().at(0)->setFocus(Qt::TabFocusReason);
    for (int i = 1; i < 3; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_TRUE(view->tiles().at(i)->hasFocus()) << i;
    }
    for (QDItemView *tile : view->tiles())
        EXPECT_EQ(QAccessible::queryAccessibleInterface(tile)->role(), QAccessible::Button);

    auto key = [](Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        return [key, modifiers](QDItemView *tile) {
            tile->setFocus(Qt::TabFocusReason);
            QTest::keyClick(tile, key, modifiers);
        };
    };
    auto press = [](QDItemView *tile) {
        QAccessibleInterface *heard = QAccessible::queryAccessibleInterface(tile);
        ASSERT_TRUE(heard && heard->actionInterface());
        heard->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    };
    const struct {
        const char *what;
        int tile;
        std::function<void(QDItemView *)> act;
        bool opens;
        bool edits;
    } cases[] = {
        { "Return", 0, key(Qt::Key_Return), true, false },
        { "Enter", 0, key(Qt::Key_Enter, Qt::KeypadModifier), true, false },
        { "Space", 0, key(Qt::Key_Space), true, false },
        { "press", 0, press, true, false },
        { "Ctrl+Return", 0, key(Qt::Key_Return, Qt::ControlModifier), false, false },
        { "Return on the empty tile", 2, key(Qt::Key_Return), false, true },
        { "press on the empty tile", 2, press, false, true },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        opened.clear();
        c.act(view->tiles().at(c.tile));
        EXPECT_EQ(opened, c.opens ? QStringList { "http://a.test/" } : QStringList());
        EXPECT_EQ(view->editor() != nullptr, c.edits);
        if (view->editor())
            QTest::mouseClick(view->findChild<QWidget *>("editCover"), Qt::LeftButton, {}, QPoint(900, 600));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// A new size of the grid (the window turned) puts the same editor beside the tile's new slot, its
// arrow touching the tile, and moves the cover and the copy with it.
TEST_F(QuickAccessGridTest, TheOpenEditorFollowsItsTileWhenTheWindowTurns)
{
    store({ "http://a.test/", "http://b.test/", "http://c.test/", "http://d.test/", "http://e.test/" });
    QDContentView *view = grid();
    view->startEdit();
    QDItemView *tile = view->tiles().at(4); // second row: landscape (0, 1), portrait (1, 1)
    view->itemViewWillEdit(tile);
    QDItemEditViewController *editor = view->editor();
    ASSERT_TRUE(editor);
    VLPopover *popover = view->editPopover();
    ASSERT_TRUE(popover && popover->isPopoverVisible());

    const struct {
        const char *name;
        QSize size;
        QPoint slot; // the tile's frame on screen
    } rows[] = {
        { "landscape", QSize(1024, 666), QPoint(100, 70 + 178) },
        { "portrait", QSize(768, 922), QPoint(76 + 208, 70 + 178) },
        { "landscape again", QSize(1024, 666), QPoint(100, 70 + 178) },
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        host.resize(row.size);
        view->setGeometry(QRect(QPoint(), row.size));
        QCoreApplication::processEvents();
        EXPECT_EQ(view->editor(), editor);
        EXPECT_EQ(view->editPopover(), popover);
        ASSERT_TRUE(popover->isPopoverVisible());
        const QRect slot(view->mapToGlobal(row.slot), QSize(200, 150));
        EXPECT_FALSE(popover->geometry().intersects(slot));
        const QPoint tip = popover->arrowTipGlobal();
        switch (popover->arrowDirection()) {
        case VLPopover::ArrowLeft:
            EXPECT_EQ(tip.x(), slot.right() + 1);
            EXPECT_EQ(tip.y(), slot.center().y());
            break;
        case VLPopover::ArrowRight:
            EXPECT_EQ(tip.x(), slot.left());
            EXPECT_EQ(tip.y(), slot.center().y());
            break;
        case VLPopover::ArrowDown:
            EXPECT_EQ(tip.y(), slot.top());
            EXPECT_EQ(tip.x(), slot.center().x());
            break;
        default:
            ADD_FAILURE() << "the arrow never points up";
        }
        EXPECT_EQ(view->findChild<QWidget *>("editCover")->geometry(), view->rect());
        EXPECT_EQ(view->findChild<QDItemView *>("editTileCopy")->pos(), row.slot);
    }
}

} // namespace
