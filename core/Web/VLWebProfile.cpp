#include "core/Web/VLWebProfile.h"

#include "core/Web/VLWebCookieBridge.h"

#include "platform/VLAppHome.h"
#include "platform/VLDispatch.h"
#include "platform/VLUserDefaults.h"

#include <QCoreApplication>
#include <QNetworkCookie>
#include <QPointer>
#include <QWebEngineCookieStore>
#include <QWebEngineProfile>
#include <QWebEngineSettings>

namespace {

const QString kProfileName = QStringLiteral("Browser");
const QString kUserAgentKey = QStringLiteral("UserAgent");

QPointer<QWebEngineProfile> g_profile;
bool g_releaseAtExit = false;

} // namespace

QWebEngineProfile *VLWebProfile::sharedProfile()
{
    Q_ASSERT(VLDispatch::isMainThread());
    if (g_profile)
        return g_profile;
    auto *profile = new QWebEngineProfile(kProfileName);
    profile->setPersistentStoragePath(VLAppHome::libraryPath() + QStringLiteral("/WebEngine"));
    profile->setCachePath(VLAppHome::cachesPath() + QStringLiteral("/WebEngine"));
    profile->setHttpCacheType(QWebEngineProfile::DiskHttpCache);
    const QString userAgent = VLUserDefaults::standardUserDefaults().stringForKey(kUserAgentKey);
    if (!userAgent.isEmpty())
        profile->setHttpUserAgent(userAgent);
    profile->settings()->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
    // Pages from the disk (a downloaded page among them) read no other file.
    profile->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    g_profile = profile;
    VLWebCookieBridge::mirror(profile);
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
    delete g_profile.data();
}
