// The browser at the window sizes desktops give it: the 1024 x 768 it was designed for, a small
// 800 x 600 and a wide 1366 x 768. Each screen is checked as a person would look at it, by the
// places of its controls: nothing of the bars, the home grid or the first-run prompt lies outside
// the window or over another control of its bar, and what stands in the middle is centred.
#include "app/Base/VLButton.h"
#include "app/MainPage/VL4PromptViewController.h"
#include "app/MainPage/VLTabBar.h"
#include "app/MainPage/VLTabBarItem.h"
#include "app/QuickAccess/QDContentView.h"
#include "app/QuickAccess/QDItemEditViewController.h"
#include "app/QuickAccess/QDItemView.h"
#include "core/Address/VLSearchTextField.h"
#include "core/Address/VLUrlAddressTextField.h"
#include "core/Address/VLUrlAddressTextFieldView.h"
#include "core/QuickAccess/QDDataBaseUtils.h"
#include "platform/VLFileWriter.h"
#include "platform/VLPopover.h"
#include "platform/VLUserDefaults.h"
#include "platform/VLWindow.h"
#include "tests/app/Support/BrowserControllerFixture.h"

#include <QFile>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTabBar>
#include <QTest>
#include <QToolButton>

#include <algorithm>

namespace {

const QSize kLayoutWindowSizes[] = { { 800, 600 }, { 1024, 768 }, { 1366, 768 } };

std::string layoutSizeText(const QSize &size)
{
    return QStringLiteral("%1 x %2").arg(size.width()).arg(size.height()).toStdString();
}

std::string layoutRectText(const QRect &rect)
{
    return QStringLiteral("(%1, %2) %3 x %4")
        .arg(rect.x())
        .arg(rect.y())
        .arg(rect.width())
        .arg(rect.height())
        .toStdString();
}

class WindowSizesLayoutTest : public BrowserControllerTest {
protected:
    void SetUp() override
    {
        dropHomeGrid();
        BrowserControllerTest::SetUp();
        // Nine tiles and the empty one: a full first row at every size.
        for (int i = 1; i <= 9; ++i) {
            QDItemInfo tile;
            tile.setTitle(QStringLiteral("Site %1").arg(i));
            tile.setUrl(QStringLiteral("http://site%1.test/").arg(i));
            ASSERT_TRUE(QDDataBaseUtils::insertQDTableWithInfo(tile));
        }
    }
    void TearDown() override
    {
        BrowserControllerTest::TearDown();
        dropHomeGrid();
    }
    // The grid lives as long as the process and reads the home it was made in.
    static void dropHomeGrid()
    {
        if (QDContentView *grid = QDContentView::existing())
            delete static_cast<QWidget *>(grid);
    }

    void startAt(const QSize &size)
    {
        // No tabs kept from the size before: each size starts with the one home tab. The writer
        // may still hold the last size's tabs for the disk.
        ASSERT_TRUE(VLFileWriter::flush(QDeadlineTimer(20000)));
        QFile::remove(VLOpeningTabs::filePath());
        startBrowser();
        window->resize(size);
        ASSERT_TRUE(waitFor([&] { return browser->mainView()->size() == size; })) << layoutSizeText(size);
    }
    QRect inWindow(const QWidget *widget) const
    {
        return QRect(widget->mapTo(window.get(), QPoint(0, 0)), widget->size());
    }
    // The shown controls directly in the bar.
    static QList<QWidget *> shownChildren(const QWidget *bar)
    {
        QList<QWidget *> shown;
        for (QWidget *child : bar->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
            if (child->isVisible() && !child->size().isEmpty())
                shown.append(child);
        }
        return shown;
    }
    // Every control lies whole within the window and none lies over another.
    void expectSideBySideInWindow(const QList<QWidget *> &controls) const
    {
        for (int i = 0; i < controls.size(); ++i) {
            const QRect a = inWindow(controls.at(i));
            const std::string name = controls.at(i)->objectName().toStdString();
            EXPECT_TRUE(window->rect().contains(a)) << name << " at " << layoutRectText(a);
            for (int j = i + 1; j < controls.size(); ++j)
                EXPECT_FALSE(a.intersects(inWindow(controls.at(j))))
                    << name << " over " << controls.at(j)->objectName().toStdString();
        }
    }
};

TEST_F(WindowSizesLayoutTest, TheWindowOpensAtTheDesignSizeWhereTheScreenAllowsAndMaximizedOnASmallerOne)
{
    // A window manager's frame takes some 20 to 40 points around the window: a screen that holds
    // the design size alone has no room for it. Where no window manager runs, nobody frames the
    // window or maximizes it: it takes the whole area itself, and keeps no room for a frame.
    const struct {
        QRect available;
        bool framed;
        QSize size;
        bool maximized;
    } cases[] = {
        // Opened maximized, restored to a size that fits with its frame.
        { QRect(0, 0, 800, 600), true, QSize(784, 552), true },
        { QRect(0, 0, 1024, 768), true, QSize(1008, 720), true },
        { QRect(0, 0, 1366, 768), true, QSize(1024, 720), true },
        { QRect(0, 0, 1280, 800), true, QSize(1024, 752), true },
        { QRect(0, 0, 1024, 600), true, QSize(1008, 552), true },
        { QRect(0, 0, 1440, 900), true, QSize(1024, 768), false },
        // A second screen with a panel along its top.
        { QRect(1920, 30, 1280, 994), true, QSize(1024, 768), false },
        { QRect(), true, QSize(1024, 768), false },
        // No window manager: the whole screen where the window would be maximized.
        { QRect(0, 0, 800, 600), false, QSize(800, 600), true },
        { QRect(0, 0, 1024, 768), false, QSize(1024, 768), true },
        { QRect(0, 0, 1366, 768), false, QSize(1366, 768), true },
        { QRect(1920, 30, 1024, 738), false, QSize(1024, 738), true },
        { QRect(0, 0, 1440, 900), false, QSize(1024, 768), false },
        { QRect(), false, QSize(1024, 768), false },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.framed ? "framed" : "no window manager");
        EXPECT_EQ(VLWindow::initialSizeFor(c.available, c.framed), c.size) << layoutRectText(c.available);
        EXPECT_EQ(VLWindow::opensMaximizedOn(c.available), c.maximized) << layoutRectText(c.available);
    }

    VLWindow shown;
    ASSERT_NE(shown.screen(), nullptr);
    const QRect available = shown.screen()->availableGeometry();
    // The offscreen platform frames nothing.
    if (QGuiApplication::platformName() == QLatin1String("offscreen")) {
        EXPECT_FALSE(VLWindow::windowManagerFramesWindows());
    }
    EXPECT_EQ(shown.size(), VLWindow::initialSizeFor(available, VLWindow::windowManagerFramesWindows()));
    EXPECT_EQ(shown.isMaximized(), VLWindow::opensMaximizedOn(available));
    // The window manager, or the platform, places it.
    EXPECT_FALSE(shown.testAttribute(Qt::WA_Moved));
    EXPECT_EQ(shown.interfaceOrientation(), VLInterfaceOrientationForSize(shown.size()));
}

// The navigation bar with the address field and with the search box edited (the search box is
// wider then), and the tab strip with a few tabs.
TEST_F(WindowSizesLayoutTest, TheBarsKeepEveryControlWholeAndApart)
{
    for (const QSize &size : kLayoutWindowSizes) {
        SCOPED_TRACE(layoutSizeText(size));
        startAt(size);
        QWidget *bar = browser->chrome()->navBarView();
        VLSearchTextField *search = browser->searchTextField();
        VLUrlAddressTextField *address = browser->addressTextField();
        // Not edited, the search box has its width where there is room, and the address field
        // keeps the larger share where there is not.
        EXPECT_TRUE(waitFor([&] { return search->width() == 184 || size.width() < 1024; }))
            << search->width();
        EXPECT_GE(2 * address->width(), 3 * search->width())
            << address->width() << " beside " << search->width();
        const int unedited = search->width();
        expectSideBySideInWindow(shownChildren(bar));

        // The address field's keys come up over the page.
        address->setFocus();
        ASSERT_TRUE(waitFor([&] { return address->quickKeys()->isVisible(); }));
        QList<QWidget *> keys;
        for (QPushButton *key : address->quickKeys()->keys())
            keys.append(key);
        expectSideBySideInWindow(keys);

        // Edited, the search box takes what the address field gives up, down to a least address
        // field of 100 in a narrow window.
        const int fields = address->width() + search->width();
        search->setFocus();
        const int widened = std::min(350, fields - 100);
        EXPECT_TRUE(waitFor([&] { return search->width() == widened; }))
            << search->width() << " for " << widened;
        EXPECT_TRUE(waitFor([&] { return address->width() + search->width() == fields; }));
        expectSideBySideInWindow(shownChildren(bar));
        address->setFocus();
        EXPECT_TRUE(waitFor([&] { return search->width() == unedited; }));

        for (int i = 0; i < 2; ++i)
            browser->notifyToAddNewTabItemIntoTabBar(browser->tabBar());
        ASSERT_TRUE(waitFor([&] { return browser->tabBar()->tabsCount() == 3; }));
        QList<QWidget *> tabControls { browser->tabBar()->addTabButton() };
        for (int i = 0; i < browser->tabBar()->tabsCount(); ++i)
            tabControls.append(browser->tabBar()->itemAtIndex(i)->closeButton());
        EXPECT_TRUE(waitFor([&] {
            return std::all_of(tabControls.begin(), tabControls.end(),
                [&](QWidget *control) { return window->rect().contains(inWindow(control)); });
        }));
        expectSideBySideInWindow(tabControls);
        closeBrowser();
    }
}

// The tile editor at every size: over the page only (the tab strip and the bars stay free), each of
// its four sources whole in its row, and a search field that says what it searches.
TEST_F(WindowSizesLayoutTest, TheTileEditorLiesOverThePageWithEverySourceInSight)
{
    for (const QSize &size : kLayoutWindowSizes) {
        SCOPED_TRACE(layoutSizeText(size));
        startAt(size);
        QDContentView *grid = QDContentView::existing();
        ASSERT_NE(grid, nullptr);
        ASSERT_TRUE(waitFor([&] { return grid->isVisible(); }));
        // A tile of the page shown, in edit mode.
        ASSERT_FALSE(grid->tiles().isEmpty());
        grid->startEdit();
        grid->itemViewWillEdit(grid->tiles().first());
        VLPopover *popover = grid->editPopover();
        ASSERT_NE(popover, nullptr);
        ASSERT_TRUE(waitFor([&] { return popover->isVisible(); }));
        const QRect page(grid->mapToGlobal(QPoint()), grid->size());
        EXPECT_TRUE(page.contains(popover->geometry()))
            << layoutRectText(popover->geometry()) << " over " << layoutRectText(page);

        QDItemEditViewController *editor = grid->editor();
        ASSERT_NE(editor, nullptr);
        QTabBar *sources = editor->segment();
        for (QToolButton *arrow : sources->findChildren<QToolButton *>())
            EXPECT_FALSE(arrow->isVisible()) << "a scroll arrow hides a source";
        for (int i = 0; i < sources->count(); ++i) {
            const QRect tab = sources->tabRect(i);
            EXPECT_TRUE(sources->rect().contains(tab)) << sources->tabText(i).toStdString();
            EXPECT_GE(tab.width(), sources->fontMetrics().horizontalAdvance(sources->tabText(i)))
                << sources->tabText(i).toStdString();
        }
        for (int source : { QDItemEditViewController::Recommended, QDItemEditViewController::Bookmarks,
                 QDItemEditViewController::History }) {
            sources->setCurrentIndex(source);
            for (QLineEdit *field : editor->findChildren<QLineEdit *>()) {
                if (field->isVisible()) {
                    EXPECT_FALSE(field->placeholderText().isEmpty()) << source;
                }
            }
        }
        editor->clickCancleButton();
        grid->finishEdit();
        closeBrowser();
        dropHomeGrid();
    }
}

TEST(HomeGridPageSizes, TheTabletPagesStayAndSmallerPagesHoldWhatFits)
{
    const struct {
        QSize page;
        int columns;
        int rows;
    } cases[] = {
        { { 1024, 666 }, 4, 3 }, // the tablet, landscape
        { { 768, 922 }, 3, 4 }, // upright
        { { 1366, 684 }, 4, 3 }, // wider: the same page, centred
        { { 800, 516 }, 3, 2 }, { { 300, 200 }, 1, 1 }, // never none
    };
    for (const auto &c : cases) {
        const QDContentView::PageGrid grid = QDContentView::pageGridFor(c.page);
        EXPECT_EQ(grid.columns, c.columns) << layoutSizeText(c.page);
        EXPECT_EQ(grid.rows, c.rows) << layoutSizeText(c.page);
    }
    // A page of 6: the 7th tile opens page 2, in the first slot, 92 from the page's left edge.
    EXPECT_EQ(QDContentView::itemFrame(10012 + 6, 800, 3, 6), QRect(92 + 2 * 800, 70, 200, 172));
    EXPECT_EQ(QDContentView::pagesFor(6, 6), 3);
}

// The tiles of the first page lie whole in the page, above the page marks, with as much room on the
// left as on the right; the tablet's 4 x 3 page stays where it fits.
TEST_F(WindowSizesLayoutTest, TheHomeGridIsCentredAndWhole)
{
    const struct {
        QSize size;
        int perPage;
    } cases[] = { { { 800, 600 }, 6 }, { { 1024, 768 }, 12 }, { { 1366, 768 }, 12 } };
    for (const auto &c : cases) {
        SCOPED_TRACE(layoutSizeText(c.size));
        startAt(c.size);
        QDContentView *grid = QDContentView::existing();
        ASSERT_NE(grid, nullptr);
        ASSERT_TRUE(waitFor([&] { return grid->isVisible() && grid->curPageTag() == 1; }));
        const QRect page = inWindow(grid);
        EXPECT_EQ(page.width(), c.size.width());
        const QWidget *marks = grid->findChild<QWidget *>(QStringLiteral("pageMarks"));
        ASSERT_NE(marks, nullptr);
        EXPECT_TRUE(page.contains(inWindow(marks)));

        QList<QRect> shown;
        for (const QDItemView *tile : grid->tiles()) {
            const QRect frame = inWindow(tile);
            if (frame.intersects(page))
                shown.append(frame);
        }
        ASSERT_EQ(shown.size(), std::min(c.perPage, int(grid->tiles().size())));
        EXPECT_EQ(grid->pageCount(), QDContentView::pagesFor(grid->total(), c.perPage));
        int left = page.right();
        int right = page.left();
        for (const QRect &frame : shown) {
            EXPECT_TRUE(page.contains(frame)) << layoutRectText(frame);
            EXPECT_LT(frame.bottom(), inWindow(marks).top()) << layoutRectText(frame);
            left = std::min(left, frame.left());
            right = std::max(right, frame.right());
        }
        EXPECT_LE(std::abs((left - page.left()) - (page.right() - right)), 1)
            << "from " << left << " to " << right << " in " << layoutRectText(page);
        closeBrowser();
        dropHomeGrid();
    }
}

// The two answers of the first-run prompt: centred below the message, except at the width the
// artwork was made for, where they keep its places.
TEST_F(WindowSizesLayoutTest, ThePromptsAnswersAreCentred)
{
    for (const QSize &size : kLayoutWindowSizes) {
        SCOPED_TRACE(layoutSizeText(size));
        VLUserDefaults::standardUserDefaults().setObjectForKey(QVariant(), QStringLiteral("promptShow"));
        startAt(size);
        auto *prompt = browser->browserView()->findChild<VL4PromptViewController *>();
        ASSERT_NE(prompt, nullptr);
        ASSERT_TRUE(waitFor([&] { return prompt->size() == size; }));
        const QRect b1 = inWindow(prompt->b1());
        const QRect b2 = inWindow(prompt->b2());
        expectSideBySideInWindow({ prompt->b1(), prompt->b2() });
        EXPECT_EQ(b1.top(), size.height() - 35 - 39);
        if (size.width() == 1024)
            EXPECT_EQ(b1.left(), 368);
        else
            EXPECT_LE(std::abs(b1.left() - (size.width() - 1 - b2.right())), 1)
                << layoutRectText(b1) << " " << layoutRectText(b2);
        closeBrowser();
    }
}

} // namespace
