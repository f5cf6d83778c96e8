#pragma once

#include <QList>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QString>
#include <QUrl>

class QNetworkAccessManager;

// The cookies of the browser's own loads outside the web engine (marked loads, downloads): one
// jar for the process that mirrors the web profile's cookie store, fed by the web side as cookies
// come and go, so a download sends what the page that offered it would send.
// While the user's "privacy_settings.acceptCookies" is off the jar keeps none a load brings and
// sends none it holds; the setting is read at each use, so a change acts on the next request.
// Main thread.
class VLNetworkCookieJar : public QNetworkCookieJar {
    Q_OBJECT
public:
    static VLNetworkCookieJar *sharedCookieJar();
    // Gives the manager the shared jar without handing it over (it stays shared).
    static void attachTo(QNetworkAccessManager *manager);
    // The user agent the browser's pages send: what the web side set, else the user default
    // "UserAgent", else a generic one.
    static QString userAgent();
    static void setUserAgent(const QString &userAgent);

    // Whether the user lets sites keep cookies ("privacy_settings.acceptCookies"; true while the
    // settings are not loaded, the default). Any thread: the web profile's filter asks it too, and
    // goes on asking until the profile goes at the quit, after the settings: once they are gone
    // (VLSingleton::isTerminated()) the answer read last holds.
    static bool acceptsCookies();
    // Reads the switch once more, so that what the quit's later steps hear is the switch as it was
    // when the settings went. Called by the quit just before them.
    static void keepAnswerAfterTheSettings();

    QList<QNetworkCookie> cookiesForUrl(const QUrl &url) const override;
    bool setCookiesFromUrl(const QList<QNetworkCookie> &cookieList, const QUrl &url) override;

    void addCookie(const QNetworkCookie &cookie);
    void removeCookie(const QNetworkCookie &cookie);
    QList<QNetworkCookie> cookies() const { return allCookies(); }

private:
    using QNetworkCookieJar::QNetworkCookieJar;
};
