#include "core/Security/VLNetworkCookieJar.h"

#include "core/Settings/VLPreferences.h"
#include "platform/VLUserDefaults.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QPointer>

VLNetworkCookieJar *VLNetworkCookieJar::sharedCookieJar()
{
    static QPointer<VLNetworkCookieJar> jar;
    if (!jar)
        jar = new VLNetworkCookieJar(QCoreApplication::instance());
    return jar;
}

void VLNetworkCookieJar::attachTo(QNetworkAccessManager *manager)
{
    VLNetworkCookieJar *jar = sharedCookieJar();
    QObject *owner = jar->parent();
    manager->setCookieJar(jar);
    // The manager took the jar as its child; the application keeps it, so every manager shares it.
    jar->setParent(owner);
}

namespace {
QString &setAgent()
{
    static QString agent;
    return agent;
}
} // namespace

void VLNetworkCookieJar::setUserAgent(const QString &userAgent)
{
    setAgent() = userAgent;
}

QString VLNetworkCookieJar::userAgent()
{
    if (!setAgent().isEmpty())
        return setAgent();
    const QString stored = VLUserDefaults::standardUserDefaults().stringForKey(QStringLiteral("UserAgent"));
    return stored.isEmpty() ? QStringLiteral("Mozilla/5.0") : stored;
}

void VLNetworkCookieJar::addCookie(const QNetworkCookie &cookie)
{
    if (!insertCookie(cookie))
        updateCookie(cookie);
}

void VLNetworkCookieJar::removeCookie(const QNetworkCookie &cookie)
{
    deleteCookie(cookie);
}

bool VLNetworkCookieJar::acceptsCookies()
{
    VLPreferences *preferences = VLPreferences::sharedInstance();
    if (!preferences)
        return true;
    const QVariant accept = preferences->preferenceForkey(VLPrefKeyAcceptCookies);
    return accept.isNull() || accept.toBool();
}

QList<QNetworkCookie> VLNetworkCookieJar::cookiesForUrl(const QUrl &url) const
{
    // The cookies kept from before the switch was turned off stay, but are not sent.
    if (!acceptsCookies())
        return {};
    return QNetworkCookieJar::cookiesForUrl(url);
}

bool VLNetworkCookieJar::setCookiesFromUrl(const QList<QNetworkCookie> &cookieList, const QUrl &url)
{
    if (!acceptsCookies())
        return false;
    return QNetworkCookieJar::setCookiesFromUrl(cookieList, url);
}
