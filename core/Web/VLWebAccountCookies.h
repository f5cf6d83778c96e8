#pragma once

#include "core/Account/VLAccountManager.h"

#include <QList>
#include <QNetworkCookie>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>

class QWebEngineProfile;

// The account manager's cookies in the browser's web profile, so the account service's pages see
// the session. The profile's store cannot list its cookies; what it holds is read from the
// network cookie jar that mirrors it (VLNetworkCookieJar), plus the cookies set here that the
// store has not reported back yet (the store works asynchronously), and, by name, whatever the
// store holds for the account service's cookie domains (the settings "accountCookieDomainCn/Com").
//
// Cookie changes start the profile's network side (VLWebProfile::startNetworkSide) so that they
// reach its store, and the disk, even when no page opens in that run. The session cookie is
// HttpOnly (no page of the service reads it by script) and Secure when every account site of its
// region (the settings "passportSiteHost" and "passwordSiteHost" + "Cn/Com") is https.
//
// Domains compare without a leading dot: the engine keeps a domain cookie as ".host" while the
// settings name "host". Main thread only.
class VLWebAccountCookies : public VLAccountCookies {
public:
    explicit VLWebAccountCookies(QWebEngineProfile *profile);

    void setCookie(const QString &name, const QString &value, const QString &domain) override;
    void deleteCookiesNamed(const QString &name) override;

    static bool sameDomain(const QString &a, const QString &b);
    static QString bareDomain(const QString &domain);
    // Whether the account sites of the region whose cookie domain is domain are all https.
    static bool sitesAreSecure(const QString &domain);

private:
    static QUrl originOf(const QNetworkCookie &cookie);

    QPointer<QWebEngineProfile> m_profile;
    QList<QNetworkCookie> m_pending; // set here, perhaps not yet mirrored
};
