#include "core/Web/VLWebCookieBridge.h"

#include "core/Security/VLNetworkCookieJar.h"

#include <QWebEngineCookieStore>
#include <QWebEngineProfile>

void VLWebCookieBridge::mirror(QWebEngineProfile *profile)
{
    // The browser's own loads go out as the pages' own.
    VLNetworkCookieJar::setUserAgent(profile->httpUserAgent());
    QWebEngineCookieStore *store = profile->cookieStore();
    // The user's "accept cookies" switch, asked at every access so that turning it acts on the
    // next request: while it is off a page neither keeps nor sends a cookie, by header or script.
    store->setCookieFilter(
        [](const QWebEngineCookieStore::FilterRequest &) { return VLNetworkCookieJar::acceptsCookies(); });
    QObject::connect(store, &QWebEngineCookieStore::cookieAdded, store,
        [](const QNetworkCookie &cookie) { VLNetworkCookieJar::sharedCookieJar()->addCookie(cookie); });
    QObject::connect(store, &QWebEngineCookieStore::cookieRemoved, store,
        [](const QNetworkCookie &cookie) { VLNetworkCookieJar::sharedCookieJar()->removeCookie(cookie); });
    // The stored cookies arrive through cookieAdded.
    store->loadAllCookies();
}
