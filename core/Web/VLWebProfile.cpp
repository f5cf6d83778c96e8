#include "core/Web/VLWebProfile.h"

#include "core/Web/VLWebCookieBridge.h"

#include "platform/VLAppHome.h"
#include "platform/VLDispatch.h"
#include "platform/VLNotificationCenter.h"
#include "platform/VLUserDefaults.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QNetworkCookie>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QWebEngineCookieStore>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>

namespace {

const QString kProfileName = QStringLiteral("Browser");
const QString kUserAgentKey = QStringLiteral("UserAgent");

QPointer<QWebEngineProfile> g_profile;
bool g_releaseAtExit = false;
bool g_networkSideStarted = false; // for g_profile
QPointer<QWebEnginePage> g_starterPage; // of startNetworkSide(), until it is gone
bool g_starterLoading = false;
constexpr int kStarterWaitMs = 5000;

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

} // namespace

QWebEngineProfile *VLWebProfile::sharedProfile()
{
    Q_ASSERT(VLDispatch::isMainThread());
    if (g_profile)
        return g_profile;
    g_profileFolders = profileFolders();
    for (const QString &folder : std::as_const(g_profileFolders))
        makeOwnerOnly(folder);
    // The engine sets a named profile up in the desktop's data folder before it can be told
    // where the profile's files go, and leaves a preferences file there: that first set-up takes
    // place inside the browser's own storage folder instead.
    const bool hadDataHome = qEnvironmentVariableIsSet("XDG_DATA_HOME");
    const QByteArray dataHome = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QFile::encodeName(g_profileFolders.value(0) + QStringLiteral("/.setup")));
    auto *profile = new QWebEngineProfile(kProfileName);
    if (hadDataHome)
        qputenv("XDG_DATA_HOME", dataHome);
    else
        qunsetenv("XDG_DATA_HOME");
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
    VLWebCookieBridge::mirror(profile);
    VLNotificationCenter::defaultCenter().addObserver(profile, VLWebHistoryClearedNotification,
        [profile](const VLNotification &) { profile->clearAllVisitedLinks(); });
    QObject::connect(profile, &QObject::destroyed,
        [profile] { VLNotificationCenter::defaultCenter().removeObserver(profile); });
    // The engine registers its own shutdown when the first profile starts it; routines run last
    // registered first, so this one releases the profile while the engine still runs.
    if (!g_releaseAtExit) {
        qAddPostRoutine(&VLWebProfile::releaseSharedProfile);
        g_releaseAtExit = true;
    }
    return profile;
}

void VLWebProfile::releaseSharedProfile()
{
    if (g_starterPage && g_starterLoading) {
        // The store hands its queue over once the network side runs; the page's load ends after.
        QEventLoop loop;
        QObject::connect(g_starterPage.data(), &QWebEnginePage::loadFinished, &loop, &QEventLoop::quit);
        QTimer::singleShot(kStarterWaitMs, &loop, &QEventLoop::quit);
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    delete g_starterPage.data();
    g_starterLoading = false;
    const bool hadProfile = g_profile;
    delete g_profile.data();
    // What the engine wrote this run; it may still write after (a cookie commit), with the
    // folders already closed to others.
    if (hadProfile) {
        for (const QString &folder : std::as_const(g_profileFolders))
            makeOwnerOnly(folder);
    }
}

void VLWebProfile::startNetworkSide(QWebEngineProfile *profile)
{
    Q_ASSERT(VLDispatch::isMainThread());
    if (!profile || profile != g_profile || g_networkSideStarted)
        return;
    g_networkSideStarted = true;
    // Any page starts it; an empty one costs least. Not the profile's child: the profile must
    // outlive its pages.
    auto *page = new QWebEnginePage(profile);
    g_starterPage = page;
    g_starterLoading = true;
    QObject::connect(page, &QWebEnginePage::loadFinished, page, [page] {
        g_starterLoading = false;
        page->deleteLater();
    });
    page->load(QUrl(QStringLiteral("about:blank")));
}
