#include "core/Security/VLNetworkCookieJar.h"

#include "core/Settings/VLPreferences.h"
#include "core/Utils/VLSingleton.h"
#include "platform/VLUserDefaults.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QPointer>

#include <atomic>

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

namespace {
// The last answer read from the settings.
std::atomic<bool> g_lastAnswer { true };
} // namespace

bool VLNetworkCookieJar::acceptsCookies()
{
    // Asked for after the quit's clean-up, the settings would only log that they are gone.
    if (VLSingleton::isTerminated())
        return g_lastAnswer;
    VLPreferences *preferences = VLPreferences::sharedInstance();
    if (!preferences)
        return g_lastAnswer;
    const QVariant accept = preferences->preferenceForkey(VLPrefKeyAcceptCookies);
    const bool answer = accept.isNull() || accept.toBool();
    g_lastAnswer = answer;
    return answer;
}

void VLNetworkCookieJar::keepAnswerAfterTheSettings()
{
    acceptsCookies();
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
