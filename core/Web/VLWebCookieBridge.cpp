#include "core/Web/VLWebCookieBridge.h"

#include "core/Security/VLNetworkCookieJar.h"

#include <QEventLoop>
#include <QNetworkCookie>
#include <QTimer>
#include <QUrl>
#include <QWebEngineCookieStore>
#include <QWebEngineProfile>

namespace {

const QByteArray kMarkName = QByteArrayLiteral("vl_applied_mark");
// A host of a name no site can have.
const QString kMarkHost = QStringLiteral("applied-mark.invalid");

} // namespace

void VLWebCookieBridge::mirror(QWebEngineProfile *profile)
{
    // The browser's own loads go out as the pages' own.
    VLNetworkCookieJar::setUserAgent(profile->httpUserAgent());
    QWebEngineCookieStore *store = profile->cookieStore();
    // The user's "accept cookies" switch, asked at every access so that turning it acts on the
    // next request: while it is off a page neither keeps nor sends a cookie, by header or script.
    store->setCookieFilter(
        [](const QWebEngineCookieStore::FilterRequest &) { return VLNetworkCookieJar::acceptsCookies(); });
    QObject::connect(store, &QWebEngineCookieStore::cookieAdded, store, [](const QNetworkCookie &cookie) {
        if (!isMark(cookie))
            VLNetworkCookieJar::sharedCookieJar()->addCookie(cookie);
    });
    QObject::connect(store, &QWebEngineCookieStore::cookieRemoved, store, [](const QNetworkCookie &cookie) {
        if (!isMark(cookie))
            VLNetworkCookieJar::sharedCookieJar()->removeCookie(cookie);
    });
    // The stored cookies arrive through cookieAdded.
    store->loadAllCookies();
}

bool VLWebCookieBridge::isMark(const QNetworkCookie &cookie)
{
    return cookie.name() == kMarkName && cookie.domain().endsWith(kMarkHost);
}

bool VLWebCookieBridge::waitUntilChangesApplied(QWebEngineProfile *profile, int timeoutMs)
{
    static quint64 marks = 0;
    QWebEngineCookieStore *store = profile->cookieStore();
    const QUrl origin(QStringLiteral("http://") + kMarkHost + QLatin1Char('/'));
    // A value of its own, so an earlier mark's report does not count; no expiry date: a cookie of
    // the session, which the engine never writes to disk.
    QNetworkCookie mark(kMarkName, QByteArray::number(++marks));
    mark.setPath(QStringLiteral("/"));
    bool applied = false;
    QEventLoop loop;
    QObject::connect(store, &QWebEngineCookieStore::cookieAdded, &loop, [&](const QNetworkCookie &cookie) {
        if (isMark(cookie) && cookie.value() == mark.value()) {
            applied = true;
            loop.quit();
        }
    });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    store->setCookie(mark, origin);
    if (!applied)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    store->deleteCookie(mark, origin);
    return applied;
}
