#include "core/Web/VLWebCookieBridge.h"

#include "core/Security/VLNetworkCookieJar.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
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
    QObject receiver;
    QObject::connect(
        store, &QWebEngineCookieStore::cookieAdded, &receiver, [&](const QNetworkCookie &cookie) {
            if (isMark(cookie) && cookie.value() == mark.value())
                applied = true;
        });
    // The events are processed here rather than by a nested QEventLoop: once the application has
    // been asked to quit a second time (as it is when its quit closes the last window), every
    // nested loop's exec() returns at once, and the quit is exactly where this wait matters. The
    // timer only wakes the wait at its deadline.
    const QDeadlineTimer deadline(timeoutMs);
    QTimer wake;
    wake.setSingleShot(true);
    wake.setTimerType(Qt::PreciseTimer);
    store->setCookie(mark, origin);
    while (!applied && !deadline.hasExpired()) {
        if (!wake.isActive())
            wake.start(int(qMax<qint64>(1, deadline.remainingTime())));
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::WaitForMoreEvents);
    }
    store->deleteCookie(mark, origin);
    return applied;
}
