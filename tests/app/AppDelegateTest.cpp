#include "app/Base/VLActivityIndicatorView.h"
#include "app/Base/VLApplicationServices.h"
#include "app/MainPage/VL4PromptViewController.h"
#include "app/MainPage/VLBrowserChrome.h"
#include "app/MainPage/VLBrowserController.h"
#include "app/MainPage/VLTabBarItem.h"
#include "app/MainPage/VLWebViewController.h"
#include "app/Utils/VLCustomStatusBarManager.h"
#include "app/VLAppDelegate.h"
#include "core/Account/VLAccountManager.h"
#include "core/CloudApp/CloudAppDelegate.h"
#include "core/Core/VLViewControllerNavigator.h"
#include "core/Databases/VLDatabaseTables.h"
#include "core/Exception/UncaughtExceptionHandler.h"
#include "core/Library/Database/VLDatabase.h"
#include "core/Library/Database/VLResultSet.h"
#include "core/Settings/VLPreferences.h"
#include "core/Sync/Bookmarks/SynDelegate.h"
#include "core/Utils/AppUtils.h"
#include "core/Utils/VLSingleton.h"
#include "core/Web/VLWebView.h"
#include "platform/VLAlertView.h"
#include "platform/VLApplicationEvents.h"
#include "platform/VLDispatch.h"
#include "platform/VLFileSaveNotice.h"
#include "platform/VLFileWriter.h"
#include "platform/VLNotificationCenter.h"
#include "platform/VLUserDefaults.h"
#include "platform/VLWindow.h"
#include "tests/fakes/VLFakeHttpServer.h"
#include "tests/support/VLCoreTestHome.h"
#include "tests/support/VLLogCapture.h"
#include "tests/support/VLTestFiles.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QSemaphore>
#include <QTest>
#include <QWebEngineView>
#include <QWindow>

#include <gtest/gtest.h>

namespace {

class AppDelegateTest : public VLCoreTestHome {
protected:
    void SetUp() override
    {
        VLCoreTestHome::SetUp();
        addCleanup([this] {
            VLNotificationCenter::defaultCenter().removeObserver(this);
            UninstallUncaughtExceptionHandler(); // installed one turn after launch
            VLSingleton::reopenAfterTermination();
        });
    }
};

TEST_F(AppDelegateTest, StartsInOrderShowsTheWindowAndQuitsCleanly)
{
    // A file left by an older installation in Documents moves into the files folder at start.
    const QString old = AppUtils::documentPath() + "/config/quickdial.xml";
    ASSERT_TRUE(VLTestFiles::writeFile(old, "<quickdial/>"));

    QStringList events;
    VLNotificationCenter &center = VLNotificationCenter::defaultCenter();
    center.addObserver(this, VLApplicationDidFinishLaunchingNotification,
        [&](const VLNotification &) { events << "launched"; });
    center.addObserver(
        this, VLApplicationDidBecomeActiveNotification, [&](const VLNotification &) { events << "active"; });
    // The automatic sign-in (the guest's, in a fresh home) answers on a later turn, after the
    // start-up is through.
    center.addObserver(
        this, VLAccountChangedNotification, [&](const VLNotification &) { events << "signed in"; });

    VLAppDelegate delegate;
    ASSERT_TRUE(delegate.applicationDidFinishLaunching());
    EXPECT_EQ(VLAppDelegate::sharedDelegate(), &delegate);
    // Screens that no browser handed itself find the window's browser through the delegate.
    EXPECT_EQ(VLApplicationServices::current(), &delegate);
    ASSERT_NE(delegate.browserHost(), nullptr);
    EXPECT_EQ(VLApplicationServices::currentBrowserHost(), delegate.browserHost());
    CloudAppDelegate *cloudApp = CloudAppDelegate::sharedInstance();
    EXPECT_EQ(cloudApp->accountChanges(), 0);
    QCoreApplication::processEvents();

    EXPECT_EQ(events, (QStringList { "active", "launched", "signed in" }));
    // The answer reached the delegate, which had started listening before it came.
    EXPECT_EQ(cloudApp->accountChanges(), 1);
    // The first activation started the push channel, for the guest (no push service is set here,
    // so it stays closed).
    EXPECT_EQ(cloudApp->pushUser(), "0");
    EXPECT_FALSE(cloudApp->isPushEngineOpen());
    EXPECT_TRUE(cloudApp->sendFilePathChangeNotifyBlock());
    EXPECT_TRUE(cloudApp->userSendNotifyBlock());
    ASSERT_NE(delegate.synDelegate(), nullptr);
    EXPECT_EQ(SynDelegate::delegate(), delegate.synDelegate());

    ASSERT_NE(delegate.window(), nullptr);
    EXPECT_TRUE(delegate.window()->isVisible());
    EXPECT_EQ(delegate.window()->size(), QSize(1024, 768));
    ASSERT_NE(delegate.browserController(), nullptr);
    EXPECT_EQ(delegate.browserController()->view()->window(), delegate.window());
    // The window is titled after the first tab from the start, as the tab is.
    const QString tab = delegate.browserController()->selectedController()->title();
    ASSERT_FALSE(tab.isEmpty());
    EXPECT_EQ(delegate.window()->windowTitle(),
        tab + QStringLiteral(" \u2014 ") + QCoreApplication::applicationName());
    // Assistive technology hears the window as a window named by its title; the application
    // offers no hidden window as one (the web engine keeps such windows, "Offscreen").
    QWindow offscreen;
    offscreen.setTitle(QStringLiteral("Offscreen"));
    offscreen.create();
    QAccessibleInterface *frame = QAccessible::queryAccessibleInterface(delegate.window());
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->role(), QAccessible::Window);
    EXPECT_EQ(frame->text(QAccessible::Name), delegate.window()->windowTitle());
    QAccessibleInterface *application = QAccessible::queryAccessibleInterface(qApp);
    ASSERT_TRUE(application);
    bool windowOffered = false;
    for (int i = 0; i < application->childCount(); ++i) {
        QAccessibleInterface *offered = application->child(i);
        ASSERT_TRUE(offered);
        EXPECT_FALSE(offered->state().invisible) << offered->text(QAccessible::Name).toStdString();
        EXPECT_EQ(application->indexOfChild(offered), i);
        windowOffered |= offered->object() == delegate.window();
    }
    EXPECT_TRUE(windowOffered);
    // Settings are loaded: the home page has its default.
    EXPECT_EQ(VLPreferences::sharedInstance()->preferenceForkey("advanced_settings.homePage").toString(),
        QStringLiteral("vl://home"));
    EXPECT_EQ(VLUserDefaults::standardUserDefaults().stringForKey("UserAgent"),
        QString::fromLatin1(VLAppDelegate::DefaultUserAgent));
    EXPECT_TRUE(QFileInfo::exists(AppUtils::VLFilesPath() + "/config/quickdial.xml"));
    EXPECT_FALSE(QFileInfo::exists(old));

    // Quit: its steps in their written order, each logged with its bound and its time; the push
    // channel closes before the managers go, and none comes back afterwards (no object asks for
    // one that is gone).
    QStringList steps;
    QStringList lateRequests;
    {
        VLLogCapture log;
        delegate.applicationWillTerminate();
        const QRegularExpression step(QStringLiteral("^quit: (.+) \\((bound \\d+ ms|no bound)(: .+)?\\)$"));
        for (const QString &line : log.messages()) {
            if (const QRegularExpressionMatch match = step.match(line); match.hasMatch())
                steps << match.captured(1);
            if (line.contains(QLatin1String("after termination")))
                lateRequests << line;
        }
    }
    EXPECT_EQ(steps,
        (QStringList { "pages and windows", "background work", "cloud engine", "singletons", "files",
            "web profile", "network manager" }));
    EXPECT_TRUE(lateRequests.isEmpty()) << lateRequests.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(delegate.window(), nullptr);
    EXPECT_EQ(delegate.browserController(), nullptr);
    EXPECT_EQ(VLApplicationServices::currentBrowserHost(), nullptr);
    EXPECT_EQ(VLSingleton::registryCount(), 0);
    EXPECT_TRUE(VLSingleton::isTerminated());
    EXPECT_EQ(VLAccountManager::sharedInstance(), nullptr);
    EXPECT_EQ(VLSingleton::registryCount(), 0);
    delegate.applicationWillTerminate(); // a second quit does nothing
}

// What the disk refused reaches the person: the files a last run could not write before it ended,
// at the start; a setting that could not be saved, in one message however often it failed.
TEST_F(AppDelegateTest, WhatTheDiskRefusedIsToldInTheStrip)
{
    VLUserDefaults::standardUserDefaults().setObjectForKey(QStringList { "en" }, "AppleLanguages");
    // The last run's disk answered none of its writes before that run ended (and the write never
    // reached it after: its folder went).
    ASSERT_TRUE(QDir().mkpath(homePath() + "/gone"));
    VLFileWriter::setHeldForTesting(true);
    VLFileWriter::write(homePath() + "/gone/kept.txt", "kept");
    EXPECT_FALSE(VLFileWriter::flushAtExit(std::chrono::milliseconds(50)));
    ASSERT_TRUE(QDir(homePath() + "/gone").removeRecursively());
    VLFileWriter::setHeldForTesting(false);
    ASSERT_TRUE(VLFileWriter::flush(QDeadlineTimer(20000)));

    VLAppDelegate delegate;
    ASSERT_TRUE(delegate.applicationDidFinishLaunching());
    VLCustomStatusBarManager *strip = VLCustomStatusBarManager::sharedInstance();
    ASSERT_NE(strip, nullptr);
    EXPECT_EQ(strip->messageArray(),
        QStringList {
            "The last changes before the browser ended could not be saved: the disk did not answer" });

    const VLFileWriter::Outcome full { false, "No space left on device", true };
    VLFileSaveNotice::post(VLFileSaveNotice::What::Settings, full);
    VLFileSaveNotice::post(VLFileSaveNotice::What::Settings, full);
    VLFileSaveNotice::post(VLFileSaveNotice::What::OpenTabs, { false, "Input/output error", false });
    const QStringList shown = strip->messageArray();
    EXPECT_EQ(shown.count("The settings could not be saved: the disk is full"), 1)
        << shown.join('\n').toStdString();
    EXPECT_EQ(shown.count("The open tabs could not be saved: Input/output error"), 1)
        << shown.join('\n').toStdString();
    delegate.applicationWillTerminate();
}

// A delegate that has gone leaves no services behind for the screens to call into.
TEST_F(AppDelegateTest, TheServicesGoWithTheDelegate)
{
    {
        VLAppDelegate delegate;
        EXPECT_EQ(VLApplicationServices::current(), &delegate);
        EXPECT_EQ(VLApplicationServices::currentBrowserHost(), nullptr); // before start-up
    }
    EXPECT_EQ(VLApplicationServices::current(), nullptr);
    EXPECT_EQ(VLApplicationServices::currentBrowserHost(), nullptr);
}

// The web views shown, in the order they were first shown, while it filters the application's
// events.
struct ShownWebViews : QObject {
    QList<QObject *> shown;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show && qobject_cast<QWebEngineView *>(watched)
            && !shown.contains(watched))
            shown << watched;
        return false;
    }
};

// Addresses given at start: on a fresh start the first takes the home page's tab, so the window
// shows what was asked for and no home tab beside it; the others open in tabs after it. Only the
// last is shown: with more than one, the home tab takes its address behind the last (shown first,
// its view would build drawing surfaces and paint a page nobody sees).
void expectTheHomeTabTakesTheFirstAndOnlyTheLastIsShown(const QStringList &addresses)
{
    ShownWebViews views;
    VLAppDelegate delegate;
    ASSERT_TRUE(delegate.applicationDidFinishLaunching());
    QCoreApplication::processEvents();
    VLBrowserController *browser = delegate.browserController();
    ASSERT_EQ(browser->controllerNavigators().size(), 1);
    qApp->installEventFilter(&views);
    delegate.openAddressesAtStart(addresses);
    QCoreApplication::processEvents();
    qApp->removeEventFilter(&views);
    QStringList urls;
    QList<QObject *> lastView;
    for (VLViewControllerNavigator *tab : browser->controllerNavigators()) {
        urls << tab->currentController()->url();
        auto *page = qobject_cast<VLWebViewController *>(tab->currentController());
        lastView = { page ? page->webView() : nullptr };
    }
    EXPECT_EQ(urls, addresses);
    EXPECT_EQ(browser->indexOfSelectedTab(), addresses.size() - 1);
    EXPECT_EQ(views.shown, lastView);
    delegate.applicationWillTerminate();
}

TEST_F(AppDelegateTest, AnAddressAtAFreshStartTakesTheHomeTab)
{
    expectTheHomeTabTakesTheFirstAndOnlyTheLastIsShown({ "http://127.0.0.1:9/a" });
}

TEST_F(AppDelegateTest, AddressesAtAFreshStartTakeTheHomeTabBehindTheLast)
{
    expectTheHomeTabTakesTheFirstAndOnlyTheLastIsShown(
        { "http://127.0.0.1:9/a", "http://127.0.0.1:9/b", "http://127.0.0.1:9/c" });
}

// Addresses given to the start itself: the page of the last, the one shown, starts loading before
// the window is built, and the tab made for it takes that page: every address still gets one tab,
// in order, the last selected, each page is asked of its site once, and the pages behind are laid
// out at the size they will be shown at.
TEST_F(AppDelegateTest, StartAddressesOpenWithTheWindowEachAskedOnce)
{
    VLFakeHttpServer origin;
    origin.route("GET", "/page/", [](const VLFakeHttpRequest &request) {
        return VLFakeHttpResponse::text(200,
            "<html><head><title>" + request.path + "</title></head><body>page</body></html>", "text/html");
    });
    ASSERT_TRUE(origin.start());
    QStringList addresses;
    for (int i = 0; i < 3; ++i)
        addresses << origin.baseUrl() + QStringLiteral("/page/%1").arg(i);

    VLAppDelegate delegate;
    ASSERT_TRUE(delegate.applicationDidFinishLaunching(addresses));
    VLBrowserController *browser = delegate.browserController();
    const auto loaded = [&] {
        const QList<VLViewControllerNavigator *> tabs = browser->controllerNavigators();
        if (tabs.size() != addresses.size())
            return false;
        for (int i = 0; i < tabs.size(); ++i) {
            auto *page = qobject_cast<VLWebViewController *>(tabs[i]->currentController());
            if (!page || page->isLoading() || page->url() != addresses[i])
                return false;
        }
        return true;
    };
    ASSERT_TRUE(QTest::qWaitFor(loaded, 60000));
    EXPECT_EQ(browser->indexOfSelectedTab(), 2);
    // Those behind were laid out at the page area's size, not at a widget's first size.
    const QSize area = browser->contentSize();
    for (int i = 0; i < addresses.size(); ++i) {
        SCOPED_TRACE(addresses[i].toStdString());
        EXPECT_EQ(origin.requestCount(QStringLiteral("/page/%1").arg(i).toLatin1()), 1);
        auto *page
            = qobject_cast<VLWebViewController *>(browser->controllerNavigators()[i]->currentController());
        const std::optional<QVariant> seen
            = page->webView()->evaluateJavaScript(QStringLiteral("innerWidth + 'x' + innerHeight"), 20000);
        ASSERT_TRUE(seen);
        EXPECT_EQ(seen->toString(), QStringLiteral("%1x%2").arg(area.width()).arg(area.height()));
    }
    delegate.applicationWillTerminate();
}

// Many addresses handed over at once (a later start, the command line beside the last session's
// tabs) each get a tab, in order, but only the last is selected and shown: a view builds its
// drawing surfaces when it is first shown, and twenty of them one after the other held the window.
// Another tab's view is shown when the person selects it. The pages behind load once each, hidden
// (the engine's background tabs), laid out at the size of the page area they will be shown in: a
// view never shown had kept a new widget's size, 100 by 30, and a long text laid out in a column
// that narrow took a renderer seconds and tens of megabytes.
TEST_F(AppDelegateTest, ManyAddressesShowOnlyTheLastTab)
{
    ShownWebViews views;
    VLFakeHttpServer origin;
    origin.route("GET", "/page/", [](const VLFakeHttpRequest &request) {
        return VLFakeHttpResponse::text(200,
            "<html><head><title>" + request.path + "</title></head><body><p>"
                + QByteArray("A line of text. ").repeated(200) + "</p></body></html>",
            "text/html");
    });
    ASSERT_TRUE(origin.start());

    VLAppDelegate delegate;
    ASSERT_TRUE(delegate.applicationDidFinishLaunching());
    QCoreApplication::processEvents();
    VLBrowserController *browser = delegate.browserController();
    const int before = int(browser->controllerNavigators().size());
    QStringList addresses;
    for (int i = 0; i < 5; ++i)
        addresses << origin.baseUrl() + QStringLiteral("/page/%1").arg(i);
    qApp->installEventFilter(&views);
    delegate.openAddresses(addresses);
    const auto pageAt = [&](int index) {
        return qobject_cast<VLWebViewController *>(browser->controllerNavigators().value(index)
                ? browser->controllerNavigators()[index]->currentController()
                : nullptr);
    };
    const auto webViewAt = [&](int index) -> QObject * {
        VLWebViewController *page = pageAt(index);
        return page ? page->webView() : nullptr;
    };
    EXPECT_TRUE(QTest::qWaitFor([&] { return views.shown.contains(webViewAt(before + 4)); }, 20000));
    QStringList urls;
    for (int i = before; i < browser->controllerNavigators().size(); ++i)
        urls << browser->controllerNavigators()[i]->currentController()->url();
    EXPECT_EQ(urls, addresses);
    EXPECT_EQ(browser->indexOfSelectedTab(), before + 4);
    EXPECT_EQ(views.shown, QList<QObject *> { webViewAt(before + 4) });

    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (int i = 0; i < addresses.size(); ++i) {
                VLWebViewController *page = pageAt(before + i);
                if (!page || page->isLoading() || page->url() != addresses[i])
                    return false;
            }
            return true;
        },
        60000));
    const QSize area = browser->contentSize();
    for (int i = 0; i < addresses.size(); ++i) {
        SCOPED_TRACE(addresses[i].toStdString());
        const QString shown = i == 4 ? "visible" : "hidden";
        const QString question
            = QStringLiteral("innerWidth + 'x' + innerHeight + ' ' + document.visibilityState");
        const std::optional<QVariant> seen
            = pageAt(before + i)->webView()->evaluateJavaScript(question, 20000);
        ASSERT_TRUE(seen);
        EXPECT_EQ(
            seen->toString(), QStringLiteral("%1x%2 %3").arg(area.width()).arg(area.height()).arg(shown));
        EXPECT_EQ(origin.requestCount(QStringLiteral("/page/%1").arg(i).toLatin1()), 1);
    }
    EXPECT_EQ(views.shown, QList<QObject *> { webViewAt(before + 4) });

    browser->setTabSelectedAtIndex(before + 1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return views.shown.contains(webViewAt(before + 1)); }, 20000));
    qApp->removeEventFilter(&views);
    delegate.applicationWillTerminate();
}

// While the pages of a start with several addresses load, the chrome waits: each step of a
// loading tab's spinner, each title and progress change, composed the whole window again on the
// main thread, where the web engine also starts the pages' loads, and twenty addresses were asked
// of their sites seconds later than by a bare program holding the same tabs. What changed is
// painted together once the pages have loaded.
TEST_F(AppDelegateTest, TheStripWaitsWhileTheStartPagesLoad)
{
    struct SpinnerPaints : QObject {
        int count = 0;
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            if (event->type() == QEvent::Paint && qobject_cast<VLActivityIndicatorView *>(watched))
                ++count;
            return false;
        }
    } spinnerPaints;
    struct Paints : QObject {
        int count = 0;
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::Paint)
                ++count;
            return false;
        }
    } stripPaints;
    // The sites answer only when the test lets them.
    QSemaphore letAnswer;
    VLFakeHttpServer origin;
    origin.route("GET", "/page/", [&](const VLFakeHttpRequest &request) {
        letAnswer.tryAcquire(1, 30000);
        return VLFakeHttpResponse::text(200,
            "<html><head><title>" + request.path + "</title></head><body>page</body></html>", "text/html");
    });
    ASSERT_TRUE(origin.start());
    struct ReleaseAnswers {
        QSemaphore &semaphore;
        ~ReleaseAnswers() { semaphore.release(100); }
    } releaseAnswers { letAnswer };
    // No first-run page covers the chrome.
    VLUserDefaults::standardUserDefaults().setObjectForKey(true, QStringLiteral("promptShow"));
    VLUserDefaults::standardUserDefaults().setObjectForKey(true, QStringLiteral("ifShowUIUE"));

    VLAppDelegate delegate;
    ASSERT_TRUE(delegate.applicationDidFinishLaunching());
    QCoreApplication::processEvents();
    VLBrowserController *browser = delegate.browserController();
    QStringList addresses;
    for (int i = 0; i < 3; ++i)
        addresses << origin.baseUrl() + QStringLiteral("/page/%1").arg(i);
    delegate.openAddressesAtStart(addresses);
    const QList<VLViewControllerNavigator *> tabs = browser->controllerNavigators();
    ASSERT_EQ(tabs.size(), 3);
    const auto spinners = [&] {
        int count = 0;
        for (VLViewControllerNavigator *tab : tabs) {
            auto *item = qobject_cast<VLTabBarItem *>(tab->tabBarItem());
            count += item && item->waitingView() ? 1 : 0;
        }
        return count;
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return spinners() == 3; }, 30000));
    QTest::qWait(300);

    qApp->installEventFilter(&spinnerPaints);
    QTest::qWait(1000);
    qApp->removeEventFilter(&spinnerPaints);
    EXPECT_EQ(spinnerPaints.count, 0);

    browser->chrome()->tabBarView()->installEventFilter(&stripPaints);
    letAnswer.release(3);
    EXPECT_TRUE(QTest::qWaitFor([&] { return spinners() == 0 && stripPaints.count > 0; }, 30000))
        << "tabs still loading: " << spinners();
    browser->chrome()->tabBarView()->removeEventFilter(&stripPaints);
    delegate.applicationWillTerminate();
}

TEST_F(AppDelegateTest, AFreshHomeOpensTheHomePageSettingAndRecordsIt)
{
    VLFakeHttpServer origin;
    origin.route("GET", "/start.html", [](const VLFakeHttpRequest &) {
        return VLFakeHttpResponse::text(200,
            "<html><head><title>Loopback start</title></head><body "
            "style='background:#0a0'>start</body></html>",
            "text/html");
    });
    ASSERT_TRUE(origin.start());
    const QString home = origin.baseUrl() + "/start.html";
    // The home page, as the settings store writes it into "settings.plist".
    VLPreferences::sharedInstance()->loadPreferences();
    VLPreferences::sharedInstance()->setPreferenceForKey(home, "advanced_settings.homePage");
    VLSingleton::cleanup();
    ASSERT_TRUE(VLFileWriter::flush(QDeadlineTimer(20000)));
    ASSERT_TRUE(QFileInfo::exists(AppUtils::VLFilesPath() + "/settings.plist"));

    VLAppDelegate delegate;
    ASSERT_TRUE(delegate.applicationDidFinishLaunching());
    ASSERT_TRUE(QTest::qWaitFor([&] { return origin.requestCount("/start.html") > 0; }, 30000));
    const QString openingTabs = AppUtils::VLFilesPath() + "/OpeningTabs.xml";
    const QString userDb = AppUtils::defaultUserPath() + "/vlbrowser.db";
    const QString commonDb = AppUtils::VLFilesPath() + "/common.db";
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            QFile file(openingTabs);
            return file.open(QIODevice::ReadOnly) && file.readAll().contains(home.toUtf8());
        },
        30000));
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return QFileInfo::exists(userDb) && QFileInfo::exists(commonDb); }, 10000));
    delegate.applicationWillTerminate();

    // The visit is in the guest's history with its title.
    QStringList titles;
    {
        VLDatabase db(userDb);
        ASSERT_TRUE(db.open());
        auto rows = db.executeQuery("SELECT title FROM history WHERE url = ?", { home });
        while (rows && rows->next())
            titles << rows->stringForColumnIndex(0);
    }
    EXPECT_EQ(titles, QStringList { "Loopback start" });
    // The schemas are those of a new file, nothing more.
    {
        VLDatabase db(commonDb);
        ASSERT_TRUE(db.open());
        for (const QString &table : { VLDownloadTable, VLCloudTaskTable, VLFileStatusTable })
            EXPECT_TRUE(db.tableExists(table)) << table.toStdString();
    }
}

TEST_F(AppDelegateTest, PushTokenIsStoredOnceAndNeverBlanked)
{
    VLAppDelegate delegate;
    VLAccountManager *account = VLAccountManager::sharedInstance();
    delegate.applicationDidRegisterForRemoteNotificationsWithDeviceToken(QByteArray::fromHex("0a1b2c3d"));
    EXPECT_EQ(delegate.applePushDeviceToken(), "0a1b2c3d");
    EXPECT_EQ(account->applePushDeviceToken(), "0a1b2c3d");

    account->setApplePushDeviceToken("changed elsewhere");
    delegate.saveApplePushDeviceToken("0a1b2c3d"); // the same again: nothing happens
    EXPECT_EQ(account->applePushDeviceToken(), "changed elsewhere");
    delegate.saveApplePushDeviceToken("  ");
    delegate.saveApplePushDeviceToken(QString());
    EXPECT_EQ(delegate.applePushDeviceToken(), "0a1b2c3d");
    delegate.saveApplePushDeviceToken("ffee");
    EXPECT_EQ(delegate.applePushDeviceToken(), "ffee");
    EXPECT_EQ(account->applePushDeviceToken(), "ffee");
}

// Shares from other people ask first, each question about its own share: "view" on one person's
// question opens that person's link, whatever was shared since; a link that is no web address
// opens nothing.
TEST_F(AppDelegateTest, EachShareQuestionOpensTheLinkItAnnounced)
{
    VL4PromptViewController::writeShowPrompt(); // the first start's welcome is behind the user
    VLAppDelegate delegate;
    ASSERT_TRUE(delegate.applicationDidFinishLaunching());
    QCoreApplication::processEvents();
    VLBrowserController *browser = delegate.browserController();
    const int tabs = browser->controllerNavigators().size();
    const auto click = [](QMessageBox *question, const char *button) {
        ASSERT_TRUE(question);
        QTest::mouseClick(question->findChild<QPushButton *>(QString::fromLatin1(button)), Qt::LeftButton);
    };

    delegate.handleUserSend("Alice", "link", QString(31, 'm'), "http://127.0.0.1:9/alice");
    QPointer<QMessageBox> alice = delegate.shareQuestion();
    ASSERT_TRUE(alice);
    EXPECT_EQ(alice->text(), QString(30, 'm') + "...");
    delegate.handleUserSend("Mallory", "link", QString(30, 'n'), "http://127.0.0.1:9/mallory");
    QPointer<QMessageBox> mallory = delegate.shareQuestion();
    ASSERT_TRUE(mallory);
    EXPECT_EQ(mallory->text(), QString(30, 'n'));

    click(mallory, "VLShareIgnore");
    EXPECT_EQ(browser->controllerNavigators().size(), tabs);
    click(alice, "VLShareView");
    ASSERT_EQ(browser->controllerNavigators().size(), tabs + 1);
    EXPECT_EQ(browser->selectedController()->url(), "http://127.0.0.1:9/alice");

    delegate.handleUserSend(QString(), "link", "look", "file:///etc/passwd");
    EXPECT_FALSE(delegate.shareQuestion()->windowTitle().contains("''"));
    click(delegate.shareQuestion(), "VLShareView");
    EXPECT_EQ(browser->controllerNavigators().size(), tabs + 1);
    delegate.applicationWillTerminate();
}

} // namespace
