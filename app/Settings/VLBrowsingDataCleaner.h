#pragma once

#include <QList>
#include <QNetworkCookie>
#include <QStringList>

class QWebEngineProfile;

// Takes the browsing traces the settings screen offers to clear. GUI thread.
class VLBrowsingDataCleaner {
public:
    VLBrowsingDataCleaner() = delete;

    // Deletes every row of the current user's history table, then posts
    // "vl:refresh_qd_history_page" (also after a failure: the home page shows what is left).
    // False when the rows could not be deleted.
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
