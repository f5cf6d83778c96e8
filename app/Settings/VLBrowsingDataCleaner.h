#pragma once

#include <QList>
#include <QNetworkCookie>
#include <QStringList>

class QWebEngineProfile;

// Takes the browsing traces the settings screen offers to clear. GUI thread.
class VLBrowsingDataCleaner {
public:
    VLBrowsingDataCleaner() = delete;

    // VLBrowsingHistory::clearHistory on the current user's database.
    static bool clearHistory();

    // Deletes every cookie of the profile, and of the network cookie jar that mirrors it, except
    // the account service's: a cookie whose domain is exactly one of the service's cookie domains
    // (the settings "accountCookieDomainCn/Com") stays, so the user stays signed in on its pages.
    // A domain that only ends with a service domain is another site's.
    static void clearCookies(QWebEngineProfile *profile);

    // The service's cookie domains, without a leading dot; blank settings are left out.
    static QStringList accountCookieDomains();
    static bool isAccountCookie(const QNetworkCookie &cookie, const QStringList &accountDomains);
};
