#include "core/Web/VLWebCookieBridge.h"

#include "core/Security/VLNetworkCookieJar.h"

#include <QWebEngineCookieStore>
#include <QWebEngineProfile>

void VLWebCookieBridge::mirror(QWebEngineProfile *profile)
{
    // The browser's own loads go out as the pages' own.
    VLNetworkCookieJar::setUserAgent(profile->httpUserAgent());
    QWebEngineCookieStore *store = profile->cookieStore();
    QObject::connect(store, &QWebEngineCookieStore::cookieAdded, store,
        [](const QNetworkCookie &cookie) { VLNetworkCookieJar::sharedCookieJar()->addCookie(cookie); });
    QObject::connect(store, &QWebEngineCookieStore::cookieRemoved, store,
        [](const QNetworkCookie &cookie) { VLNetworkCookieJar::sharedCookieJar()->removeCookie(cookie); });
    // The stored cookies arrive through cookieAdded.
    store->loadAllCookies();
}
