#include "core/Web/VLWebProfile.h"

#include "core/Web/VLWebCookieBridge.h"
#include "core/Web/VLWebPage.h"

#include "platform/VLAppHome.h"
#include "platform/VLDispatch.h"
#include "platform/VLNotificationCenter.h"
#include "platform/VLUserDefaults.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLoggingCategory>
#include <QNetworkCookie>
#include <QPointer>
#include <QStringList>
#include <QUrl>
#include <QWebEngineCookieStore>
#include <QWebEngineDownloadRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include <utility>

namespace {

const QString kProfileName = QStringLiteral("Browser");
const QString kUserAgentKey = QStringLiteral("UserAgent");

QPointer<QWebEngineProfile> g_profile;
bool g_releaseAtExit = false;
bool g_networkSideStarted = false; // for g_profile
QPointer<QWebEnginePage> g_starterPage; // of startNetworkSide(), until it is gone
bool g_cookiesChanged = false; // asked of g_profile's store (startNetworkSide)
// The engine's own shutdown, timed from its start (the last of the program's exit routines
// before it) to its end (the first after it).
QElapsedTimer g_engineShutdown;

Q_LOGGING_CATEGORY(lcProfile, "vl.core.web.profile")

QStringList profileFolders()
{
    return { VLAppHome::libraryPath() + QStringLiteral("/WebEngine"),
        VLAppHome::cachesPath() + QStringLiteral("/WebEngine") };
}

// Folders 0700 and files 0600 below root, root included.
void makeOwnerOnly(const QString &root)
{
    const QFileDevice::Permissions folder
        = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
    const QFileDevice::Permissions file = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    if (!QFileInfo(root).isDir())
        return;
    QFile::setPermissions(root, folder);
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
        QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        if (info.isSymLink())
            continue;
        QFile::setPermissions(path, info.isDir() ? folder : file);
    }
}

QStringList g_profileFolders; // of g_profile, for the release

QHash<VLWebPage *, VLWebProfile::DownloadHandler> g_downloadHandlers;

// The application object's end, just before the engine's own shutdown.
void releaseBeforeTheEngineShutsDown()
{
    VLWebProfile::releaseSharedProfile();
    qCInfo(lcProfile) << "the web engine shuts down (it closes and syncs its storage; not cut short)";
    g_engineShutdown.start();
}

// Just after it.
void engineShutDown()
{
    if (g_engineShutdown.isValid())
        qCInfo(lcProfile) << "the web engine shut down in" << g_engineShutdown.elapsed() << "ms";
}

bool isEngineOnlyAddress(const QUrl &url)
{
    return url.scheme() == QLatin1String("blob") || url.scheme() == QLatin1String("data");
}

// The page whose navigation led to the download, and that navigation; null when none did.
VLWebPage *askerOf(const QUrl &url, VLWebNavigation *led)
{
    VLWebPage *asker = nullptr;
    bool askerClicked = false;
    for (auto it = g_downloadHandlers.cbegin(); it != g_downloadHandlers.cend(); ++it) {
        const std::optional<VLWebNavigation> navigation = it.key()->navigationTo(url);
        if (!navigation)
            continue;
        const bool clicked
            = navigation->byBrowser || (navigation->activation && it.key()->mayUseActivation(*navigation));
        if (!asker || (clicked && !askerClicked)
            || (clicked == askerClicked && navigation->order > led->order)) {
            asker = it.key();
            askerClicked = clicked;
            *led = *navigation;
        }
    }
    if (asker)
        asker->takeNavigationTo(url);
    return asker;
}

// A blob: or data: address names no navigation: the page the person clicked last takes it while
// the click counts; else a blob: address goes to a page of its origin (the tab on screen first),
// to be refused there.
VLWebPage *takerOf(const QUrl &url, VLWebNavigation *made)
{
    VLWebPage *taker = nullptr;
    quint64 latest = 0;
    for (auto it = g_downloadHandlers.cbegin(); it != g_downloadHandlers.cend(); ++it) {
        const quint64 fresh = it.key()->freshActivation();
        if (fresh > latest) {
            latest = fresh;
            taker = it.key();
        }
    }
    const QString origin = VLWebPage::originOf(url);
    if (!taker && !origin.isEmpty()) {
        for (auto it = g_downloadHandlers.cbegin(); it != g_downloadHandlers.cend(); ++it) {
            if (VLWebPage::originOf(it.key()->url()) != origin)
                continue;
            const QWebEngineView *view = QWebEngineView::forPage(it.key());
            if (!taker || (view && view->isVisible()))
                taker = it.key();
        }
    }
    if (!taker)
        return nullptr;
    made->url = url;
    made->method = QByteArrayLiteral("GET");
    // Any document of the tab may have made a data: address.
    made->initiator = origin;
    made->pageUrl = taker->url();
    made->activation = latest;
    return taker;
}

// The profile's one receiver of downloadRequested.
void takeDownload(QWebEngineDownloadRequest *download)
{
    const QUrl url = download->url();
    VLWebNavigation led;
    VLWebPage *asker = askerOf(url, &led);
    if (!asker && isEngineOnlyAddress(url))
        asker = takerOf(url, &led);
    if (!asker) {
        download->cancel();
        return;
    }
    // A copy: the handler may close its view, and with it the entry.
    const VLWebProfile::DownloadHandler handler = g_downloadHandlers.value(asker);
    handler(download, led);
}

} // namespace

QString VLWebProfile::setUpFolder()
{
    return profileFolders().value(0) + QStringLiteral("/.setup");
}

QWebEngineProfile *VLWebProfile::sharedProfile()
{
    Q_ASSERT(VLDispatch::isMainThread());
    if (g_profile)
        return g_profile;
    g_profileFolders = profileFolders();
    for (const QString &folder : std::as_const(g_profileFolders))
        makeOwnerOnly(folder);
    // Registered before the engine registers its shutdown with the first profile: it runs after it.
    static const bool engineShutdownTimed = [] {
        qAddPostRoutine(&engineShutDown);
        return true;
    }();
    Q_UNUSED(engineShutdownTimed)
    // The engine sets a named profile up below the application's data location before it can be
    // told where the profile's files go, and leaves a preferences file there: the process keeps
    // that location in setUpFolder() (VLAppHome::keepApplicationLocationsIn, before any thread),
    // never in the desktop's data folder.
    auto *profile = new QWebEngineProfile(kProfileName);
    profile->setPersistentStoragePath(g_profileFolders.value(0));
    profile->setCachePath(g_profileFolders.value(1));
    profile->setHttpCacheType(QWebEngineProfile::DiskHttpCache);
    const QString userAgent = VLUserDefaults::standardUserDefaults().stringForKey(kUserAgentKey);
    if (!userAgent.isEmpty())
        profile->setHttpUserAgent(userAgent);
    profile->settings()->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
    // Pages from the disk (a downloaded page among them) read no other file.
    profile->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    g_profile = profile;
    g_networkSideStarted = false;
    // First of its receivers, and the only one.
    QObject::connect(profile, &QWebEngineProfile::downloadRequested, profile, &takeDownload);
    VLWebCookieBridge::mirror(profile);
    // Goes with the profile (an owner that is a QObject).
    VLNotificationCenter::defaultCenter().addObserver(profile, VLWebHistoryClearedNotification,
        [profile](const VLNotification &) { profile->clearAllVisitedLinks(); });
    // The engine registers its own shutdown when the first profile starts it; routines run last
    // registered first, so this one releases the profile while the engine still runs.
    if (!g_releaseAtExit) {
        qAddPostRoutine(&releaseBeforeTheEngineShutsDown);
        g_releaseAtExit = true;
    }
    return profile;
}

void VLWebProfile::releaseSharedProfile()
{
    if (g_profile && g_cookiesChanged) {
        // The changes asked of the store (the account's session at sign-in and sign-out) are
        // applied once its network side runs and has read the cookie file; a profile released
        // before drops them, and the person who signed in finds nobody signed in next time. With
        // the starter page still there, so that the network side starts.
        QElapsedTimer waited;
        waited.start();
        if (VLWebCookieBridge::waitUntilChangesApplied(g_profile, kReleaseWaitMs))
            qCInfo(lcProfile) << "the cookie store applied this run's changes after" << waited.elapsed()
                              << "ms";
        else
            qCWarning(lcProfile).nospace() << "the cookie store did not apply this run's changes: waited "
                                           << waited.elapsed() << " ms of its bound of " << kReleaseWaitMs
                                           << " ms; the account's session may not be kept as it was left";
    }
    g_cookiesChanged = false;
    delete g_starterPage.data();
    const bool hadProfile = g_profile;
    delete g_profile.data();
    // What the engine wrote this run; it may still write after (a cookie commit), with the
    // folders already closed to others.
    if (hadProfile) {
        for (const QString &folder : std::as_const(g_profileFolders))
            makeOwnerOnly(folder);
    }
}

void VLWebProfile::setDownloadHandler(VLWebPage *page, DownloadHandler handler)
{
    Q_ASSERT(VLDispatch::isMainThread());
    if (!page)
        return;
    if (!handler) {
        g_downloadHandlers.remove(page);
        return;
    }
    if (!g_downloadHandlers.contains(page))
        QObject::connect(page, &QObject::destroyed, [page] { g_downloadHandlers.remove(page); });
    g_downloadHandlers.insert(page, std::move(handler));
}

void VLWebProfile::startNetworkSide(QWebEngineProfile *profile)
{
    Q_ASSERT(VLDispatch::isMainThread());
    if (!profile || profile != g_profile)
        return;
    g_cookiesChanged = true;
    if (g_networkSideStarted)
        return;
    g_networkSideStarted = true;
    // Any page starts it; an empty one costs least. Not the profile's child: the profile must
    // outlive its pages.
    auto *page = new QWebEnginePage(profile);
    g_starterPage = page;
    QObject::connect(page, &QWebEnginePage::loadFinished, page, [page] { page->deleteLater(); });
    page->load(QUrl(QStringLiteral("about:blank")));
}
