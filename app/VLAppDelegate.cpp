#include "app/VLAppDelegate.h"

#include "app/Base/VLAppStyle.h"
#include "app/MainPage/VLBrowserChrome.h"
#include "app/MainPage/VLBrowserController.h"
#include "app/MainPage/VLTabSheet.h"
#include "app/MainPage/VLWebViewController.h"
#include "app/QuickAccess/QDContentView.h"
#include "app/Utils/VLFlashLightController.h"
#include "app/VLQuitSequence.h"
#include "app/VLStartup.h"
#include "core/Account/VLAccountManager.h"
#include "core/CloudApp/CloudAppDelegate.h"
#include "core/CloudApp/CloudServicesUtils.h"
#include "core/CloudApp/SendFileCloudAppMessageHandler.h"
#include "core/Core/VLViewControllerNavigator.h"
#include "core/Databases/VLDatabaseHelper.h"
#include "core/Databases/VLDatabaseManager.h"
#include "core/Databases/VLDatabaseTables.h"
#include "core/Databases/VLDatabaseUtils.h"
#include "core/Exception/UncaughtExceptionHandler.h"
#include "core/Library/Network/VLServiceRequest.h"
#include "core/QuickAccess/QDConfigManager.h"
#include "core/Security/VLMoveFiles.h"
#include "core/Security/VLNetworkCookieJar.h"
#include "core/Security/VLURLProtocol.h"
#include "core/Settings/VLPreferences.h"
#include "core/Sync/Bookmarks/SynDelegate.h"
#include "core/UIUEStatistics/UIUEStatisticsUtils.h"
#include "core/Utils/AppUtils.h"
#include "core/Utils/NinePatchImage.h"
#include "core/Utils/VLCommons.h"
#include "core/Utils/VLProjectConfig.h"
#include "core/Utils/VLSingleton.h"
#include "core/Utils/VLSoundUtils.h"
#include "core/VLCoreClasses.h"
#include "core/Web/VLWebAccountCookies.h"
#include "core/Web/VLWebDrawing.h"
#include "core/Web/VLWebProfile.h"
#include "core/Web/VLWebView.h"
#include "platform/VLAlertView.h"
#include "platform/VLAppHome.h"
#include "platform/VLApplicationEvents.h"
#include "platform/VLDispatch.h"
#include "platform/VLFileSaveNotice.h"
#include "platform/VLFileWriter.h"
#include "platform/VLImage.h"
#include "platform/VLLocalization.h"
#include "platform/VLNotificationCenter.h"
#include "platform/VLProgressHUD.h"
#include "platform/VLReachability.h"
#include "platform/VLRepaintHold.h"
#include "platform/VLStringFormat.h"
#include "platform/VLUserDefaults.h"
#include "platform/VLWindow.h"
#include "platform/VLWorker.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QSet>
#include <QTimer>
#include <QVBoxLayout>

namespace {

Q_LOGGING_CATEGORY(lcAppDelegate, "vl.app.delegate")

const QString kPushTokenKey = QStringLiteral("apple_push_device_token");
const QString kShowTipsNotification = QStringLiteral("vlcmd:show_tips_view");
const QString kOpenCloudPushLinkNotification = QStringLiteral("vl4:open_cloud_push_link");
const QString kFileSyncUpdateNotification = QStringLiteral("file_sync_update_notification");
constexpr int kShareMessageLength = 30;
// The kind of the strip's message about links that wait.
const QString kWaitingLinksMessage = QStringLiteral("received_links_waiting");
const QString kDroppedSharesMessage = QStringLiteral("received_shares_dropped");
// Followed by the kind of file (VLFileSaveNotice::What).
const QString kFileNotSavedMessage = QStringLiteral("file_not_saved_");
const QString kFilesNotSavedLastRunMessage = QStringLiteral("files_not_saved_last_run");
// The host a share question's "view" opens.
const char *const kShareHostProperty = "vl_share_host";
// The longest the start-up's deferred work waits for the first page to load, and how long after
// the load it leaves the page for its first frames.
constexpr int kDeferredStartupWaitMs = 3000;
constexpr int kFirstPaintGraceMs = 500;
// The longest the chrome's repaints wait while the first page makes its first frames, from the
// window's first paint, and how long after the page's load they still wait.
constexpr int kChromeHoldMs = 600;
constexpr int kChromeHoldAfterLoadMs = 150;
// The longest they wait while several pages of the start load. Every step of the loading tabs'
// spinners, every title and progress change, composed the whole window again (in software
// without a GPU, tens of milliseconds each on the main thread): with twenty addresses the engine
// started their loads seconds later than a bare program holding the same tabs.
constexpr int kStartPagesHoldMs = 10000;
// The pictures of the first window (the search field, the account button, the first tab), read on
// workers of the pool while the web engine starts on the main thread. A name the window no longer
// shows only costs its reading.
const QStringList kFirstWindowImages { QStringLiteral("NavBar_Search_Engine_Default"),
    QStringLiteral("Account_Avatar_Image_Default"), QStringLiteral("Account_Avatar_Image_Mask"),
    QStringLiteral("Account_Avatar_Cover_Normal"), QStringLiteral("Account_Avatar_Cover_Pressed"),
    QStringLiteral("TabBar_Tab_NewTab"), QStringLiteral("TabBar_Tab_CloseButton_Normal"),
    QStringLiteral("TabBar_Tab_CloseButton_Pressed") };
const QStringList kFirstWindowNinePatches { QStringLiteral("TabBar_Tab_Background"),
    QStringLiteral("TabBar_Tab_Current"), QStringLiteral("TabBar_Tab_Background_Pressed"),
    QStringLiteral("TabBar_Tab_Current_Pressed") };

VLAppDelegate *g_delegate = nullptr;

// The message of a share, cut after 30 characters (never inside a character).
QString shortenedShareMessage(const QString &message)
{
    if (message.trimmed().isEmpty() || message.size() <= kShareMessageLength)
        return message;
    int cut = kShareMessageLength;
    if (message.at(cut - 1).isHighSurrogate())
        --cut;
    return VLStringWithFormat(QStringLiteral("%@..."), { message.left(cut) });
}

// The alert about a database file made fresh; one at a time, however many files were recovered.
QPointer<VLAlertView> g_recoveryAlert;

// The turns the pages of closed tabs take to be deleted: the controller, then the view.
constexpr int kPageTearDownRounds = 3;

// Reads ahead of the first window's needs; what has not started at the quit is dropped. Never
// destroyed: a read may still run while the process's statics go.
VLWorker &startupReads()
{
    static auto *const worker
        = new VLWorker({ QStringLiteral("start-up reads"), VLWorker::Runner::Pool, VLWorker::AtQuit::Drop });
    return *worker;
}

} // namespace

const char *const VLAppDelegate::DefaultUserAgent
    = "Mozilla/5.0 (iPad; U; CPU  OS 4_1 like Mac OS X; en-us)AppleWebKit/532.9(KHTML, like Gecko) "
      "Version/4.0.5 Mobile/8B117 Safari/6531.22.7";

VLAppDelegate::VLAppDelegate()
{
    VLCoreClasses::registerClasses();
    g_delegate = this;
    VLApplicationServices::setCurrent(this);
}

VLAppDelegate::~VLAppDelegate()
{
    applicationWillTerminate();
    VLNotificationCenter::defaultCenter().removeObserver(this);
    QDContentView::releaseShared();
    if (g_delegate == this)
        g_delegate = nullptr;
    if (VLApplicationServices::current() == this)
        VLApplicationServices::setCurrent(nullptr);
}

VLAppDelegate *VLAppDelegate::sharedDelegate()
{
    return g_delegate;
}

bool VLAppDelegate::applicationDidFinishLaunching(const QStringList &startAddresses)
{
    if (m_launched)
        return true;
    m_launched = true;
    VLApplicationEvents::applicationWillLaunch();
    // Before the first widget: a change of style polishes every widget again.
    VLAppStyle::install();
    // The first window's texts and pictures are read meanwhile off the main thread.
    startupReads().post([] { VLLocalization::localizedString(QStringLiteral("ok")); });
    VLImage::prefetch(kFirstWindowImages);
    NinePatchImage::prefetch(kFirstWindowNinePatches);
    m_synDelegate = std::make_unique<SynDelegate>();
    VLProjectConfig::setupProjectType(1);
    // Serialized mode must be in force before the first database opens, and on the first start
    // after an older installation the file move below opens databases.
    VLDatabaseManager::configureSQLite();
    VLMoveFiles::moveFilesFromDocToLib();
    // The files folder may not exist on a fresh installation; every later writer expects it.
    VLAppHome::ensurePrivateFolder(AppUtils::VLFilesPath());
    VLFlashLightController::setcomeFromDownloadManager(true);

    VLUserDefaults::standardUserDefaults().registerDefaults(
        { { QStringLiteral("UserAgent"), QString::fromLatin1(DefaultUserAgent) } });
    registerApplePush();
    // Before the first nine-patch image is drawn, which rebuilds the cache.
    NinePatchImage::deleteDiskCache();
    // Installed on the next turn, once the start-up itself is through.
    VLDispatch::mainAsync([] { InstallUncaughtExceptionHandler(); });

    VLAccountManager *account = VLAccountManager::sharedInstance();
    account->initlizedWithVersionAppIdDeviceDeviceTokenPkgType(AppUtils::currentVersion(),
        VLCommons::VLAppID(), CloudServicesUtils::formateDeviceID(AppUtils::deviceId()),
        applePushDeviceToken(), VLPkgType);
    // The first composition of each kind of drawing reads the graphics driver's cache of shaders;
    // a window drawn in software composes without them.
    if (!VLWebDrawing::drawsInSoftware())
        VLStartup::warmShaderCacheInBackground();
    // The network's state is asked for at the sign-in and by the transfers: its backend's plugin and
    // the system bus it asks are read and reached off the main thread, ahead of those questions.
    VLReachability::loadInBackground([] { QDBusConnection::systemBus(); });
    // The first window reads the user's database, and a first start makes it: off the main thread,
    // ahead of the window.
    VLDatabaseUtils::openUserDatabaseInBackground(account->currentUserID());
    // The account service's pages see the session through the browser's own cookie store.
    account->setCookies(std::make_shared<VLWebAccountCookies>(VLWebProfile::sharedProfile()));
    // Its answer comes on a later turn, and reaches the observer registered next.
    account->autoLogin();
    VLNotificationCenter &center = VLNotificationCenter::defaultCenter();
    center.addObserver(
        this, VLAccountChangedNotification, [this](const VLNotification &) { userDidChange(); });
    center.addObserver(this, kShowTipsNotification,
        [this](const VLNotification &notification) { showTipView(notification); });
    center.addObserver(this, VLApplicationDidBecomeActiveNotification,
        [this](const VLNotification &) { applicationDidBecomeActive(); });
    center.addObserver(this, SendFileCloudAppMessageHandler::kReceivedItemsWaitingNotification,
        [this](const VLNotification &notification) {
            updateShareQuestion();
            announceWaitingLinks(notification.userInfo.value(QStringLiteral("links")).toInt());
            announceDroppedShares(notification.userInfo.value(QStringLiteral("dropped")).toInt());
        });
    // Posted on the main thread once per file; the user learns why bookmarks or history are gone.
    center.addObserver(this, VLDatabaseRecoveredNotification, [this](const VLNotification &notification) {
        if (m_terminated || g_recoveryAlert)
            return;
        const QString file = notification.userInfo.value(QStringLiteral("file")).toString();
        const QString movedTo = notification.userInfo.value(QStringLiteral("movedTo")).toString();
        qCWarning(lcAppDelegate) << "showing the recovery of" << file;
        auto *alert = new VLAlertView(m_window.get(), QCoreApplication::applicationName(),
            VLStringWithFormat(
                VLLocalizedString("database_recovered_message"), { file, QFileInfo(movedTo).fileName() }),
            VLLocalizedString(QStringLiteral("ok")));
        g_recoveryAlert = alert;
        alert->show([](int) {});
    });
    // A file the person keeps that the disk refused (a full disk, say): one message in the strip
    // for each kind of file, however many of its writes failed.
    center.addObserver(this, VLFileNotSavedNotification, [this](const VLNotification &notification) {
        VLCustomStatusBarManager *strip = VLCustomStatusBarManager::sharedInstance();
        if (m_terminated || !strip)
            return;
        strip->showMessageWithAction(
            kFileNotSavedMessage + notification.userInfo.value(VLFileSaveNoticeWhatKey).toString(),
            VLFileSaveNotice::message(notification.userInfo), [] {});
    });

    VLURLProtocol::registerClass();
    VLPreferences::sharedInstance()->loadPreferences();

    // The engine starts the first page's renderer while the window is built.
    VLBrowserController::preloadFirstPage(startAddresses);
    m_window = std::make_unique<VLWindow>();
    m_window->setWindowTitle(QCoreApplication::applicationName());
    // Made once: a first page without a web view (the home page) would otherwise see the window
    // made again when the first web page opens.
    VLWebView::prepareWindowForWebViews(m_window.get());
    m_browser = std::make_unique<VLBrowserController>(QStringLiteral("VLBrowserController"), QString());
    auto *layout = new QVBoxLayout(m_window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The browser's view set-up opens the first tabs, and the addresses given open once the
    // window is shown (a tab behind is laid out at the page area's size then); the one shown
    // first took the preloaded page.
    layout->addWidget(m_browser->view());
    setEventDelegate(m_browser.get());
    m_window->show();
    if (startAddresses.isEmpty())
        holdChromeWhileTheStartPagesLoad();
    else
        openAddressesAtStart(startAddresses);
    VLWebView::dropPreloadedPage();
    VLApplicationEvents::applicationDidFinishLaunching();

    UIUEStatisticsUtils::uiueStatisticsWith({ QStringLiteral("user"), QStringLiteral("default"),
        QStringLiteral("default"), QStringLiteral("browser"), QStringLiteral("account"),
        QStringLiteral("login"), QVariant(), account->isDefaultUser() ? 0 : 1, false });
    CloudAppDelegate::buildInstance();
    getPushMessage();
    VLGuestDataExporter::sharedInstance()->setGuestDataExporterDelegate(this);
    VLCustomStatusBarManager *statusBar = VLCustomStatusBarManager::sharedInstance();
    statusBar->setDelegateStatusBar(this);
    statusBar->showOrHide();
    // What the last run had accepted but its disk never took: the person learns those last
    // changes are gone (the files are named in the log). The writes that run was in the middle of
    // left their temporary files: they go, off this thread.
    VLFileWriter::removeLeftovers();
    if (!VLFileWriter::takeUnwrittenAtLastExit().isEmpty())
        statusBar->showMessageWithAction(
            kFilesNotSavedLastRunMessage, VLLocalizedString("files_not_saved_last_run"), [] {});

    scheduleDeferredStartupWork();
    return true;
}

void VLAppDelegate::holdChromeWhileTheStartPagesLoad()
{
    // Loading, the pages change the chrome one piece at a time (the tabs' spinners and titles,
    // the address, the progress and the load button), and each change would compose the whole
    // window again on the main thread while the pages' loads and first frames need that thread.
    // Those changes wait and are painted together, once the pages have loaded or at the user's
    // first press.
    delete m_chromeHold.data();
    if (!m_browser)
        return;
    QList<VLWebView *> loading;
    for (VLViewControllerNavigator *tab : m_browser->controllerNavigators()) {
        auto *web = qobject_cast<VLWebViewController *>(tab->currentController());
        if (web && web->webView() && web->isLoading())
            loading << web->webView();
    }
    if (loading.isEmpty())
        return;
    auto *hold = new VLRepaintHold({ m_browser->chrome()->tabBarView(), m_browser->chrome()->navBarView() },
        loading.size() > 1 ? kStartPagesHoldMs : kChromeHoldMs, this);
    m_chromeHold = hold;
    auto pending = std::make_shared<QSet<QObject *>>(loading.begin(), loading.end());
    for (VLWebView *view : loading) {
        // A tab closed meanwhile is waited for no longer.
        const auto loaded = [hold, pending, key = static_cast<QObject *>(view)] {
            if (pending->remove(key) && pending->isEmpty())
                QTimer::singleShot(kChromeHoldAfterLoadMs, hold, &VLRepaintHold::release);
        };
        connect(view, &QWebEngineView::loadFinished, hold, loaded);
        connect(view, &QObject::destroyed, hold, loaded);
    }
}

void VLAppDelegate::scheduleDeferredStartupWork()
{
    // What the first page does not need waits until that page has loaded and had a moment to
    // paint. The web engine runs the page's navigation and hands its frames to the window on this
    // thread too, so work done here meanwhile delays the page. A first tab that shows no web page
    // waits one turn; a page that loads slowly, no longer than kDeferredStartupWaitMs.
    auto *web = m_browser ? qobject_cast<VLWebViewController *>(m_browser->selectedController()) : nullptr;
    VLWebView *view = web ? web->webView() : nullptr;
    if (!view || !web->isLoading()) {
        VLDispatch::mainAsync([this] { runDeferredStartupWork(); });
        return;
    }
    connect(
        view, &QWebEngineView::loadFinished, this,
        [this] { QTimer::singleShot(kFirstPaintGraceMs, this, &VLAppDelegate::runDeferredStartupWork); },
        Qt::SingleShotConnection);
    QTimer::singleShot(kDeferredStartupWaitMs, this, &VLAppDelegate::runDeferredStartupWork);
}

void VLAppDelegate::runDeferredStartupWork()
{
    if (m_terminated || m_deferredWorkDone)
        return;
    m_deferredWorkDone = true;
    // The code and files the window first uses at a person's first actions (the first web page
    // of a tab, a pointer shape, a bold label) are in memory before those actions, not read from
    // a busy disk while the person waits.
    VLStartup::readAheadInBackground();
    QDConfigManager::sharedInstance()->checkConfiguration();
    UIUEStatisticsUtils::asyncSendStatistics();
    // The shared database (downloads, transfers) and the statistics' are made or brought to their
    // schema here, off the first page's path, rather than at the first download, and off the main
    // thread: on a first start making them waited for the disk.
    VLDatabaseUtils::openDatabasesInBackground(
        { VLCommonDatabase, VLStatisticsDatabase }, [self = QPointer<VLAppDelegate>(this)] {
            if (self && !self->m_terminated)
                UIUEStatisticsUtils::syncStatistics();
        });
}

void VLAppDelegate::applicationDidBecomeActive()
{
    if (m_terminated)
        return;
    CloudAppDelegate *cloudApp = CloudAppDelegate::sharedInstance();
    cloudApp->startPushEngine();
    // Items whose notice was lost while the browser was in the background wait in the list.
    cloudApp->becomeActive();
}

void VLAppDelegate::applicationWillTerminate()
{
    if (m_terminated || !m_launched)
        return;
    m_terminated = true;
    // A second request to quit (the toolkit's own, posted as it closed the windows before this
    // quit began, or one a step's closing of the last window would post) would make every event
    // loop a step turns return at once: the quit is under way, so it is dropped, and no window
    // asks again until the quit is through.
    QCoreApplication::removePostedEvents(QCoreApplication::instance(), QEvent::Quit);
    const bool quitOnLastWindowClosed = QGuiApplication::quitOnLastWindowClosed();
    QGuiApplication::setQuitOnLastWindowClosed(false);
    using Bound = VLQuitSequence::Bound;
    // Each step goes before what it still uses: the pages and windows use every manager; the
    // background work and the cloud engine's stop use the managers (closing the push channel asks
    // for the account); the managers hand their last writes to the file writer; the web profile
    // and the network manager go last, while the application object still exists. Each bound is
    // the one the facility that waits keeps.
    VLQuitSequence::run({
        { "pages and windows", Bound::none(QStringLiteral("closes the windows and pages on this thread")),
            [this] { closePagesAndWindows(); } },
        { "background work",
            Bound::none(QStringLiteral("every worker finishes, or ends its item under way, while its items "
                                       "keep ending; one that ends none for %1 ms is left to the end of "
                                       "the process")
                            .arg(VLWorker::kQuitStallBound.count())),
            [] { VLWorker::quitAll(); } },
        { "cloud engine",
            Bound::within(CloudAppDelegate::engineQuitBoundMs(),
                QStringLiteral("the engine's stop, after the running transfers' rows are paused")),
            [] {
                if (CloudAppDelegate *cloudApp = CloudAppDelegate::sharedInstance()) {
                    // Running cloud transfers are marked paused and the engine stops, keeping
                    // their parts.
                    cloudApp->applicationWillTerminate();
                    cloudApp->closePushEngine();
                }
            } },
        { "singletons",
            Bound::none(QStringLiteral("the managers end on this thread; their databases close side by side, "
                                       "each synced on a thread of its own, while closes keep ending; one "
                                       "that ends none for %1 ms is left to the end of the process")
                            .arg(VLDatabaseManager::closeStallBound().count())),
            [this] {
                // The web engine asks for the cookie switch until its profile goes, two steps on.
                VLNetworkCookieJar::keepAnswerAfterTheSettings();
                // The sync delegate unhooks itself from the settings: before the settings go.
                m_synDelegate.reset();
                VLSingleton::cleanupAtTermination();
            } },
        // What the person changed is worth a slow quit: only a disk that completes nothing for
        // the writer's stall bound is given up on, and the loss is logged and noted.
        { "files",
            Bound::none(
                QStringLiteral("waits while the disk completes writes; gives up after %1 ms without one")
                    .arg(VLFileWriter::kExitStallBound.count())),
            [] {
                if (!VLFileWriter::flushAtExit())
                    qCWarning(lcAppDelegate) << "files handed to the writer were not all written at the quit";
            } },
        { "web profile",
            Bound::within(VLWebProfile::kReleaseWaitMs, QStringLiteral("the cookie store's changes")),
            [] { VLWebProfile::releaseSharedProfile(); } },
        { "network manager", Bound::none(QStringLiteral("closes the service connections on this thread")),
            [] { VLServiceRequest::releaseNetworkManager(); } },
    });
    QGuiApplication::setQuitOnLastWindowClosed(quitOnLastWindowClosed);
}

void VLAppDelegate::closePagesAndWindows()
{
    // "Will resign active" (downloads pause) and "will terminate" reach the browser while it is
    // still there, whichever of the quit's listeners runs first.
    VLApplicationEvents::instance()->applicationWillQuit();
    VLNotificationCenter::defaultCenter().removeObserver(this);
    if (VLGuestDataExporter *exporter = VLGuestDataExporter::sharedInstance())
        exporter->setGuestDataExporterDelegate(nullptr);
    if (VLCustomStatusBarManager *statusBar = VLCustomStatusBarManager::sharedInstance())
        statusBar->setDelegateStatusBar(nullptr);
    if (m_window && m_browser)
        m_window->removeEventDelegate(m_browser.get());
    m_browser.reset();
    m_window.reset();
    delete m_hud;
    QDContentView::releaseShared();
    VLWebView::dropPreloadedPage();
    // Pages of closed tabs go on later turns, one link of the chain at a time (the tab's
    // controller, then its view with the page): they go here, before the managers they use and
    // long before their profile.
    for (int round = 0; round < kPageTearDownRounds; ++round) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}

void VLAppDelegate::applicationDidReceiveMemoryWarning()
{
    NinePatchImage::clearMemoryCache();
}

void VLAppDelegate::applicationDidRegisterForRemoteNotificationsWithDeviceToken(const QByteArray &token)
{
    saveApplePushDeviceToken(QString::fromLatin1(token.toHex()));
}

VLBrowserHost *VLAppDelegate::browserHost() const
{
    return m_browser.get();
}

void VLAppDelegate::loadUrlOrSearchKeywordInNewTabAsSelected(const QString &text, bool selected)
{
    if (m_browser)
        m_browser->loadUrlOrSearchKeywordInNewTabSetSelected(text, selected);
}

void VLAppDelegate::openAddressInNewTab(const QString &address)
{
    if (m_browser && !address.isEmpty())
        m_browser->loadUrlAtIndexNewTabSetSelected(
            address, int(m_browser->controllerNavigators().size()), true, true);
}

void VLAppDelegate::loadUrlOrSearchKeywordInCurrentTab(const QString &text)
{
    if (m_browser)
        m_browser->loadUrlOrSearchKeywordInSelectedTab(text);
}

void VLAppDelegate::openAddressesAtStart(const QStringList &addresses)
{
    QStringList rest = addresses;
    const bool homeTabAlone = m_browser && !rest.isEmpty() && m_browser->controllerNavigators().size() == 1
        && m_browser->selectedController()
        && VLBrowserController::isHomePage(m_browser->selectedController()->url());
    if (homeTabAlone && rest.size() == 1) {
        m_browser->loadUrlOrSearchKeywordInSelectedTab(rest.takeFirst());
    } else if (homeTabAlone) {
        // The home tab takes the first address, in its place at the front of the strip, once the
        // last address's tab is selected: loaded while it was still shown, its view would build
        // drawing surfaces and paint a page nobody is shown.
        const QString first = rest.takeFirst();
        openAddresses(rest);
        m_browser->loadUrlOrSearchKeywordInTabAtIndex(first, 0);
        holdChromeWhileTheStartPagesLoad();
        return;
    }
    openAddresses(rest);
    holdChromeWhileTheStartPagesLoad();
}

void VLAppDelegate::openAddresses(const QStringList &addresses)
{
    // Only the last is selected: a tab's view is shown (and builds its drawing surfaces) when it is
    // selected, so the others load behind it and are shown when the person selects them.
    for (qsizetype i = 0; i < addresses.size(); ++i)
        loadUrlOrSearchKeywordInNewTabAsSelected(addresses[i], i == addresses.size() - 1);
    if (m_window) {
        m_window->setWindowState((m_window->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
        m_window->raise();
        m_window->activateWindow();
    }
}

void VLAppDelegate::userDidChange()
{
    // A share asked of the user before belongs to them, not to whoever comes now.
    if (m_shareQuestionReports)
        *m_shareQuestionReports = false;
    delete m_shareQuestion;
    // So do the links that wait.
    announceWaitingLinks(0);
    CloudAppDelegate::sharedInstance()->accountChange();
    VLAccountManager *account = VLAccountManager::sharedInstance();
    if (account->isDefaultUser())
        return;
    account->updateProfile();
    m_synDelegate->startToSyn();
    if (m_browser)
        m_browser->tabSession()->publishAllTabs();
}

void VLAppDelegate::showTipView(const VLNotification &notification)
{
    if (!m_window)
        return;
    delete m_hud;
    auto *hud = new VLProgressHUD(m_window.get());
    auto *image = new QLabel;
    image->setPixmap(QPixmap(notification.userInfo.value(QStringLiteral("image")).toString()));
    hud->setCustomView(image);
    hud->setLabelText(notification.userInfo.value(QStringLiteral("tips")).toString());
    hud->hudWasHidden = [this](VLProgressHUD *hidden) { hudWasHidden(hidden); };
    m_hud = hud;
    hud->show(true);
    hud->hideAfterDelay(true, 1.0);
}

void VLAppDelegate::hudWasHidden(VLProgressHUD *hud)
{
    if (hud != m_hud)
        return;
    m_hud = nullptr;
    hud->deleteLater();
}

VLAlertView *VLAppDelegate::getExprotConfirmAlertView()
{
    return new VLAlertView(m_window.get(), VLLocalizedString(QStringLiteral("guest_data_exports")),
        VLLocalizedString(QStringLiteral("guest_data_exports_prompt")),
        VLLocalizedString(QStringLiteral("cancel")), { VLLocalizedString(QStringLiteral("ok")) });
}

VLAlertView *VLAppDelegate::getExprotResultAlertView()
{
    return new VLAlertView(m_window.get(), VLLocalizedString(QStringLiteral("guest_data_exports")),
        VLLocalizedString(QStringLiteral("guest_data_import_successful")),
        VLLocalizedString(QStringLiteral("ok")));
}

void VLAppDelegate::setEventDelegate(EventDelegate *delegate)
{
    if (m_window && delegate)
        m_window->addEventDelegate(delegate);
}

void VLAppDelegate::installUncaughtExceptionHandler()
{
    InstallUncaughtExceptionHandler();
}

QString VLAppDelegate::applePushDeviceToken() const
{
    return VLUserDefaults::standardUserDefaults().stringForKey(kPushTokenKey);
}

void VLAppDelegate::saveApplePushDeviceToken(const QString &token)
{
    // A blank token never replaces one that works.
    if (token.trimmed().isEmpty() || token == applePushDeviceToken())
        return;
    VLUserDefaults::standardUserDefaults().setObjectForKey(token, kPushTokenKey);
    VLAccountManager::sharedInstance()->setApplePushDeviceToken(token);
}

void VLAppDelegate::getPushMessage()
{
    CloudAppDelegate *cloudApp = CloudAppDelegate::sharedInstance();
    QPointer<VLAppDelegate> self(this);
    cloudApp->setSendFilePathChangeNotifyBlock(
        [self](const QString &path, const QString &type, const QString &deviceId, const QString &screenName) {
            if (self)
                self->handlePushMessageWithPathTypeFromWithScreenNameCloudApp(
                    path, type, deviceId, screenName, CloudAppDelegate::sharedInstance());
            return 0;
        });
    cloudApp->setUserSendNotifyBlock([self](const QString &, const QString &nickName, const QString &type,
                                         const QString &message, const QString &link) {
        if (self)
            self->handleUserSend(nickName, type, message, link);
    });
}

void VLAppDelegate::handlePushMessageWithPathTypeFromWithScreenNameCloudApp(const QString &path,
    const QString &type, const QString &from, const QString &screenName, CloudAppDelegate *cloudApp)
{
    if (!cloudApp)
        return;
    QPointer<VLAppDelegate> self(this);
    if (type == QLatin1String("link")) {
        cloudApp->getURLFromNameFromDeviceIDWithReturnBlock(
            path, from, [self](const CloudResult &result, const QString &url) {
                if (!self || !result.ok())
                    return;
                VLSoundUtils::playPushSound();
                VLCustomStatusBarManager::sharedInstance()->showMessage(
                    VLLocalizedString(QStringLiteral("cloud_push_received_link")));
                self->openAddressInNewTab(url);
                VLNotificationCenter::defaultCenter().post(kOpenCloudPushLinkNotification);
            });
        return;
    }
    const bool text = type == QLatin1String("text");
    if (!text && type != QLatin1String("image"))
        return;
    const QString message
        = text ? QStringLiteral("cloud_push_received_text") : QStringLiteral("cloud_push_received_image");
    auto done = [self, message](const CloudResult &result) {
        if (result.ok() && self) {
            VLSoundUtils::playPushSound();
            VLCustomStatusBarManager::sharedInstance()->showMessage(VLLocalizedString(message));
            VLNotificationCenter::defaultCenter().post(kFileSyncUpdateNotification);
        }
        VLFlashLightController::setcomeFromDownloadManager(false);
    };
    // The cloud layer picks the folder and the name.
    if (text)
        cloudApp->getTextFromNameWithScreenNameFromDeviceIDWithReturnBlock(path, screenName, from, done);
    else
        cloudApp->getImageForNameWithScreenNameFromDeviceIDWithReturnBlock(path, screenName, from, done);
}

void VLAppDelegate::handleUserSend(
    const QString &nickName, const QString &type, const QString &message, const QString &link)
{
    auto shareAnswered = [] {
        if (CloudAppDelegate *cloudApp = CloudAppDelegate::sharedInstance())
            cloudApp->userSendAnswered();
    };
    QWidget *tab
        = m_browser && m_browser->selectedController() ? m_browser->selectedController()->view() : nullptr;
    if (m_terminated || !tab) {
        shareAnswered();
        return;
    }
    QString typeLabel;
    if (type == QLatin1String("link"))
        typeLabel = VLLocalizedString(QStringLiteral("cloud_push_type_link"));
    else if (type == QLatin1String("image"))
        typeLabel = VLLocalizedString(QStringLiteral("cloud_push_type_image"));
    else if (type == QLatin1String("text"))
        typeLabel = VLLocalizedString(QStringLiteral("cloud_push_type_text"));
    const QString quotedName
        = nickName.trimmed().isEmpty() ? QString() : VLStringWithFormat(QStringLiteral("'%@'"), { nickName });
    const QString title
        = VLStringWithFormat(VLLocalizedString(QStringLiteral("cloud_push_received_message_from_friends")),
            { quotedName, typeLabel });
    // Names and messages come from other people: shown as written, never as markup.
    auto *question = new QMessageBox(
        QMessageBox::Question, title, shortenedShareMessage(message), QMessageBox::NoButton);
    question->setObjectName(QStringLiteral("VLShareQuestion"));
    question->setTextFormat(Qt::PlainText);
    question->setAttribute(Qt::WA_DeleteOnClose);
    QPushButton *ignore
        = question->addButton(VLLocalizedString(QStringLiteral("ignore")), QMessageBox::RejectRole);
    ignore->setObjectName(QStringLiteral("VLShareIgnore"));
    QPushButton *view
        = question->addButton(VLLocalizedString(QStringLiteral("view")), QMessageBox::AcceptRole);
    view->setObjectName(QStringLiteral("VLShareView"));
    // Return answers "ignore": "view" opens only what the user chose to open.
    question->setDefaultButton(ignore);
    question->setEscapeButton(ignore);
    question->setProperty(kShareHostProperty, SendFileCloudAppMessageHandler::hostOfAddress(link));
    QPointer<VLAppDelegate> self(this);
    // The question keeps the link it names: an answer never opens another person's link.
    connect(question, &QMessageBox::buttonClicked, this, [self, view, link](QAbstractButton *button) {
        if (!self || button != view)
            return;
        const QString address = SendFileCloudAppMessageHandler::openableAddress(link, false);
        if (address.isNull()) {
            qCWarning(lcAppDelegate) << "a shared link was not opened: only web addresses open";
            return;
        }
        self->openAddressInNewTab(address);
    });
    // However the question ends (answered, its tab closed), the next share may come.
    m_shareQuestionReports = std::make_shared<bool>(true);
    connect(question, &QObject::destroyed, this, [self, reports = m_shareQuestionReports, shareAnswered] {
        if (self && !self->m_terminated && *reports)
            shareAnswered();
    });
    m_shareQuestion = question;
    updateShareQuestion();
    VLTabSheet::present(question, tab);
}

void VLAppDelegate::announceWaitingLinks(int links)
{
    if (links == m_waitingLinks)
        return;
    m_waitingLinks = links;
    VLCustomStatusBarManager *strip = VLCustomStatusBarManager::sharedInstance();
    if (!strip)
        return;
    if (links <= 0) {
        strip->removeMessagesOfKind(kWaitingLinksMessage);
        return;
    }
    strip->showMessageWithAction(kWaitingLinksMessage,
        VLStringWithFormat(
            VLLocalizedString(QStringLiteral("cloud_push_links_waiting")), { QString::number(links) }),
        [] {
            if (CloudAppDelegate *cloudApp = CloudAppDelegate::sharedInstance())
                cloudApp->deliverWaitingLinks();
        });
}

// A share dropped beyond the waiting ones does not vanish unseen: the strip says how many were
// not shown, once (a count told again while it waits takes the same place).
void VLAppDelegate::announceDroppedShares(int dropped)
{
    // The count starts again with each sign-in's handler.
    const bool more = dropped > m_droppedShares;
    m_droppedShares = dropped;
    if (!more)
        return;
    if (VLCustomStatusBarManager *strip = VLCustomStatusBarManager::sharedInstance())
        strip->showMessageWithAction(kDroppedSharesMessage,
            VLStringWithFormat(
                VLLocalizedString(QStringLiteral("cloud_push_shares_dropped")), { QString::number(dropped) }),
            [] {});
}

void VLAppDelegate::updateShareQuestion()
{
    if (!m_shareQuestion)
        return;
    CloudAppDelegate *cloudApp = CloudAppDelegate::sharedInstance();
    const int waiting = cloudApp ? cloudApp->waitingUserSendCount() : 0;
    // Which host "view" opens, and how many shares wait after this one.
    QStringList lines { VLStringWithFormat(VLLocalizedString(QStringLiteral("cloud_push_share_opens")),
        { m_shareQuestion->property(kShareHostProperty).toString() }) };
    if (waiting > 0)
        lines << VLStringWithFormat(
            VLLocalizedString(QStringLiteral("cloud_push_shares_waiting")), { QString::number(waiting) });
    m_shareQuestion->setInformativeText(lines.join(QLatin1Char('\n')));
    for (QLabel *label : m_shareQuestion->findChildren<QLabel *>())
        label->setTextFormat(Qt::PlainText);
    if (auto *sheet = VLTabSheet::sheetOf(m_shareQuestion))
        sheet->relayout();
}
