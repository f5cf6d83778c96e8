#include "core/Web/VLWebAccountCookies.h"

#include "core/Security/VLNetworkCookieJar.h"
#include "core/Web/VLWebProfile.h"
#include "platform/VLServiceSettings.h"

#include <QDateTime>
#include <QWebEngineCookieStore>
#include <QWebEngineProfile>

namespace {

constexpr qint64 kCookieLifetimeSeconds = 30 * 24 * 60 * 60;

// The settings suffixes of the service's regions, each with its cookie domain and its sites.
const char *const kRegions[] = { "Cn", "Com" };

} // namespace

VLWebAccountCookies::VLWebAccountCookies(QWebEngineProfile *profile)
    : m_profile(profile)
{ }

QString VLWebAccountCookies::bareDomain(const QString &domain)
{
    return domain.startsWith(QLatin1Char('.')) ? domain.mid(1) : domain;
}

bool VLWebAccountCookies::sameDomain(const QString &a, const QString &b)
{
    return bareDomain(a).compare(bareDomain(b), Qt::CaseInsensitive) == 0;
}

QUrl VLWebAccountCookies::originOf(const QNetworkCookie &cookie)
{
    // The engine takes a cookie only from an origin its domain matches.
    QUrl origin;
    origin.setScheme(cookie.isSecure() ? QStringLiteral("https") : QStringLiteral("http"));
    origin.setHost(bareDomain(cookie.domain()));
    origin.setPath(QStringLiteral("/"));
    return origin;
}

bool VLWebAccountCookies::sitesAreSecure(const QString &domain)
{
    for (const char *region : kRegions) {
        const QString suffix = QLatin1String(region);
        if (!sameDomain(
                VLServiceSettings::stringValue(QStringLiteral("accountCookieDomain") + suffix), domain))
            continue;
        QStringList sites;
        for (const QString &key :
            { QStringLiteral("passportSiteHost"), QStringLiteral("passwordSiteHost") }) {
            const QString site = VLServiceSettings::stringValue(key + suffix).trimmed();
            if (!site.isEmpty())
                sites << site;
        }
        if (sites.isEmpty())
            return false;
        for (const QString &site : std::as_const(sites)) {
            if (QUrl(site).scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0)
                return false;
        }
        return true;
    }
    return false;
}

void VLWebAccountCookies::setCookie(const QString &name, const QString &value, const QString &domain)
{
    if (!m_profile || bareDomain(domain).isEmpty())
        return;
    QNetworkCookie cookie(name.toUtf8(), value.toUtf8());
    cookie.setDomain(bareDomain(domain));
    cookie.setPath(QStringLiteral("/"));
    cookie.setExpirationDate(QDateTime::currentDateTimeUtc().addSecs(kCookieLifetimeSeconds));
    // No page of the service reads the session by script; over https it never travels in clear.
    cookie.setHttpOnly(true);
    cookie.setSecure(sitesAreSecure(domain));
    m_profile->cookieStore()->setCookie(cookie, originOf(cookie));
    VLWebProfile::startNetworkSide(m_profile);
    m_pending.removeIf([&](const QNetworkCookie &c) { return c.hasSameIdentifier(cookie); });
    m_pending.append(cookie);
}

void VLWebAccountCookies::deleteCookiesNamed(const QString &name)
{
    const QByteArray wanted = name.toUtf8();
    QList<QNetworkCookie> doomed;
    const auto collect = [&](const QNetworkCookie &cookie) {
        if (cookie.name() != wanted)
            return;
        for (const QNetworkCookie &known : std::as_const(doomed)) {
            if (sameDomain(known.domain(), cookie.domain()) && known.path() == cookie.path())
                return;
        }
        doomed.append(cookie);
    };
    for (const QNetworkCookie &cookie : VLNetworkCookieJar::sharedCookieJar()->cookies())
        collect(cookie);
    for (const QNetworkCookie &cookie : std::as_const(m_pending))
        collect(cookie);
    m_pending.removeIf([&](const QNetworkCookie &c) { return c.name() == wanted; });
    if (!m_profile)
        return;
    // Without it a session kept from an earlier run would stay on disk until a page opens.
    VLWebProfile::startNetworkSide(m_profile);
    for (const QNetworkCookie &cookie : std::as_const(doomed))
        m_profile->cookieStore()->deleteCookie(cookie, originOf(cookie));
    // The store reports the cookies it kept from an earlier run only once its network side runs:
    // the service's own domains are swept by name as well.
    // The store deletes by address, and a cookie kept as Secure only from an https one: both go.
    for (const char *region : kRegions) {
        const QString domain = bareDomain(
            VLServiceSettings::stringValue(QStringLiteral("accountCookieDomain") + QLatin1String(region)));
        if (domain.isEmpty())
            continue;
        QNetworkCookie cookie(wanted);
        cookie.setDomain(domain);
        for (const bool secure : { false, true }) {
            cookie.setSecure(secure);
            m_profile->cookieStore()->deleteCookie(cookie, originOf(cookie));
        }
    }
}
