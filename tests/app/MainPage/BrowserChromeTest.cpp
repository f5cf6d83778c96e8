// The browser's chrome driven through its window: the right side panel opens, is replaced and
// closes with a tap beside it; the bars follow the window's aspect unless the rotation lock holds
// them; the dimming layer stands in for brightness; the page can be saved as a picture.
#include "app/Base/VLButton.h"
#include "app/Base/VLRotationRules.h"
#include "app/Bookmark/VL4BookMarkViewController.h"
#include "app/Bookmark/VLBookmarkStoreAccess.h"
#include "app/MainPage/VLSidePanel.h"
#include "app/MainPage/VLTabBar.h"
#include "app/MainPage/VLTabBarItem.h"
#include "app/MainPage/VLWebViewController.h"
#include "app/QuickAccess/QDContentView.h"
#include "app/QuickAccess/QDItemEditViewController.h"
#include "app/QuickAccess/QDItemView.h"
#include "app/Utils/VLTipView.h"
#include "app/Utils/VLTipViewManager.h"
#include "core/Address/VLSearchTextField.h"
#include "core/Address/VLSearchTextFieldBottomView.h"
#include "core/Address/VLSearchTextFieldView.h"
#include "core/Address/VLUrlAddressTextField.h"
#include "core/Address/VLUrlAddressTextFieldView.h"
#include "core/Bookmark/BookmarkDBUtils.h"
#include "core/QuickAccess/QDDataBaseUtils.h"
#include "core/Settings/VLPreferences.h"
#include "core/Web/VLWebView.h"
#include "platform/VLLocalization.h"
#include "platform/VLNavigationController.h"
#include "platform/VLNotificationCenter.h"
#include "platform/VLPhotoAlbum.h"
#include "platform/VLUserDefaults.h"
#include "tests/app/Support/BrowserControllerFixture.h"
#include "tests/app/Support/PageMenus.h"
#include "tests/fakes/VLFakeWebOrigin.h"

#include <QAccessible>
#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <algorithm>
#include <functional>

namespace {

class BrowserChromeTest : public BrowserControllerTest {
protected:
    void TearDown() override
    {
        VLNotificationCenter::defaultCenter().removeObserver(this);
        BrowserControllerTest::TearDown();
    }
};

QString panelTitle(QWidget *panel)
{
    auto *navigation = qobject_cast<VLNavigationController *>(panel);
    return navigation ? navigation->titleLabel()->text() : QString();
}

TEST_F(BrowserChromeTest, TheRightPanelOpensIsReplacedAndClosesWithATapBesideIt)
{
    startBrowser();
    QWidget *main = browser->mainView();
    ASSERT_EQ(main->x(), 0);
    EXPECT_EQ(browser->panelCover(), nullptr);

    QTest::mouseClick(browser->chrome()->favButton(), Qt::LeftButton);
    QPointer<QWidget> favourites = browser->rightController();
    ASSERT_NE(favourites, nullptr);
    EXPECT_EQ(favourites->objectName(), "bookmarkPanel");
    auto *stack = qobject_cast<VLNavigationController *>(favourites.data());
    ASSERT_NE(stack, nullptr);
    auto *bookmarks = qobject_cast<VL4BookMarkViewController *>(stack->topViewController());
    ASSERT_NE(bookmarks, nullptr);
    // A link chosen on the panel opens in a new selected tab.
    const int tabs = browser->tabBar()->tabsCount();
    emit bookmarks->openURLInNewTab(QStringLiteral("about:blank"));
    EXPECT_EQ(browser->tabBar()->tabsCount(), tabs + 1);
    EXPECT_TRUE(browser->isShowingRightView());
    ASSERT_TRUE(waitFor([&] { return main->x() == -311 && browser->isPanelTapEnabled(); }, 3000))
        << main->x();
    EXPECT_EQ(favourites->geometry(), QRect(1024 - 311, 0, 311, browser->browserView()->height()));
    ASSERT_NE(browser->panelCover(), nullptr);
    EXPECT_EQ(browser->panelCover()->property("tag").toInt(), 4096);
    EXPECT_EQ(browser->panelCover()->geometry(), main->rect());

    // Settings while the favourites are open: the panel is replaced, the main view stays moved.
    browser->showRightBar(VLSidePanel::Screen::Settings);
    EXPECT_EQ(browser->rightController()->objectName(), "settingsPanel");
    EXPECT_EQ(panelTitle(browser->rightController()), "Settings");
    EXPECT_TRUE(waitFor([&] { return favourites.isNull(); }));
    EXPECT_EQ(main->x(), -311);

    // A tap on the panel itself leaves it open.
    QTest::mouseClick(browser->rightController(), Qt::LeftButton, {}, QPoint(100, 300));
    QTest::qWait(400);
    EXPECT_TRUE(browser->isShowingRightView());
    EXPECT_EQ(main->x(), -311);

    // A tap on the strip of the main view still visible closes it.
    ASSERT_TRUE(waitFor([&] { return browser->isPanelTapEnabled(); }));
    QTest::mouseClick(browser->panelCover(), Qt::LeftButton, {}, QPoint(main->width() - 100, 300));
    EXPECT_FALSE(browser->isPanelTapEnabled());
    ASSERT_TRUE(waitFor([&] { return !browser->isShowingRightView(); }, 3000));
    EXPECT_EQ(main->x(), 0);
    EXPECT_TRUE(
        waitFor([&] { return browser->panelCover() == nullptr && browser->rightController() == nullptr; }));
    EXPECT_TRUE(browser->canShowRight()); // the flag stays as the last panel left it

    // The screen held: with none held nothing opens.
    browser->showRightBar(VLSidePanel::Screen::Held);
    EXPECT_FALSE(browser->isShowingRightView());
}

TEST_F(BrowserChromeTest, TheBarsFollowTheWindowsAspectUnlessTheRotationLockHoldsThem)
{
    QList<int> posted;
    VLNotificationCenter::defaultCenter().addObserver(this, VLAutorotateNotification,
        [&](const VLNotification &n) { posted.append(n.userInfo.value(VLOrientationKey).toInt()); });
    startBrowser();
    ASSERT_TRUE(waitFor([&] { return browser->interfaceOrientation() == 3; }));
    EXPECT_EQ(browser->searchTextField()->width(), 184);
    EXPECT_TRUE(browser->shouldAutorotate());
    EXPECT_EQ(browser->supportedInterfaceOrientations(), 30);

    QWidget *tip = VLTipViewManager::sharedInstance()
                       ->createTipViewWithGestureMsg2Msg3Msg4Msg5AtPointInViewTipViewType(
                           QStringLiteral("tip"), QStringLiteral("new tab"), QString(), QString(), QString(),
                           QPoint(100, 100), browser->mainView(), 2);
    ASSERT_NE(tip, nullptr);
    browser->createTopTipTimerViewWithDownload(QStringLiteral("report.pdf"));
    QPointer<VLTipView> download = VLTipViewManager::sharedInstance()->tipDownloadView();
    ASSERT_TRUE(download);
    // Where the pointer's tip lies in the main view (the placement leaves it within a few points).
    const auto pointsAt = [&](const QPoint &point) {
        const QPoint tipEnd = download->mapToParent(download->targetPoint());
        return qAbs(tipEnd.x() - point.x()) <= 3 && qAbs(tipEnd.y() - point.y()) <= 3;
    };
    EXPECT_TRUE(pointsAt(QPoint(browser->mainView()->width() - 23, 35)));
    window->resize(768, 1024);
    ASSERT_TRUE(waitFor([&] { return browser->interfaceOrientation() == 1; }));
    EXPECT_TRUE(waitFor([&] { return browser->searchTextField()->width() == 168; }));
    // A gesture tip moves to the middle, at 600/768 of the height.
    EXPECT_EQ(tip->pos(), QPoint((768 - tip->width()) / 2, 1024 * 600 / 768));
    // The download tip points at the menu button again, lower down.
    ASSERT_TRUE(download);
    EXPECT_TRUE(pointsAt(QPoint(768 - 23, 75)));
    EXPECT_EQ(download->parentWidget(), browser->mainView());
    EXPECT_TRUE(download->isVisible());
    EXPECT_EQ(posted.value(posted.size() - 1), 1);

    // Locked: the bars keep their orientation whatever the window does.
    setPreference(VLprefKeyShouldAutorotate, false);
    EXPECT_FALSE(browser->shouldAutorotate());
    window->resize(1024, 768);
    QTest::qWait(100);
    EXPECT_EQ(browser->interfaceOrientation(), 1);
    EXPECT_EQ(browser->searchTextField()->width(), 168);

    // Unlocked: they catch up at once.
    setPreference(VLprefKeyShouldAutorotate, true);
    EXPECT_EQ(browser->interfaceOrientation(), 3);
    EXPECT_TRUE(waitFor([&] { return browser->searchTextField()->width() == 184; }));
    EXPECT_EQ(posted.value(posted.size() - 1), 3);
}

TEST_F(BrowserChromeTest, BrightnessDimsTheWholeWindow)
{
    startBrowser();
    QWidget *layer = browser->dimmingLayer();
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(browser->brightness(), 1.0f);
    EXPECT_FALSE(layer->isVisible());
    const struct {
        float set;
        float kept;
        double dimming;
    } cases[] = { { 0.5f, 0.5f, 0.35 }, { 0.0f, 0.0f, 0.7 }, { -1.0f, 0.0f, 0.7 }, { 2.0f, 1.0f, 0.0 },
        { 0.25f, 0.25f, 0.525 } };
    for (const auto &c : cases) {
        browser->setBrightness(c.set);
        EXPECT_FLOAT_EQ(browser->brightness(), c.kept) << c.set;
        EXPECT_NEAR(layer->property("dimming").toDouble(), c.dimming, 1e-6) << c.set;
        EXPECT_EQ(layer->isVisible(), c.dimming > 0) << c.set;
    }
    EXPECT_EQ(layer->geometry(), browser->browserView()->rect());
    EXPECT_TRUE(layer->testAttribute(Qt::WA_TransparentForMouseEvents));
    // Touches reach the bar below.
    QTest::mouseClick(browser->chrome()->favButton(), Qt::LeftButton);
    EXPECT_TRUE(browser->isShowingRightView());
}

class BrowserSnapshotTest : public BrowserControllerTest {
protected:
    void SetUp() override
    {
        BrowserControllerTest::SetUp();
        ASSERT_TRUE(pictures.isValid());
        VLPhotoAlbum::setAlbumPath(pictures.path());
        origin.route("GET", "/tall.html", [](const VLFakeHttpRequest &) {
            return VLFakeHttpResponse::text(200,
                "<html><body style='margin:0'><div style='height:3000px'>tall</div></body></html>",
                "text/html");
        });
        ASSERT_TRUE(origin.start());
        withWebPages();
    }
    void TearDown() override
    {
        BrowserControllerTest::TearDown();
        VLPhotoAlbum::setAlbumPath(QString());
        origin.stop();
    }
    QStringList pictureFiles() const { return QDir(pictures.path()).entryList(QDir::Files); }

    QTemporaryDir pictures;
    VLFakeWebOrigin origin;
};

// A page is taken whole, a screenful at a time, into one picture of the page's height; what is not
// a web page says so. (The picture's pixels need a painting web engine: checked by hand in the
// running browser.)
TEST_F(BrowserSnapshotTest, TallPagesAreTakenWholeAndPagesThatAreNotWebPagesSaySo)
{
    setPreference(VLPrefKeyHomePage, QString());
    startBrowser();
    browser->snapPage(); // the home page
    ASSERT_TRUE(waitFor([&] { return !alertTexts().isEmpty(); }));
    EXPECT_EQ(alertTexts(), QStringList({ "|" + VLLocalizedString("snapshot_not_a_page") }));
    dismissAlerts();

    browser->loadUrlOrSearchKeywordInSelectedTab(origin.url("/tall.html"));
    ASSERT_TRUE(waitFor([&] {
        const VLViewController *page = browser->selectedController();
        return browser->chrome()->loadingStateButtonStyle() == 2 && page->url().endsWith("tall.html")
            && !page->isLoading();
    }));
    browser->snapPage();
    ASSERT_TRUE(waitFor([&] { return !alertTexts().isEmpty(); }, 30000));
    EXPECT_EQ(alertTexts(), QStringList({ "|" + VLLocalizedString("save_picture_success") }));
    ASSERT_EQ(pictureFiles().size(), 1);
    const QImage picture(QDir(pictures.path()).filePath(pictureFiles().first()));
    EXPECT_EQ(picture.height(), 3000);
}

// "Save picture" on a page's picture: the picture the page shows lands in the album, private to
// the user; one that is no picture says it could not be saved.
TEST_F(BrowserSnapshotTest, APicturesMenuSavesItPrivatelyOrSaysItCouldNot)
{
    QImage green(40, 30, QImage::Format_RGB32);
    green.fill(QColor(0, 160, 40));
    QByteArray png;
    QBuffer buffer(&png);
    ASSERT_TRUE(buffer.open(QIODevice::WriteOnly) && green.save(&buffer, "PNG"));
    origin.route("GET", "/green.png",
        [png](const VLFakeHttpRequest &) { return VLFakeHttpResponse::text(200, png, "image/png"); });
    origin.route("GET", "/broken.png",
        [](const VLFakeHttpRequest &) { return VLFakeHttpResponse::text(200, "no picture", "image/png"); });
    origin.route("GET", "/pictures.html", [](const VLFakeHttpRequest &) {
        return VLFakeHttpResponse::text(200,
            "<html><body style='margin:0'>"
            "<img id='green' src='/green.png' style='display:block;width:200px;height:150px'>"
            "<img id='broken' src='/broken.png' style='display:block;width:200px;height:150px'>"
            "</body></html>",
            "text/html");
    });
    startBrowser();
    browser->loadUrlOrSearchKeywordInSelectedTab(origin.url("/pictures.html"));
    VLWebViewController *web = nullptr;
    ASSERT_TRUE(waitFor([&] {
        web = qobject_cast<VLWebViewController *>(browser->selectedController());
        return web && web->url().endsWith("pictures.html") && !web->isLoading();
    }));
    const struct {
        const char *element;
        const char *said;
        int files;
    } cases[] = { { "#green", "ctm_save_image_successed", 1 }, { "#broken", "ctm_save_image_failed", 1 } };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.element);
        const VLContextMenu::Item save
            = PageMenus::itemOf(web, QString::fromLatin1(c.element), VLLocalizedString("ctm_save_pic"));
        ASSERT_TRUE(save);
        save->performSelector();
        ASSERT_TRUE(waitFor([&] { return !alertTexts().isEmpty(); }));
        EXPECT_EQ(alertTexts(), QStringList({ VLLocalizedString(c.said) + QLatin1Char('|') }));
        dismissAlerts();
        EXPECT_EQ(pictureFiles().size(), c.files);
    }
    ASSERT_EQ(pictureFiles().size(), 1);
    const QString saved = QDir(pictures.path()).filePath(pictureFiles().first());
    EXPECT_EQ(QImage(saved).pixel(20, 15), qRgb(0, 160, 40));
    EXPECT_EQ(QFile::permissions(saved) & 0x7777,
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser);
}

// The keys and habits of a desktop browser: Ctrl+T leaves the focus in the address field, home
// loads the home page in the selected tab, the window carries the selected page's title, Ctrl+D
// adds the page to the favourites and Ctrl+H opens the history.
class BrowserDesktopKeysTest : public BrowserControllerTest {
protected:
    void SetUp() override
    {
        BrowserControllerTest::SetUp();
        origin.route("GET", "/titled/", [](const VLFakeHttpRequest &request) {
            const QByteArray name = request.path.mid(8);
            return VLFakeHttpResponse::text(200,
                "<!DOCTYPE html><html><head><title>Page " + name + "</title></head><body>" + name
                    + "</body></html>",
                "text/html; charset=utf-8");
        });
        ASSERT_TRUE(origin.start());
        withWebPages();
    }
    void TearDown() override
    {
        BrowserControllerTest::TearDown();
        origin.stop();
    }
    bool loadInSelectedTab(const QString &url)
    {
        browser->loadUrlOrSearchKeywordInSelectedTab(url);
        return waitFor([&] {
            const VLViewController *page = browser->selectedController();
            return page && page->url() == url && !page->isLoading() && !page->title().isEmpty();
        });
    }
    VLFakeWebOrigin origin;
};

TEST_F(BrowserDesktopKeysTest, TabsHomeTitleFavouritesAndHistoryKeys)
{
    startBrowser();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    const QString name = QCoreApplication::applicationName();

    ASSERT_TRUE(loadInSelectedTab(origin.url("/titled/a")));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Page a \u2014 ") + name);

    QTest::keyClick(window.get(), Qt::Key_T, Qt::ControlModifier);
    EXPECT_TRUE(waitFor([&] { return browser->addressTextField()->hasFocus(); }));
    const int tabs = int(browser->controllerNavigators().size());
    ASSERT_TRUE(loadInSelectedTab(origin.url("/titled/b")));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Page b \u2014 ") + name);
    browser->activizeTab(false);
    EXPECT_TRUE(waitFor([&] { return window->windowTitle() == QStringLiteral("Page a \u2014 ") + name; }));
    browser->activizeTab(true);

    // Home replaces the selected tab's page; it opens no tab.
    QTest::keyClick(window.get(), Qt::Key_Home, Qt::AltModifier);
    EXPECT_TRUE(waitFor([&] { return browser->selectedController()->url() == QStringLiteral("vl://home"); }));
    EXPECT_EQ(int(browser->controllerNavigators().size()), tabs);

    ASSERT_TRUE(loadInSelectedTab(origin.url("/titled/c")));
    QTest::keyClick(window.get(), Qt::Key_D, Qt::ControlModifier);
    // Written off the main thread: once it is, the notice says so.
    QList<Bookmark> root;
    EXPECT_TRUE(waitFor([&] {
        return VLBookmarkStoreAccess::run([&](VLDatabase *db) {
            root = BookmarkDBUtils::selectBookmarksInDBDb(0, db);
            return true;
        }) && !root.isEmpty();
    }));
    ASSERT_EQ(root.size(), 1);
    EXPECT_EQ(root.first().URL, origin.url("/titled/c"));
    EXPECT_EQ(root.first().title, "Page c");

    QTest::keyClick(window.get(), Qt::Key_H, Qt::ControlModifier);
    ASSERT_TRUE(waitFor([&] { return browser->sidePanel()->isShowingRightView(); }));
    auto *stack = qobject_cast<VLNavigationController *>(browser->sidePanel()->rightController());
    ASSERT_NE(stack, nullptr);
    auto *panel = qobject_cast<VL4BookMarkViewController *>(stack->topViewController());
    ASSERT_NE(panel, nullptr);
    EXPECT_FALSE(panel->isBookmarkSelect());
    EXPECT_EQ(panel->svsSegControl()->currentIndex(), 1);

    // Back to the home page the page was opened on: the window's title goes with it.
    QTest::keyClick(window.get(), Qt::Key_Escape);
    ASSERT_TRUE(waitFor([&] { return !browser->sidePanel()->isShowingRightView(); }));
    QTest::keyClick(window.get(), Qt::Key_Left, Qt::AltModifier);
    ASSERT_TRUE(waitFor([&] { return browser->selectedController()->url() == QStringLiteral("vl://home"); }));
    const QString home = browser->selectedController()->title().simplified();
    EXPECT_EQ(window->windowTitle(), home.isEmpty() ? name : home + QStringLiteral(" \u2014 ") + name);
}

// Ctrl+F opens the find row; the matches are counted as the term is typed; F3 and Shift+F3 (and
// Shift+Return in the field) step through them.
TEST_F(BrowserDesktopKeysTest, FindingCountsAsYouTypeAndTheKeysStep)
{
    origin.route("GET", "/apples", [](const VLFakeHttpRequest &) {
        return VLFakeHttpResponse::text(200,
            "<!DOCTYPE html><html><head><title>Apples</title></head><body><p>apple</p><p>apple</p>"
            "<p>apple</p><p>pear</p><p>green</p><p>green</p><p>green pear</p></body></html>",
            "text/html; charset=utf-8");
    });
    startBrowser();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    ASSERT_TRUE(loadInSelectedTab(origin.url("/apples")));
    auto *row = window->findChild<VLSearchTextFieldView *>(QStringLiteral("findRow"));
    ASSERT_NE(row, nullptr);
    auto *counter = row->findChild<QLabel *>(QStringLiteral("findCounter"));
    ASSERT_NE(counter, nullptr);
    auto counts = [&](const char *prefix) {
        return waitFor([&] { return counter->text().startsWith(QLatin1String(prefix)); });
    };

    QTest::keyClick(window.get(), Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(waitFor([&] { return row->findField()->hasFocus() && row->isVisible(); }));
    QTest::keyClicks(row->findField(), QStringLiteral("app"));
    EXPECT_TRUE(counts("1/3")) << counter->text().toStdString();
    QTest::keyClicks(row->findField(), QStringLiteral("lex"));
    EXPECT_TRUE(counts("0/0")) << counter->text().toStdString();
    QTest::keyClick(row->findField(), Qt::Key_Backspace);
    EXPECT_TRUE(counts("1/3")) << counter->text().toStdString();
    QTest::keyClick(row->findField(), Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_TRUE(counts("3/3")) << counter->text().toStdString();
    QTest::keyClick(window.get(), Qt::Key_F3);
    EXPECT_TRUE(counts("1/3")) << counter->text().toStdString();
    QTest::keyClick(window.get(), Qt::Key_F3);
    EXPECT_TRUE(counts("2/3")) << counter->text().toStdString();
    QTest::keyClick(window.get(), Qt::Key_F3, Qt::ShiftModifier);
    EXPECT_TRUE(counts("1/3")) << counter->text().toStdString();

    // A blank typed at the end of the term, and taken away again, finds nothing new: the match
    // stays where it was. The page answers in order, so its first answer after them is F3's.
    auto *web = qobject_cast<VLWebViewController *>(browser->selectedController());
    ASSERT_NE(web, nullptr);
    QStringList answers;
    QObject listening;
    QObject::connect(web, &VLWebViewController::searchCounterChanged, &listening,
        [&](int passed, int total, const QString &) {
            answers << QStringLiteral("%1/%2").arg(passed).arg(total);
        });
    QTest::keyClick(row->findField(), Qt::Key_Space);
    QTest::keyClick(row->findField(), Qt::Key_Backspace);
    QTest::keyClick(window.get(), Qt::Key_F3);
    ASSERT_TRUE(waitFor([&] { return !answers.isEmpty(); }));
    EXPECT_EQ(answers.first(), QStringLiteral("2/3")) << answers.join(' ').toStdString();
    EXPECT_TRUE(counts("2/3")) << counter->text().toStdString();

    // A phrase is found as typed, its blank included.
    row->findField()->selectAll();
    QTest::keyClicks(row->findField(), QStringLiteral("green pear"));
    EXPECT_TRUE(counts("1/1")) << counter->text().toStdString();
    QTest::keyClick(window.get(), Qt::Key_F3);
    EXPECT_TRUE(counts("1/1")) << counter->text().toStdString();
}

// The find highlights a person sees on the page: the pixels in the find marks' yellow and orange
// (the page itself is black on white).
int findMarkPixels(VLViewController *page)
{
    auto *web = qobject_cast<VLWebViewController *>(page);
    if (!web || !web->webView())
        return -1;
    const QImage shot = web->webView()->grab().toImage();
    int marked = 0;
    for (int y = 0; y < shot.height(); y += 2) {
        for (int x = 0; x < shot.width(); x += 2) {
            const QColor c = shot.pixelColor(x, y);
            marked += c.red() > 200 && c.green() > 120 && c.blue() < 100 ? 1 : 0;
        }
    }
    return marked;
}

// Escape closes what is open over the page, one thing at a time, as desktop browsers do: the find
// row, the find bar (each with the page's highlights), the side panel.
TEST_F(BrowserDesktopKeysTest, EscapeClosesTheFindRowTheFindBarAndTheSidePanel)
{
    origin.route("GET", "/pears", [](const VLFakeHttpRequest &) {
        return VLFakeHttpResponse::text(200,
            "<!DOCTYPE html><html><head><title>Pears</title></head><body><p>pear</p><p>pear</p>"
            "<p>apple</p></body></html>",
            "text/html; charset=utf-8");
    });
    startBrowser();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    ASSERT_TRUE(loadInSelectedTab(origin.url("/pears")));
    VLViewController *page = browser->selectedController();
    VLSearchTextFieldView *row = browser->findRow();
    auto *counter = row->findChild<QLabel *>(QStringLiteral("findCounter"));
    ASSERT_NE(counter, nullptr);
    auto find = [&] {
        QTest::keyClick(window.get(), Qt::Key_F, Qt::ControlModifier);
        EXPECT_TRUE(waitFor([&] { return row->findField()->hasFocus() && row->isVisible(); }));
        QTest::keyClicks(row->findField(), QStringLiteral("pear"));
        EXPECT_TRUE(waitFor([&] { return counter->text().startsWith(QLatin1String("1/2")); }))
            << counter->text().toStdString();
        EXPECT_TRUE(waitFor([&] { return findMarkPixels(page) > 0; }));
    };
    // The row, and the focus back in the page.
    find();
    QTest::keyClick(window.get(), Qt::Key_Escape);
    EXPECT_TRUE(waitFor([&] { return !row->isVisible(); }));
    EXPECT_TRUE(waitFor([&] { return findMarkPixels(page) == 0; })) << findMarkPixels(page);
    EXPECT_FALSE(row->findField()->hasFocus());

    // The bar along the bottom of the page.
    find();
    QTest::keyClick(row->findField(), Qt::Key_Return);
    QPointer<VLSearchTextFieldBottomView> bar = row->bottomView();
    ASSERT_TRUE(bar);
    ASSERT_TRUE(waitFor([&] { return bar->isVisible() && findMarkPixels(page) > 0; }));
    QTest::keyClick(window.get(), Qt::Key_Escape);
    EXPECT_TRUE(waitFor([&] { return bar.isNull() || !bar->isVisible(); }));
    EXPECT_TRUE(waitFor([&] { return findMarkPixels(page) == 0; })) << findMarkPixels(page);

    // The side panel.
    QTest::keyClick(window.get(), Qt::Key_H, Qt::ControlModifier);
    ASSERT_TRUE(waitFor([&] { return browser->sidePanel()->isShowingRightView(); }));
    QTest::keyClick(window.get(), Qt::Key_Escape);
    EXPECT_TRUE(waitFor([&] { return !browser->sidePanel()->isShowingRightView(); }));
    EXPECT_TRUE(waitFor([&] { return browser->mainView()->x() == 0; }));
}

// What assistive technology hears of the window's controls: each button's name is words (not a
// drawn symbol), its tooltip's where it has one, in the language of the interface; a text field's
// name is words too (its placeholder only describes it). The controls without such a name are
// listed.
QStringList unnamedControls(QAccessibleInterface *node)
{
    QStringList unnamed;
    if (!node || node->state().invisible)
        return unnamed;
    static const QList<QAccessible::Role> controls { QAccessible::Button, QAccessible::PushButton,
        QAccessible::CheckBox, QAccessible::RadioButton, QAccessible::ButtonMenu, QAccessible::ButtonDropDown,
        QAccessible::PageTab, QAccessible::EditableText };
    if (controls.contains(node->role())) {
        auto *widget = qobject_cast<QWidget *>(node->object());
        const QString name = node->text(QAccessible::Name);
        const QString tip = widget ? widget->toolTip() : QString();
        const bool words = std::any_of(name.begin(), name.end(), [](QChar c) { return c.isLetter(); });
        const bool tipIsName
            = node->role() == QAccessible::PageTab || node->role() == QAccessible::EditableText;
        if (!words || (!tipIsName && !tip.isEmpty() && name != tip))
            unnamed << QStringLiteral("%1 %2 in %3 \"%4\" (%5)")
                           .arg(QString::fromLatin1(node->object()->metaObject()->className()),
                               node->object()->objectName(),
                               widget && widget->parentWidget()
                                   ? QString::fromLatin1(widget->parentWidget()->metaObject()->className())
                                   : QString(),
                               name, tip);
    }
    for (int i = 0; i < node->childCount(); ++i)
        unnamed << unnamedControls(node->child(i));
    return unnamed;
}

class AccessibleTabsTest : public BrowserControllerTest {
protected:
    void SetUp() override
    {
        dropHomeGrid();
        BrowserControllerTest::SetUp();
        QDItemInfo tile;
        tile.setTitle(QStringLiteral("Site 1"));
        tile.setUrl(QStringLiteral("http://site1.test/"));
        ASSERT_TRUE(QDDataBaseUtils::insertQDTableWithInfo(tile));
    }
    void TearDown() override
    {
        VLUserDefaults::standardUserDefaults().setObjectForKey(QVariant(), QStringLiteral("AppleLanguages"));
        BrowserControllerTest::TearDown();
        dropHomeGrid();
    }
    // The grid lives as long as the process and reads the home and the language it was made in.
    static void dropHomeGrid()
    {
        if (QDContentView *grid = QDContentView::existing())
            delete static_cast<QWidget *>(grid);
    }
    static QAccessibleInterface *heard(QObject *object)
    {
        return QAccessible::queryAccessibleInterface(object);
    }
};

TEST_F(AccessibleTabsTest, EveryControlOfTheWindowIsNamedInItsLanguage)
{
    const struct {
        const char *language;
        const char *newTab;
        const char *address;
        const char *search;
        const char *previousMatch;
        const char *nextMatch;
        const char *addSite;
        const char *deleteSite;
        const char *clearText;
    } cases[] = {
        { "en", "New tab", "Address and search", "Web search", "Previous match", "Next match", "Add a site",
            "Delete Site 1", "Clear text" },
        { "zh-Hans", "\u65b0\u5efa\u6807\u7b7e", "\u5730\u5740\u548c\u641c\u7d22", "\u7f51\u9875\u641c\u7d22",
            "\u4e0a\u4e00\u4e2a\u5339\u914d\u9879", "\u4e0b\u4e00\u4e2a\u5339\u914d\u9879",
            "\u6dfb\u52a0\u7f51\u7ad9", "\u5220\u9664\u201cSite 1\u201d", "\u6e05\u9664\u6587\u5b57" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.language);
        dropHomeGrid();
        VLUserDefaults::standardUserDefaults().setObjectForKey(
            QStringList { QString::fromLatin1(c.language) }, QStringLiteral("AppleLanguages"));
        startBrowser();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));

        VLTabBar *strip = browser->tabBar();
        EXPECT_EQ(heard(strip->addTabButton())->text(QAccessible::Name), QString::fromUtf8(c.newTab));
        // Enough tabs for the marks at either end to show, and the close mark on the selected one.
        for (int i = 0; i < 14; ++i)
            QTest::mouseClick(strip->addTabButton(), Qt::LeftButton);
        strip->setSelectedItem(strip->itemAtIndex(strip->tabsCount() / 2));
        ASSERT_TRUE(waitFor([&] {
            auto *left = strip->findChild<QWidget *>(QStringLiteral("tabsBeyondLeft"));
            auto *right = strip->findChild<QWidget *>(QStringLiteral("tabsBeyondRight"));
            return left && right && left->isVisible() && right->isVisible();
        }));
        EXPECT_EQ(unnamedControls(heard(window.get())), QStringList());

        // Each tab is a page tab named by its title; the selected one, and only it, says so, also
        // after another is chosen.
        for (VLTabBarItem *chosen : { strip->itemAtIndex(strip->tabsCount() / 2), strip->itemAtIndex(0) }) {
            strip->setSelectedItem(chosen);
            for (int i = 0; i < strip->tabsCount(); ++i) {
                VLTabBarItem *item = strip->itemAtIndex(i);
                QAccessibleInterface *tab = heard(item->titleView());
                ASSERT_TRUE(tab);
                EXPECT_EQ(tab->role(), QAccessible::PageTab) << i;
                EXPECT_EQ(tab->text(QAccessible::Name), item->title()) << i;
                EXPECT_TRUE(tab->state().selectable) << i;
                EXPECT_EQ(tab->state().selected, item == chosen) << i;
            }
        }

        // The text fields by their names; their placeholders describe them.
        EXPECT_EQ(heard(browser->addressTextField())->text(QAccessible::Name), QString::fromUtf8(c.address));
        EXPECT_EQ(heard(browser->searchTextField())->text(QAccessible::Name), QString::fromUtf8(c.search));
        EXPECT_EQ(heard(browser->searchTextField())->text(QAccessible::Description),
            browser->searchTextField()->placeholderText());

        // The find row's arrows, and the bottom bar's, in words.
        VLSearchTextFieldView *row = browser->findRow();
        row->setVisible(true);
        auto *bar = new VLSearchTextFieldBottomView(QStringLiteral("term"), {}, window.get());
        bar->show();
        for (QWidget *arrows : { static_cast<QWidget *>(row), static_cast<QWidget *>(bar) }) {
            EXPECT_EQ(heard(arrows->findChild<QPushButton *>(QStringLiteral("findUpButton")))
                          ->text(QAccessible::Name),
                QString::fromUtf8(c.previousMatch));
            EXPECT_EQ(heard(arrows->findChild<QPushButton *>(QStringLiteral("findDownButton")))
                          ->text(QAccessible::Name),
                QString::fromUtf8(c.nextMatch));
        }

        // The find field's clear button, shown once there is text, says what it does.
        QTest::keyClicks(row->findField(), QStringLiteral("term"));
        auto *clear = row->findField()->findChild<QToolButton *>();
        ASSERT_TRUE(clear);
        EXPECT_TRUE(clear->isVisible());
        EXPECT_EQ(heard(clear)->text(QAccessible::Name), QString::fromUtf8(c.clearText));

        // The home grid in edit mode: the empty tile says what it adds, a badge what it deletes;
        // the empty tile has no badge, which would delete nothing.
        QDContentView *grid = QDContentView::existing();
        ASSERT_TRUE(grid);
        grid->startEdit();
        ASSERT_EQ(grid->tiles().size(), 2);
        EXPECT_EQ(heard(grid->tiles().at(0))->text(QAccessible::Name), QStringLiteral("Site 1"));
        EXPECT_EQ(heard(grid->tiles().at(1))->text(QAccessible::Name), QString::fromUtf8(c.addSite));
        auto *badge = grid->tiles().at(0)->findChild<QToolButton *>(QStringLiteral("deleteBadge"));
        ASSERT_TRUE(badge);
        EXPECT_EQ(heard(badge)->text(QAccessible::Name), QString::fromUtf8(c.deleteSite));
        EXPECT_EQ(grid->tiles().at(1)->findChild<QToolButton *>(QStringLiteral("deleteBadge")), nullptr);
        // And nothing shown now is without a name either.
        EXPECT_EQ(unnamedControls(heard(window.get())), QStringList());
        grid->finishEdit();
        row->setVisible(false);
        closeBrowser();
    }
}

// Whatever Escape closes, the page is left as it stood before: neither scrolled nor moved to a
// link (with the focus on a link, Return would follow it).
TEST_F(BrowserDesktopKeysTest, EscapeLeavesThePageWhereItStood)
{
    QByteArray body = "<p><a href=\"/titled/first\">first</a> pear</p>";
    for (int i = 0; i < 120; ++i)
        body += "<p>Line " + QByteArray::number(i) + "</p>";
    body += "<p><a href=\"/titled/next\">Next page</a></p>";
    origin.route("GET", "/article", [body](const VLFakeHttpRequest &) {
        return VLFakeHttpResponse::text(200,
            "<!DOCTYPE html><html><head><title>Article</title></head><body>" + body + "</body></html>",
            "text/html; charset=utf-8");
    });
    const struct {
        const char *name;
        std::function<void()> open;
        // When set, a second Escape follows this check of what the first one left.
        std::function<void()> afterFirstEscape;
    } cases[] = {
        { "find row",
            [this] {
                QTest::keyClick(window.get(), Qt::Key_F, Qt::ControlModifier);
                ASSERT_TRUE(waitFor([&] { return browser->findRow()->findField()->hasFocus(); }));
                QTest::keyClicks(browser->findRow()->findField(), QStringLiteral("pear"));
            },
            {} },
        { "find bar",
            [this] {
                QTest::keyClick(window.get(), Qt::Key_F, Qt::ControlModifier);
                ASSERT_TRUE(waitFor([&] { return browser->findRow()->findField()->hasFocus(); }));
                QTest::keyClicks(browser->findRow()->findField(), QStringLiteral("pear"));
                QTest::keyClick(browser->findRow()->findField(), Qt::Key_Return);
                ASSERT_TRUE(waitFor([&] {
                    return browser->findRow()->bottomView() && browser->findRow()->bottomView()->isVisible();
                }));
            },
            {} },
        { "search box",
            [this] {
                QTest::mouseClick(browser->searchTextField(), Qt::LeftButton);
                ASSERT_TRUE(waitFor([&] { return browser->findRow()->isVisible(); }));
                QTest::keyClicks(browser->searchTextField(), QStringLiteral("pear"));
            },
            {} },
        { "side panel",
            [this] {
                QTest::keyClick(window.get(), Qt::Key_H, Qt::ControlModifier);
                ASSERT_TRUE(waitFor([&] { return browser->sidePanel()->isShowingRightView(); }));
            },
            {} },
        // Text that lists nothing: the first Escape puts the page's address back and the quick
        // keys away, the second gives the page the keyboard.
        { "address field",
            [this] {
                QTest::keyClick(window.get(), Qt::Key_L, Qt::ControlModifier);
                ASSERT_TRUE(waitFor([&] { return browser->addressTextField()->hasFocus(); }));
                QTest::keyClicks(browser->addressTextField(), QStringLiteral("pel"));
                ASSERT_TRUE(browser->addressTextField()->quickKeys()->isVisible());
            },
            [this] {
                VLUrlAddressTextField *field = browser->addressTextField();
                EXPECT_FALSE(field->isPopoverVisible());
                EXPECT_EQ(field->text(), browser->selectedController()->url());
                EXPECT_TRUE(waitFor([&] { return !field->quickKeys()->isVisible(); }));
                EXPECT_TRUE(field->hasFocus());
            } },
    };
    startBrowser();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString address = origin.url(QStringLiteral("/article/%1").arg(++n));
        ASSERT_TRUE(loadInSelectedTab(address));
        auto *web = qobject_cast<VLWebViewController *>(browser->selectedController());
        ASSERT_NE(web, nullptr);
        VLWebView *view = web->webView();
        view->setFocus(Qt::OtherFocusReason);
        auto script = [&](const char *code) {
            return view->evaluateJavaScript(QString::fromLatin1(code)).value_or(QVariant()).toString();
        };
        const QString scrolled = script("String(window.scrollY)");
        const QString active = script("document.activeElement.tagName");
        ASSERT_EQ(active, QStringLiteral("BODY"));
        c.open();
        if (HasFatalFailure())
            return;
        // Escape out of a field gives the page the keyboard.
        const bool inField = qobject_cast<QLineEdit *>(QApplication::focusWidget()) != nullptr;
        QTest::keyClick(window.get(), Qt::Key_Escape);
        if (c.afterFirstEscape) {
            c.afterFirstEscape();
            QTest::keyClick(window.get(), Qt::Key_Escape);
        }
        EXPECT_TRUE(waitFor([&] {
            VLSearchTextFieldBottomView *bar = browser->findRow()->bottomView();
            return !browser->findRow()->isVisible() && !(bar && bar->isVisible())
                && !browser->sidePanel()->isShowingRightView()
                && !browser->addressTextField()->quickKeys()->isVisible();
        }));
        EXPECT_TRUE(!inField || waitFor([&] {
            QWidget *focus = QApplication::focusWidget();
            return focus && (focus == view || view->isAncestorOf(focus));
        })) << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className()
                                            : "none");
        EXPECT_EQ(script("document.activeElement.tagName"), active);
        EXPECT_EQ(script("String(window.scrollY)"), scrolled);
    }
}

// The tile editor takes the keyboard into its title as it opens and, once done by Return, gives it
// to the grid it was opened from: not back to the address field that had it before, whose quick
// keys would stand over the grid. On an X server without a window manager, where the window gets
// the keyboard back only when asked.
TEST_F(BrowserDesktopKeysTest, TheTileEditorGivesTheKeyboardToTheGridWhenDoneUnderX11)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs an X server without a window manager";
    startBrowser();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    ASSERT_TRUE(waitFor([&] { return browser->selectedController()->url() == QStringLiteral("vl://home"); }));
    QTest::keyClick(window.get(), Qt::Key_L, Qt::ControlModifier);
    ASSERT_TRUE(waitFor([&] { return browser->addressTextField()->quickKeys()->isVisible(); }));

    QDContentView *grid = QDContentView::existing();
    ASSERT_TRUE(grid);
    QDItemView *empty = nullptr;
    for (QDItemView *tile : grid->tiles()) {
        if (!tile->hasAddress())
            empty = tile;
    }
    ASSERT_TRUE(empty);
    QTest::mouseClick(empty, Qt::LeftButton);
    ASSERT_TRUE(
        waitFor([&] { return grid->editor() && QApplication::focusWidget() == grid->editor()->titleTf(); }));
    EXPECT_FALSE(browser->addressTextField()->quickKeys()->isVisible());
    QTest::keyClicks(grid->editor()->titleTf(), QStringLiteral("Example"));
    QTest::keyClicks(grid->editor()->urlTf(), QStringLiteral("example.com/tile"));
    QTest::keyClick(grid->editor()->urlTf(), Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return !grid->editor(); }));
    EXPECT_TRUE(waitFor([&] {
        QWidget *focus = QApplication::focusWidget();
        return focus && grid->isAncestorOf(focus);
    })) << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "nobody");
    EXPECT_FALSE(browser->addressTextField()->quickKeys()->isVisible());
}

// The find row under the search box counts what is typed in the box; Return searches the web in a
// new tab, and no row stays over that tab's page.
TEST_F(BrowserDesktopKeysTest, TheFindRowFollowsTheSearchBoxAndGoesWithItsReturn)
{
    origin.route("GET", "/plums", [](const VLFakeHttpRequest &) {
        return VLFakeHttpResponse::text(200,
            "<!DOCTYPE html><html><head><title>Plums</title></head><body><p>plum</p><p>plum</p>"
            "<p>plum tree</p></body></html>",
            "text/html; charset=utf-8");
    });
    startBrowser();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    ASSERT_TRUE(loadInSelectedTab(origin.url("/plums")));
    VLSearchTextFieldView *row = browser->findRow();
    auto *counter = row->findChild<QLabel *>(QStringLiteral("findCounter"));
    VLSearchTextField *box = browser->searchTextField();
    QTest::mouseClick(box, Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return box->hasFocus() && row->isVisible(); }));
    QTest::keyClicks(box, QStringLiteral("plum"));
    EXPECT_EQ(row->findField()->text(), QStringLiteral("plum"));
    EXPECT_TRUE(waitFor([&] { return counter->text().startsWith(QLatin1String("1/3")); }))
        << counter->text().toStdString();

    const int tabs = browser->tabBar()->tabsCount();
    QTest::keyClick(box, Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return browser->tabBar()->tabsCount() == tabs + 1; }));
    EXPECT_FALSE(row->isVisible());
    // Whether the search page loads or fails, no row comes back over it.
    waitFor([&] { return !browser->selectedController()->isLoading(); });
    QCoreApplication::processEvents();
    EXPECT_FALSE(row->isVisible());
    dismissAlerts();
}

} // namespace
