#pragma once

#include "tests/fakes/VLFakeHttpServer.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <QVariantMap>

#include <memory>
#include <optional>

// The account service over HTTPS on 127.0.0.1, with a certificate made at start that no client
// trusts unless told to (certificatePem(), written where the client's extra-authorities setting
// points). One server stands for every service and region, each under a prefix of its own, so a
// test sees which region a request went to:
//   "<base>/<region>"          sign-in, POST "/v2/login" (JSON)
//   "<base>/<region>/profile"  POST "/register", "/getMobileVcode", "/getCountryName",
//                              "/uploadavatar", "/modify" (forms, UTF-8)
//   "<base>/<region>/query"    POST "/vl3/query" (the encrypted frame)
//   "<base>/avatars/<name>"    GET of an uploaded picture
//   "<base>/_fake/vcode?country=&mobile="  the code last issued to that number (fake only)
// clientSettings() gives the service settings that point a client at all of it.
//
// Pages for a person or a web view go over plain HTTP on a second port (pageBase()): "/" (the
// password site), "/new/recover.html", "/convention.html" and "/whoami", which echoes the request's
// "VORAUTH" cookie and whose account it is. The cookie domains are "cn.localhost" and
// "com.localhost", names the web engine resolves to loopback.
//
// The encrypted frame is read and written with OpenSSL's AES-128-ECB, apart from the client's
// code, so a fault on one side cannot hide behind the same fault on the other.
//
// Thread use as the base class: set-up and inspection from the test's thread, answers on the
// server's. The state is guarded by one mutex.
class VLFakeAccountService : public VLFakeHttpServer {
public:
    struct Account {
        qint64 uid = 0;
        QString passwordHash; // lower-case hex SHA-256
        QString key;
        QString vorAuth;
        QString region;
        // The profile as the query answers it.
        QString nickname;
        QString avatarUrl;
        int grade = 0;
        int onlineTime = 0;
        int point = 0;
        int status = 0;
        int updateTime = 0;
    };

    // The fixed answers a test can put in place of an endpoint's own.
    enum class QueryMode {
        Encrypted, // "ENC:1", the JSON encrypted with zero fill (the service's way)
        Plain, // "ENC:0" and the JSON as it is
        UnknownHeader, // "ENC:2"
        NoHeader, // no "ENC" line
        BlankLineInBody, // "ENC:0" and a JSON text holding CR LF CR LF
    };

    VLFakeAccountService();
    ~VLFakeAccountService() override;

    // Makes the certificate and starts serving, the pages too; false when anything fails.
    bool startTls(quint16 port = 0);
    QByteArray certificatePem() const { return m_certificatePem; }
    // Writes the certificate (PEM) to path, for the client's extra-authorities setting.
    bool writeCertificate(const QString &path) const;
    QString signInBase(const QString &region) const { return baseUrl() + QLatin1Char('/') + region; }
    QString profileBase(const QString &region) const
    {
        return signInBase(region) + QStringLiteral("/profile");
    }
    QString queryBase(const QString &region) const { return signInBase(region) + QStringLiteral("/query"); }
    // "http://127.0.0.1:<port>", or with another host name ("cn.localhost").
    QString pageBase(const QString &host = QStringLiteral("127.0.0.1")) const;
    QString encKey() const { return m_encKey; }
    // The service settings (key -> value) that point a client at this service; caPath is where the
    // certificate was written.
    QVariantMap clientSettings(const QString &caPath) const;
    // The requests the page server saw.
    QList<VLFakeHttpRequest> pageRequests() const;

    // Registers an account and answers its uid (from 1000 up).
    qint64 addAccount(
        const QString &account, const QString &password, const QString &region = QStringLiteral("com"));
    std::optional<Account> account(const QString &name) const;
    // Changes a known account's profile (nickname, figures, avatar address).
    void setProfile(const QString &name, const Account &profile);

    // Every later sign-in answer is this body with status 200 (none: the service's own answer).
    void setLoginAnswer(std::optional<QByteArray> body);
    // Every later answer of a path that ends so ("/register", "/getMobileVcode", a picture's
    // "/avatars/<name>", ...) is this one (none: the service's own).
    void setAnswer(const QByteArray &path, std::optional<VLFakeHttpResponse> response);
    void setQueryMode(QueryMode mode);
    // Every upload of a user gets the same address ("<uid>.jpg") instead of a new one each time.
    void setStableAvatarUrl(bool stable);
    // Picture GETs answer 404 with an HTML page.
    void setAvatarMissing(bool missing);
    // The code the next verification-code requests issue (empty: a random one).
    void setVerificationCode(const QString &code);
    // The code last issued for a number; null when none.
    QString verificationCode(const QString &country, const QString &mobile) const;
    void setCountryName(const QString &name);
    // Called on the server's thread with each issued code (the standalone program prints it).
    void setCodeIssued(
        std::function<void(const QString &country, const QString &mobile, const QString &code)> f);
    // Called on the server's thread with each successful sign-in: the account and the application
    // id the client gave (the standalone program prints them).
    void setSignedIn(std::function<void(const QString &account, const QString &app)> f);

    // The frame's cipher as the service has it: AES-128-ECB, no padding, key = the first 16 bytes.
    static QByteArray encrypt(const QByteArray &plain, const QByteArray &key);
    static QByteArray decrypt(const QByteArray &cipher, const QByteArray &key);

private:
    struct PendingCode {
        QString code;
        QDateTime expires;
        QList<QDateTime> requests;
    };

    VLFakeHttpResponse login(const VLFakeHttpRequest &request);
    VLFakeHttpResponse signUp(const VLFakeHttpRequest &request);
    VLFakeHttpResponse verifyCode(const VLFakeHttpRequest &request);
    VLFakeHttpResponse countryName(const VLFakeHttpRequest &request);
    VLFakeHttpResponse query(const VLFakeHttpRequest &request);
    VLFakeHttpResponse uploadAvatar(const VLFakeHttpRequest &request);
    VLFakeHttpResponse modify(const VLFakeHttpRequest &request);
    VLFakeHttpResponse avatar(const VLFakeHttpRequest &request);
    VLFakeHttpResponse issuedCode(const VLFakeHttpRequest &request);
    VLFakeHttpResponse page(const VLFakeHttpRequest &request);
    // The account a form's "uid" and "hashkey" name, when they match; the caller holds the mutex.
    Account *signedAccount(const QUrlQuery &form);
    std::optional<VLFakeHttpResponse> answerOverride(const QByteArray &path) const;

    mutable std::mutex m_stateMutex; // guards everything below
    QMap<QString, Account> m_accounts;
    std::optional<QByteArray> m_loginAnswer;
    QMap<QByteArray, VLFakeHttpResponse> m_answers;
    QMap<QString, PendingCode> m_codes; // "<country> <mobile>"
    QMap<QString, QByteArray> m_avatars; // file name -> JPEG bytes
    QueryMode m_queryMode = QueryMode::Encrypted;
    bool m_stableAvatarUrl = false;
    bool m_avatarMissing = false;
    QString m_fixedCode;
    QString m_countryName = QStringLiteral("China");
    int m_uploads = 0;
    std::function<void(const QString &, const QString &, const QString &)> m_codeIssued;
    std::function<void(const QString &, const QString &)> m_signedIn;
    qint64 m_nextUid = 1000;

    QByteArray m_certificatePem;
    QString m_encKey;
    std::unique_ptr<VLFakeHttpServer> m_pages;
};
