#pragma once

#include "core/Account/VLAccountManager.h"

#include <QList>
#include <QNetworkCookie>
#include <QPointer>
#include <QString>
#include <QUrl>

class QWebEngineProfile;

// The account manager's cookies in the browser's web profile, so the account service's pages see
// the session. The profile's store cannot list its cookies; what it holds is read from the
// network cookie jar that mirrors it (VLNetworkCookieJar), plus the cookies set here that the
// store has not reported back yet (the store works asynchronously), and, by name, whatever the
// store holds for the account service's cookie domains (the settings "accountCookieDomainCn/Com").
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

private:
    static QUrl originOf(const QNetworkCookie &cookie);

    QPointer<QWebEngineProfile> m_profile;
    QList<QNetworkCookie> m_pending; // set here, perhaps not yet mirrored
};
