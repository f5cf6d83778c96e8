/*
 * Shows one browser in a window for a test and lets the test read its tabs and message boxes.
 * SetUp stores settings before a browser exists. Preferences and opening tabs a test needs must
 * also be written before startBrowser(), because the first tabs open while the browser's view is
 * set up. TearDown deletes the browser, waits for the background history writes and only then
 * hands over to the base class.
 */
#include "tests/app/Support/BrowserControllerFixture.h"

#include "app/MainPage/VLTabBar.h"
#include "app/MainPage/VLTabBarItem.h"
#include "app/MainPage/VLWebViewController.h"
#include "core/Core/VLViewControllerFactory.h"
#include "core/Core/VLViewControllerNavigator.h"
#include "core/History/VLBrowsingHistory.h"
#include "core/Settings/VLPreferences.h"
#include "platform/VLDispatch.h"
#include "platform/VLFileWriter.h"
#include "platform/VLServiceSettings.h"
#include "platform/VLUserDefaults.h"
#include "tests/support/VLWebEngineTestEnvironment.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QVBoxLayout>

#include <chrono>

namespace {

// GoogleTest owns the environment and sets it up before the first test. The variable is there so
// that its initializer registers the environment ahead of main.
[[maybe_unused]] ::testing::Environment *const g_webEngine
    = ::testing::AddGlobalTestEnvironment(new VLWebEngineTestEnvironment);

} // namespace

void BrowserControllerTest::SetUp()
{
    VLCoreTestHome::SetUp();
    VLPreferences::sharedInstance()->loadPreferences();
    // The first-run pages count as answered; their own tests take the answers back.
    VLUserDefaults::standardUserDefaults().setObjectForKey(true, QStringLiteral("promptShow"));
    VLUserDefaults::standardUserDefaults().setObjectForKey(true, QStringLiteral("ifShowUIUE"));
    // Typed text asks no public search engine for suggestions: a test that wants them points the
    // templates at its own fake.
    for (const char *key : { "searchSuggestHansTemplate", "searchSuggestIntlTemplate" })
        VLServiceSettings::setOverride(QString::fromLatin1(key), QStringLiteral(""));
}

void BrowserControllerTest::TearDown()
{
    closeBrowser();
    dismissAlerts();
    // Visits are recorded in the background, in this test's home.
    EXPECT_TRUE(VLBrowsingHistory::backgroundWrites().drainUnlessStalled(std::chrono::seconds(60)));
    VLCoreTestHome::TearDown();
}

void BrowserControllerTest::setPreference(const QString &key, const QVariant &value)
{
    VLPreferences::sharedInstance()->setPreferenceForKey(value, key);
}

void BrowserControllerTest::writeOpeningTabs(const QList<VLOpeningTabs::Entry> &entries)
{
    // A failed ASSERT leaves only this helper, so a caller that must stop has to check for the
    // fatal failure itself.
    ASSERT_TRUE(VLOpeningTabs::write(entries));
    // On disk, as a run before this one left it.
    ASSERT_TRUE(VLFileWriter::flush(QDeadlineTimer(20000)));
}

VLWebViewController *BrowserControllerTest::openPage(const QString &url)
{
    setPreference(VLPrefKeyHomePage, url);
    startBrowser();
    // The cast gives null for a page of another class, and the wait is then skipped. The address
    // must equal url exactly: a page that ends up elsewhere uses the whole 20 seconds and gives
    // null.
    auto *web = qobject_cast<VLWebViewController *>(browser->selectedController());
    if (!web || !waitFor([&] { return web->url() == url && !web->isLoading(); }))
        return nullptr;
    return web;
}

VLBrowserController *BrowserControllerTest::startBrowser()
{
    if (!m_webPages) {
        VLViewControllerFactory::sharedInstance()->setControllersDic({
            { QStringLiteral("(?i:https?|file)://.*"), QStringLiteral("VLViewController") },
            { QStringLiteral("about:blank"), QStringLiteral("VLViewController") },
            { QStringLiteral("vl://home(#0)?"), QStringLiteral("QDMainViewController") },
        });
    }
    window = std::make_unique<QWidget>();
    window->resize(1024, 768);
    auto *layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    // The layout hands the view to the window, while the controller itself is deleted by
    // closeBrowser().
    browser = new VLBrowserController(QStringLiteral("VLBrowserController"), QString());
    layout->addWidget(browser->view());
    window->show();
    return browser;
}

void BrowserControllerTest::closeBrowser()
{
    // The controller goes before the window, which would otherwise delete the view first. Deleting
    // clears the QPointer, so a second call finds null and deletes nothing.
    delete browser.data();
    window.reset();
    // Pages and their web views go on later turns of the event loop.
    for (int i = 0; i < 5; ++i) {
        // processEvents() alone leaves deferred deletions waiting here, so they are sent
        // explicitly. Later rounds catch deletions queued by earlier ones.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}

QStringList BrowserControllerTest::tabUrls() const
{
    QStringList urls;
    // A tab without a current controller adds an empty string, so list positions still match tab
    // indexes.
    for (VLViewControllerNavigator *navigator : browser->controllerNavigators())
        urls.append(navigator->currentController() ? navigator->currentController()->url() : QString());
    return urls;
}

QStringList BrowserControllerTest::tabTitles() const
{
    QStringList titles;
    for (int i = 0; i < browser->tabBar()->tabsCount(); ++i)
        titles.append(browser->tabBar()->itemAtIndex(i)->title());
    return titles;
}

VLViewControllerNavigator *BrowserControllerTest::navigatorAt(int index) const
{
    // An index outside the list gives null.
    return browser->controllerNavigators().value(index);
}

QStringList BrowserControllerTest::alertTexts() const
{
    QStringList texts;
    if (!window)
        return texts;
    for (QMessageBox *box : window->findChildren<QMessageBox *>()) {
        // Text A with informative text B gives "A|B"; without informative text the entry is "A|".
        if (box->isVisible())
            texts.append((box->text() + QLatin1Char('|') + box->informativeText()));
    }
    return texts;
}

void BrowserControllerTest::dismissAlerts()
{
    if (!window)
        return;
    for (QMessageBox *box : window->findChildren<QMessageBox *>()) {
        if (box->isVisible())
            box->reject();
    }
    QCoreApplication::processEvents();
}

bool BrowserControllerTest::waitFor(const std::function<bool()> &done, int ms)
{
    return VLDispatch::waitUntil(done, QDeadlineTimer(ms), 10);
}
