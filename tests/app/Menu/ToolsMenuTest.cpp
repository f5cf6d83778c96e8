// The tools menu under the menu button: its place, the brightness slider, the six functions as
// the browser carries them out, the busy cover; the download indicator after the transfer tables;
// the feedback page's address and the check for replies against the loopback feedback service.
#include "app/Account/VLLoginViewController.h"
#include "app/Account/VLSetNavController.h"
#include "app/MainPage/VLWebViewController.h"
#include "app/Menu/LightProgressView.h"
#include "app/Menu/ToolsMainMenuItem.h"
#include "app/Menu/ToolsMainMenuView.h"
#include "app/Menu/ToolsSubView.h"
#include "app/Screenshot/ClipsView.h"
#include "app/Utils/VLFeedBack.h"
#include "app/Utils/VLFlashLightController.h"
#include "app/Utils/VLFlashLightView.h"
#include "core/Core/VLViewControllerNavigator.h"
#include "core/Databases/VLDatabaseTables.h"
#include "core/Databases/VLDatabaseUtils.h"
#include "core/Library/Database/VLDatabase.h"
#include "core/Library/Database/VLDatabaseQueue.h"
#include "core/Settings/VLPreferences.h"
#include "core/Utils/AppUtils.h"
#include "core/Web/VLWebView.h"
#include "platform/VLImage.h"
#include "platform/VLNavigationController.h"
#include "platform/VLNotificationCenter.h"
#include "platform/VLServiceSettings.h"
#include "platform/VLUserDefaults.h"
#include "tests/app/Support/BrowserControllerFixture.h"
#include "tests/fakes/VLFakeFeedbackService.h"
#include "tests/support/VLWaitFor.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSet>
#include <QTest>
#include <QToolButton>

namespace {

class ToolsMenuTest : public BrowserControllerTest {
protected:
    void TearDown() override
    {
        VLServiceSettings::setOverride(QStringLiteral("feedbackHost"), QVariant());
        VLServiceSettings::setOverride(QStringLiteral("tabsPageHost"), QVariant());
        BrowserControllerTest::TearDown();
    }

    ToolsMainMenuView *openMenu()
    {
        QTest::mouseClick(browser->chrome()->sideBarHandlerButton(), Qt::LeftButton);
        return qobject_cast<ToolsMainMenuView *>(browser->chrome()->toolsView());
    }
    // The button of a cell of the menu just opened; null when the menu or the cell is missing,
    // for the caller to assert on (a failed check ends the case, not the run).
    QToolButton *openMenuCell(int tag)
    {
        ToolsMainMenuView *menu = openMenu();
        ToolsMainMenuItem *item = menu ? menu->itemWithTag(tag) : nullptr;
        return item ? item->button() : nullptr;
    }
    void choose(int function)
    {
        QToolButton *cell = openMenuCell(function);
        ASSERT_NE(cell, nullptr);
        QTest::mouseClick(cell, Qt::LeftButton);
    }
};

TEST_F(ToolsMenuTest, TheMenuDropsRightAlignedOverADimmingControlThatClosesIt)
{
    startBrowser();
    ToolsMainMenuView *menu = openMenu();
    ASSERT_NE(menu, nullptr);
    QWidget *dimming = browser->chrome()->toolsDimmingView();
    ASSERT_NE(dimming, nullptr);
    EXPECT_EQ(dimming->property("tag").toInt(), 81610027);
    EXPECT_EQ(dimming->geometry(), browser->mainView()->rect());
    EXPECT_EQ(menu->size(), QSize(330, 325));
    EXPECT_EQ(menu->x(), 1024 - 332); // 692 on a landscape tablet
    // The grid: three cells to a row, 100 apart, rows 85 apart.
    EXPECT_EQ(menu->itemWithTag(1)->geometry(), QRect(20, 80, 78, 69));
    EXPECT_EQ(menu->itemWithTag(6)->geometry(), QRect(220, 165, 78, 69));
    EXPECT_EQ(menu->accountButton()->geometry(), QRect(7, 7, 316, 55));
    EXPECT_EQ(menu->itemWithTag(7), nullptr);
    // The guest's account row shows the picture of nobody, not a blank tile.
    const QImage avatar = menu->accountImage()->pixmap().toImage();
    ASSERT_FALSE(avatar.isNull());
    EXPECT_EQ(avatar, VLImage::named(QStringLiteral("Account_Avatar_Image_Default")).pixmap().toImage());

    // The same orientation again changes nothing; another one right-aligns the panel again.
    menu->move(10, menu->y());
    menu->setInterfaceOrientation(menu->interfaceOrientation());
    EXPECT_EQ(menu->x(), 10);
    window->resize(768, 1024);
    ASSERT_TRUE(waitFor([&] { return browser->interfaceOrientation() == 1; }));
    EXPECT_EQ(menu->x(), 768 - 332); // 436 in portrait
    EXPECT_EQ(dimming->geometry(), browser->mainView()->rect());

    QTest::mouseClick(dimming, Qt::LeftButton, {}, QPoint(20, 400));
    EXPECT_EQ(browser->chrome()->toolsView(), nullptr);
    EXPECT_EQ(browser->chrome()->toolsDimmingView(), nullptr);
    // Every showing builds a new panel.
    EXPECT_NE(openMenu(), nullptr);
}

// The cells' titles in both languages: one size for all, each whole in its cell.
TEST_F(ToolsMenuTest, TheTitlesShareOneSizeAndFitTheirCells)
{
    for (const char *language : { "en", "zh-Hans" }) {
        SCOPED_TRACE(language);
        VLUserDefaults::standardUserDefaults().setObjectForKey(
            QStringList { QString::fromLatin1(language) }, QStringLiteral("AppleLanguages"));
        startBrowser();
        ToolsMainMenuView *menu = openMenu();
        ASSERT_NE(menu, nullptr);
        QSet<int> sizes;
        for (int tag = 1; tag <= 6; ++tag) {
            QLabel *label = menu->itemWithTag(tag)->label();
            sizes.insert(label->font().pixelSize());
            EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->width())
                << label->text().toStdString();
        }
        EXPECT_EQ(sizes.size(), 1);
        closeBrowser();
    }
    VLUserDefaults::standardUserDefaults().setObjectForKey(QVariant(), QStringLiteral("AppleLanguages"));
}

TEST_F(ToolsMenuTest, TheBrightnessKnobStopsAtBothEndsAndTheTrackFollowsIt)
{
    startBrowser();
    browser->setBrightness(0.5f);
    ToolsMainMenuView *menu = openMenu();
    ASSERT_NE(menu, nullptr);
    LightProgressView *slider = menu->lightProgressView();
    QWidget *knob = slider->knob();
    ASSERT_EQ(knob->x(), 104);
    ASSERT_EQ(slider->stateView()->width(), 114);

    const struct {
        int by;
        int knobX;
        float brightness;
    } drags[]
        = { { 50, 154, 154 / 208.0f }, { 300, 208, 1.0f }, { -20, 188, 188 / 208.0f }, { -500, 0, 0.0f } };
    for (const auto &drag : drags) {
        const int before = knob->x();
        const int trackBefore = slider->stateView()->width();
        const QPoint from = knob->geometry().center();
        QTest::mousePress(slider, Qt::LeftButton, {}, from);
        QTest::mouseMove(slider, from + QPoint(drag.by, 0));
        QTest::mouseRelease(slider, Qt::LeftButton, {}, from + QPoint(drag.by, 0));
        EXPECT_EQ(knob->x(), drag.knobX) << drag.by;
        EXPECT_EQ(slider->stateView()->width() - trackBefore, knob->x() - before) << drag.by;
        EXPECT_FLOAT_EQ(browser->brightness(), drag.brightness) << drag.by;
    }
    // A press beside the knob moves nothing.
    QTest::mousePress(slider, Qt::LeftButton, {}, QPoint(150, 12));
    QTest::mouseMove(slider, QPoint(200, 12));
    QTest::mouseRelease(slider, Qt::LeftButton, {}, QPoint(200, 12));
    EXPECT_EQ(knob->x(), 0);
    EXPECT_FLOAT_EQ(browser->brightness(), 0.0f);
}

TEST_F(ToolsMenuTest, TheFunctionsDoWhatTheBrowserPromises)
{
    VLFakeFeedbackService feedback;
    ASSERT_TRUE(feedback.start());
    startBrowser();
    browser->loadUrlOrSearchKeywordInNewTabSetSelected(QStringLiteral("http://127.0.0.1:1/a"), true);
    browser->loadUrlOrSearchKeywordInNewTabSetSelected(QStringLiteral("http://127.0.0.1:1/b"), true);
    ASSERT_EQ(browser->indexOfSelectedTab(), 2);

    // Cloud tabs as the guest: the sign-in screen instead; the entry waits for a tabs page.
    QToolButton *cell = openMenuCell(1);
    ASSERT_NE(cell, nullptr);
    EXPECT_FALSE(cell->isEnabled());
    browser->dismissToolsMainMenu();
    VLServiceSettings::setOverride(QStringLiteral("tabsPageHost"), QStringLiteral("http://127.0.0.1:1"));
    ASSERT_NO_FATAL_FAILURE(choose(1));
    EXPECT_EQ(browser->chrome()->toolsView(), nullptr);
    auto *signIn = qobject_cast<VLSetNavController *>(browser->accountSheet());
    ASSERT_NE(signIn, nullptr);
    EXPECT_NE(qobject_cast<VLLoginViewController *>(signIn->topViewController()), nullptr);
    EXPECT_EQ(tabUrls().size(), 3);
    signIn->dismiss();

    // Rotation lock: the setting flips and the browser follows; the cell shows the lock.
    ASSERT_NO_FATAL_FAILURE(choose(4));
    EXPECT_FALSE(VLPreferences::sharedInstance()->preferenceForkey(VLprefKeyShouldAutorotate).toBool());
    EXPECT_FALSE(browser->shouldAutorotate());
    cell = openMenuCell(4);
    ASSERT_NE(cell, nullptr);
    EXPECT_TRUE(cell->property("screenLocked").toBool());
    QTest::mouseClick(cell, Qt::LeftButton);
    EXPECT_TRUE(browser->shouldAutorotate());
    cell = openMenuCell(4);
    ASSERT_NE(cell, nullptr);
    EXPECT_FALSE(cell->property("screenLocked").toBool());
    browser->dismissToolsMainMenu();

    // Settings: the right panel.
    ASSERT_NO_FATAL_FAILURE(choose(5));
    EXPECT_EQ(browser->chrome()->toolsView(), nullptr);
    ASSERT_NE(browser->rightController(), nullptr);
    EXPECT_EQ(browser->rightController()->objectName(), "settingsPanel");
    browser->showRootController(false);
    ASSERT_TRUE(waitFor([&] { return !browser->isShowingRightView(); }));

    // Feedback without a service is disabled and opens nothing; with one, the page opens left of
    // the current tab.
    cell = openMenuCell(6);
    ASSERT_NE(cell, nullptr);
    EXPECT_FALSE(cell->isEnabled());
    browser->chrome()->toolsMainMenuViewDidSelectFunction(
        qobject_cast<ToolsMainMenuView *>(browser->chrome()->toolsView()), 6);
    EXPECT_EQ(tabUrls().size(), 3);
    browser->dismissToolsMainMenu();
    VLServiceSettings::setOverride(QStringLiteral("feedbackHost"), feedback.baseUrl());
    ASSERT_NO_FATAL_FAILURE(choose(6));
    ASSERT_EQ(tabUrls().size(), 4);
    EXPECT_EQ(browser->indexOfSelectedTab(), 2);
    EXPECT_EQ(tabUrls().value(2), VLFeedBack::feedbackUrl(2));
    EXPECT_EQ(tabUrls().value(3), "http://127.0.0.1:1/b");

    // Screenshot on a page that is not a web page: straight to the region tool; cancel closes it.
    ASSERT_NO_FATAL_FAILURE(choose(3));
    EXPECT_EQ(browser->chrome()->toolsView(), nullptr);
    ASSERT_NE(browser->clipsView(), nullptr);
    QPointer<ClipsView> clips = browser->clipsView();
    QTest::mouseClick(clips->cancelButton(), Qt::LeftButton);
    EXPECT_EQ(browser->clipsView(), nullptr);
    ASSERT_TRUE(waitFor([&] { return clips.isNull(); }));

    // Downloads: the file manager in the right panel.
    ASSERT_NO_FATAL_FAILURE(choose(2));
    EXPECT_EQ(browser->chrome()->toolsView(), nullptr);
    ASSERT_NE(browser->rightController(), nullptr);
    EXPECT_EQ(browser->rightController()->objectName(), "filePanel");
}

TEST_F(ToolsMenuTest, TheScreenshotListOffersTheRegionAndTheWholePage)
{
    const QVariantMap data = ToolsSubView::dataWith(3);
    EXPECT_EQ(data.value("data").toStringList(), QStringList({ "Clip a region", "Whole page" }));
    EXPECT_EQ(
        ToolsSubView::dataWith(1).value("data").toStringList(), QStringList({ "Show Page", "Sync Tabs" }));
    EXPECT_TRUE(ToolsSubView::dataWith(2).isEmpty());
    QWidget host;
    host.resize(1024, 768);
    host.show();
    EXPECT_EQ(ToolsSubView::create(5, &host), nullptr);
    ToolsSubView *list = ToolsSubView::create(3, &host);
    ASSERT_NE(list, nullptr);
    list->show();
    EXPECT_EQ(list->size(), QSize(288, 2 * 40 + 65));
    list->setInterfaceOrientation(3);
    EXPECT_EQ(list->x(), 1024 - 288); // 736 on a landscape tablet

    struct Recorder : ToolsSubViewDelegate {
        QStringList choices;
        void toolsSubViewDidSelectFunctionWith(ToolsSubView *, int function, const QString &choice) override
        {
            choices.append(QString::number(function) + choice);
        }
    } recorder;
    list->setDelegate(&recorder);
    QTest::mouseClick(list->rows().at(0), Qt::LeftButton);
    QTest::mouseClick(list->rows().at(1), Qt::LeftButton);
    list->selectRow(2);
    EXPECT_EQ(recorder.choices, QStringList({ "3snapRegion", "3snapPage" }));
}

TEST_F(ToolsMenuTest, TheScreenshotListOverAPageHasTheMenusBackground)
{
    // A page of a loud colour: whatever of it shows through the list is easy to see.
    const QString path = homePath() + QStringLiteral("/loud.html");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("<html><body style='background: rgb(255, 0, 255)'><p>page</p></body></html>");
    file.close();
    withWebPages();
    ASSERT_NE(openPage(QUrl::fromLocalFile(path).toString()), nullptr);

    // The colour the window shows at a point of a widget ("#rrggbb").
    auto shownAt = [this](QWidget *widget, const QPoint &point) {
        const QPoint at = widget->mapTo(window.get(), point);
        return window->grab(QRect(at, QSize(1, 1))).toImage().pixelColor(0, 0).name();
    };
    // A corner of a panel that holds no row or title.
    auto backgroundOf = [&](QWidget *panel) { return shownAt(panel, QPoint(6, panel->height() - 6)); };
    ToolsMainMenuView *menu = openMenu();
    ASSERT_NE(menu, nullptr);
    const QString menuBackground = backgroundOf(menu);
    EXPECT_EQ(menuBackground, "#f5f5f5");

    QTest::mouseClick(menu->itemWithTag(3)->button(), Qt::LeftButton);
    auto *list = qobject_cast<ToolsSubView *>(browser->chrome()->toolsView());
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(list->isVisible());
    EXPECT_EQ(backgroundOf(list), menuBackground);
    // The rows keep their own white.
    QPushButton *row = list->rows().at(0);
    EXPECT_EQ(shownAt(row, QPoint(4, row->height() / 2)), "#ffffff");
}

TEST_F(ToolsMenuTest, TheCloudTabsCellCanBeCoveredAsBusy)
{
    QWidget host;
    host.resize(1024, 768);
    ToolsMainMenuView menu(QPoint(460, 35), nullptr, &host);
    const struct {
        int state;
        const char *text;
    } cases[] = { { 1, "Uploading..." }, { 2, "Downloads..." }, { 0, nullptr } };
    for (const auto &c : cases) {
        menu.setCloudTabButtonState(c.state);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(menu.itemWithTag(1)->button()->isEnabled(), c.text == nullptr) << c.state;
        if (c.text) {
            ASSERT_NE(menu.blockView(), nullptr);
            EXPECT_EQ(menu.blockView()->geometry(), menu.itemWithTag(1)->geometry());
            EXPECT_EQ(menu.blockView()->findChild<QLabel *>("blockLabel")->text(), c.text);
            EXPECT_EQ(menu.findChildren<QWidget *>("blockView").size(), 1);
        } else {
            EXPECT_EQ(menu.blockView(), nullptr);
        }
    }
}

class FlashLightTest : public BrowserControllerTest {
protected:
    void SetUp() override
    {
        BrowserControllerTest::SetUp();
        VLFlashLightController::setcomeFromDownloadManager(false);
    }
    void TearDown() override
    {
        VLFlashLightController::setcomeFromDownloadManager(false);
        BrowserControllerTest::TearDown();
    }
    static void fill(const QList<int> &downloads, const QList<VLFlashLightController::CloudTask> &cloud)
    {
        VLDatabaseUtils::databaseQueueWithName(VLCommonDatabase)->inDatabase([&](VLDatabase *db) {
            db->executeUpdate(QStringLiteral("DELETE FROM download"));
            db->executeUpdate(QStringLiteral("DELETE FROM cloudtask"));
            for (int status : downloads)
                db->executeUpdate(QStringLiteral("INSERT INTO download (status) VALUES (?)"), { status });
            for (const auto &task : cloud)
                db->executeUpdate(QStringLiteral("INSERT INTO cloudtask (status, operation) VALUES (?, ?)"),
                    { task.status, task.operation });
        });
    }
};

TEST_F(FlashLightTest, TheIndicatorShowsHowTheTransfersStand)
{
    using Look = VLFlashLightController::Look;
    const Look hidden { true, 0, false };
    const Look blinking { false, 0, true };
    const Look red { false, 1, false };
    const Look steady { false, 0, false };
    const struct {
        const char *name;
        QList<int> downloads;
        QList<VLFlashLightController::CloudTask> cloud;
        Look look;
    } cases[] = {
        { "nothing", {}, {}, hidden },
        { "paused download, running cloud download", { 3 }, { { 1, 1 } }, blinking },
        { "running and failed download", { 1, -1 }, {}, red },
        { "failed cloud upload alone", {}, { { 3, 0 } }, red },
        { "running cloud upload alone", {}, { { 1, 0 } }, blinking },
        { "finished and paused cloud uploads", {}, { { 2, 0 }, { 4, 0 } }, steady },
        { "finished download", { 0 }, {}, steady },
        { "unknown statuses only", { 7 }, { { 9, 1 } }, hidden },
    };
    // The decision alone: whose cloud rows are read is the cloud indicator test's.
    for (const auto &c : cases) {
        const Look shown = VLFlashLightController::lookFor(c.downloads, c.cloud);
        EXPECT_TRUE(shown == c.look) << c.name << ": hidden " << shown.hidden << " state " << shown.state
                                     << " blinking " << shown.blinking;
    }
    VLFlashLightView view;

    // Right after launch (or back from the file screens) a finished download stays hidden once.
    fill({ 0 }, {});
    VLFlashLightController::setcomeFromDownloadManager(true);
    VLFlashLightController::changeFlashLightViewState(&view);
    EXPECT_TRUE(view.isHidden());
    EXPECT_TRUE(VLFlashLightController::flashViewIsHidden());
    VLFlashLightController::changeFlashLightViewState(&view);
    EXPECT_FALSE(view.isHidden());
    EXPECT_FALSE(VLFlashLightController::flashViewIsHidden());

    // The browser's indicator on the menu button follows the download notices.
    fill({ -1 }, {});
    startBrowser();
    VLFlashLightView *onButton = browser->chrome()->flashLightView();
    ASSERT_NE(onButton, nullptr);
    EXPECT_EQ(onButton->parentWidget(), browser->chrome()->sideBarHandlerButton());
    EXPECT_EQ(onButton->flashLightState(), 1);
    fill({}, {});
    VLNotificationCenter::defaultCenter().post(QStringLiteral("vl:downloadManagerAllStage"));
    EXPECT_TRUE(onButton->isHidden());
}

TEST(FlashLightViewTest, ThePulseResumesWhereItStopped)
{
    VLFlashLightView view;
    view.stopBlink();
    for (int i = 0; i < 10; ++i)
        view.handleTimer(); // at 1 it turns: down by a step
    const float alpha = view.colorAlpha();
    EXPECT_NEAR(alpha, 1.0f - 9 * VLFlashLightView::pulseStep(), 1e-4);
    view.stopBlink();
    EXPECT_FALSE(view.isBlinking());
    EXPECT_EQ(view.shownAlpha(), 1.0f);
    view.startBlink();
    EXPECT_TRUE(view.isBlinking());
    EXPECT_EQ(view.shownAlpha(), alpha);
    view.setFlashLightState(1);
    view.setFlashLightState(2);
    EXPECT_EQ(view.flashLightState(), 1);
}

// On a window that holds web pages every repaint flushes the whole window: the pulse repaints at
// 15 steps a second at most, at the pace it always had, and a hidden indicator not at all.
TEST(FlashLightViewTest, ThePulseRepaintsFifteenTimesASecondAtMostAndOnlyWhenShown)
{
    struct PaintCounter : QObject {
        int paints = 0;
        bool eventFilter(QObject *, QEvent *event) override
        {
            paints += event->type() == QEvent::Paint;
            return false;
        }
    } counter;
    QWidget window;
    window.resize(100, 100);
    auto *view = new VLFlashLightView(&window);
    view->setGeometry(10, 10, 20, 20);
    view->installEventFilter(&counter);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    view->startBlink();
    ASSERT_TRUE(VLWait::waitFor([&] { return counter.paints >= 2; }, 20000));

    // A slower machine only stretches the time: 15 more repaints take 14 whole steps at least
    // (the repaint counted first may itself have come late, and a coarse timer fires up to 5 %
    // early); at the old pace of a repaint every 10 ms they took 150 ms.
    QElapsedTimer clock;
    clock.start();
    const int from = counter.paints;
    ASSERT_TRUE(VLWait::waitFor([&] { return counter.paints >= from + 15; }, 60000));
    EXPECT_GE(clock.elapsed(), 14 * 60);

    view->hide();
    const float alpha = view->colorAlpha();
    EXPECT_FALSE(VLWait::waitFor([&] { return view->colorAlpha() != alpha; }, 300))
        << "the pulse ran on while hidden";
    EXPECT_TRUE(view->isBlinking());
    view->show();
    EXPECT_TRUE(VLWait::waitFor([&] { return view->colorAlpha() != alpha; }, 20000)) << "no pulse once shown";
}

class FeedbackTest : public BrowserControllerTest {
protected:
    void SetUp() override
    {
        BrowserControllerTest::SetUp();
        ASSERT_TRUE(service.start());
        VLServiceSettings::setOverride(QStringLiteral("feedbackHost"), service.baseUrl());
    }
    void TearDown() override
    {
        VLServiceSettings::setOverride(QStringLiteral("feedbackHost"), QVariant());
        VLUserDefaults::standardUserDefaults().setObjectForKey(QVariant(), QStringLiteral("AppleLanguages"));
        BrowserControllerTest::TearDown();
    }
    QVariant check()
    {
        bool called = false;
        QVariant answer;
        VLFeedBack::checkFeedback([&](const QVariant &value) {
            called = true;
            answer = value;
        });
        EXPECT_TRUE(waitFor([&] { return called; })) << "no answer";
        return answer;
    }
    // Opens the address in a new selected tab and waits until it has loaded.
    VLWebView *openInNewTab(const QString &url)
    {
        browser->loadUrlOrSearchKeywordInNewTabSetSelected(url, true);
        auto *web = qobject_cast<VLWebViewController *>(browser->selectedController());
        if (!web || !waitFor([&] { return web->url() == url && !web->isLoading(); }))
            return nullptr;
        return web->webView();
    }
    VLFakeFeedbackService service;
};

TEST_F(FeedbackTest, TheAddressCarriesTheDeviceTheLanguageAndTheAction)
{
    const struct {
        const char *language;
        int action;
        const char *expected; // after the base; null: no address
    } cases[] = {
        { "zh-Hant", 1, "/feedback/feedback.php?deviceid=%1&lang=zh-Hans&action=check" },
        { "en-GB", 2, "/feedback/feedback.php?deviceid=%1&lang=en&action=get" },
        { "zh-Hans", 7, "/feedback/feedback.php?deviceid=%1&lang=zh-Hans&action=" },
        { "en", 0, nullptr },
    };
    for (const auto &c : cases) {
        VLUserDefaults::standardUserDefaults().setObjectForKey(
            QStringList { QString::fromLatin1(c.language) }, QStringLiteral("AppleLanguages"));
        const QString expected = c.expected
            ? service.baseUrl() + QString::fromLatin1(c.expected).arg(AppUtils::deviceId())
            : QString();
        EXPECT_EQ(VLFeedBack::feedbackUrl(c.action), expected) << c.language << c.action;
    }
    // Without a web base there is no address at all.
    for (const char *base : { "", "feedback.example", "ftp://127.0.0.1" }) {
        VLServiceSettings::setOverride(QStringLiteral("feedbackHost"), QString::fromLatin1(base));
        EXPECT_TRUE(VLFeedBack::feedbackUrl(2).isEmpty()) << base;
    }
}

TEST_F(FeedbackTest, TheCheckHandsOverTheAnswerOrNothing)
{
    service.setUnreadMessages(3);
    EXPECT_EQ(check().toMap().value("messages").toInt(), 3);
    ASSERT_FALSE(service.requests().isEmpty());
    EXPECT_EQ(service.requests().last().query.queryItemValue("action"), "check");
    EXPECT_EQ(service.requests().last().query.queryItemValue("deviceid"), AppUtils::deviceId());

    service.setCheckBody("no json here");
    EXPECT_FALSE(check().isValid());
    service.setCheckBody({});
    service.injectStatus(VLFakeFeedbackService::path, 500, 1);
    EXPECT_FALSE(check().isValid());
    EXPECT_EQ(check().toMap().value("messages").toInt(), 3);
}

TEST_F(FeedbackTest, TheFeedbackFormIsFilledAndOtherPagesAreLeftAlone)
{
    withWebPages();
    startBrowser();

    // Same host, but not below "/feedback": no script.
    VLWebView *other = openInNewTab(service.baseUrl() + QStringLiteral("/feedbackform.php"));
    ASSERT_TRUE(other);
    EXPECT_EQ(other->evaluateJavaScript(QStringLiteral("typeof VLSetElementValue")).value_or(QVariant()),
        QVariant(QStringLiteral("undefined")));

    // The page lacks the "sdk" field: every other field is filled all the same.
    VLWebView *page = openInNewTab(VLFeedBack::feedbackUrl(2));
    ASSERT_TRUE(page);
    const QString read = QStringLiteral(
        "(function(){var v={};document.querySelectorAll('input').forEach(function(i){v[i.id]=i.value;});"
        "return v;})()");
    QVariantMap expected;
    for (const auto &field : VLFeedBack::feedbackFormValues()) {
        if (field.first != QLatin1String("sdk"))
            expected.insert(field.first, field.second);
    }
    EXPECT_FALSE(expected.value(QStringLiteral("deviceid")).toString().isEmpty());
    QVariantMap values;
    EXPECT_TRUE(waitFor([&] {
        values = page->evaluateJavaScript(read).value_or(QVariant()).toMap();
        return values == expected;
    })) << QStringList(values.keys()).join(',').toStdString();
}

TEST_F(FeedbackTest, OnlyAddressesOfTheServiceBelowFeedbackAreTheFeedbackPage)
{
    const QUrl base(service.baseUrl());
    const QString host = base.host();
    const int port = base.port();
    struct Case {
        QString url;
        bool feedback;
    };
    const Case cases[] = {
        { QStringLiteral("http://%1:%2/feedback/feedback.php?action=get").arg(host).arg(port), true },
        { QStringLiteral("http://%1:%2/feedback").arg(host).arg(port), true },
        { QStringLiteral("http://%1:%2/feedbackform.php").arg(host).arg(port), false },
        { QStringLiteral("http://%1:%2/other/feedback/").arg(host).arg(port), false },
        { QStringLiteral("http://%1:%2/feedback/").arg(host).arg(port + 1), false },
        { QStringLiteral("https://%1:%2/feedback/").arg(host).arg(port), false },
        { QStringLiteral("http://localhost:%1/feedback/").arg(port), false },
        // The service's host as a user name in front of another host.
        { QStringLiteral("http://%1:%2@example.invalid/feedback/").arg(host).arg(port), false },
    };
    for (const Case &c : cases)
        EXPECT_EQ(VLFeedBack::isFeedbackPage(QUrl(c.url)), c.feedback) << c.url.toStdString();

    VLServiceSettings::setOverride(QStringLiteral("feedbackHost"), QVariant());
    EXPECT_FALSE(VLFeedBack::isFeedbackPage(QUrl(cases[0].url)));
}

} // namespace
