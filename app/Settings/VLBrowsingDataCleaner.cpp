#include "app/Settings/VLBrowsingDataCleaner.h"

#include "core/Databases/VLDatabaseUtils.h"
#include "core/History/VLBrowsingHistory.h"
#include "core/Security/VLNetworkCookieJar.h"
#include "core/Web/VLWebAccountCookies.h"
#include "core/Web/VLWebProfile.h"
#include "platform/VLNotificationCenter.h"
#include "platform/VLServiceSettings.h"

#include <QWebEngineCookieStore>
#include <QWebEngineProfile>

namespace { } // namespace

bool VLBrowsingDataCleaner::clearHistory()
{
    return VLBrowsingHistory::clearHistory(VLDatabaseUtils::currentUserDatabaseQueue());
}

QStringList VLBrowsingDataCleaner::accountCookieDomains()
{
    QStringList domains;
    for (const char *key : { "accountCookieDomainCn", "accountCookieDomainCom" }) {
        const QString domain
            = VLWebAccountCookies::bareDomain(VLServiceSettings::stringValue(QLatin1String(key)).trimmed());
        if (!domain.isEmpty())
            domains << domain;
    }
    return domains;
}

bool VLBrowsingDataCleaner::isAccountCookie(const QNetworkCookie &cookie, const QStringList &accountDomains)
{
    for (const QString &domain : accountDomains) {
        if (VLWebAccountCookies::sameDomain(cookie.domain(), domain))
            return true;
    }
    return false;
}

void VLBrowsingDataCleaner::clearCookies(QWebEngineProfile *profile)
{
    const QStringList accountDomains = accountCookieDomains();
    VLNetworkCookieJar *jar = VLNetworkCookieJar::sharedCookieJar();
    QList<QNetworkCookie> kept;
    for (const QNetworkCookie &cookie : jar->cookies()) {
        if (isAccountCookie(cookie, accountDomains))
            kept << cookie;
        else
            jar->removeCookie(cookie);
    }
    if (!profile)
        return;
    // The engine deletes by name and address, which would also take a service cookie from a
    // site below the service's domain; and it may hold cookies it has not reported yet. So
    // everything goes, and the service's cookies are put back in the same turn: the store runs
    // the two requests in this order.
    QWebEngineCookieStore *store = profile->cookieStore();
    store->deleteAllCookies();
    for (const QNetworkCookie &cookie : std::as_const(kept))
        store->setCookie(cookie); // from the cookie's own domain
}
