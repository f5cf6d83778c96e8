#pragma once

#include "tests/fakes/VLFakeHttpServer.h"

#include <QByteArray>
#include <QMap>
#include <QString>

#include <optional>

// The account service over HTTPS on 127.0.0.1, with a certificate made at start that no client
// trusts unless told to (certificatePem(), written where the client's extra-authorities setting
// points). One server stands for every region: the sign-in bases are "<base>/cn" and "<base>/com",
// so a test sees which region a request went to.
//
// Sign-in, POST "<region>/v2/login": a JSON object with "app", "ver", "device", "product_type",
// "password" (lower-case hex SHA-256) and "account". Answers {"result":1,"user_id":n,"key":...,
// "vorauth":...,"region_domain":...} for a known account and the right hash, else
// {"result":103,"message":...} (unknown account) or {"result":102,...} (wrong password).
// setLoginAnswer() replaces the next answers with a raw body, for the malformed cases.
//
// Thread use as the base class: set-up calls from the test's thread, answers on the server's.
class VLFakeAccountService : public VLFakeHttpServer {
public:
    struct Account {
        qint64 uid = 0;
        QString passwordHash; // lower-case hex SHA-256
        QString key;
        QString vorAuth;
        QString region;
    };

    VLFakeAccountService();

    // Makes the certificate and starts serving; false when either fails.
    bool startTls();
    QByteArray certificatePem() const { return m_certificatePem; }
    // Writes the certificate (PEM) to path, for the client's extra-authorities setting.
    bool writeCertificate(const QString &path) const;
    QString signInBase(const QString &region) const { return baseUrl() + QLatin1Char('/') + region; }

    // Registers an account and answers its uid (from 1000 up).
    qint64 addAccount(
        const QString &account, const QString &password, const QString &region = QStringLiteral("com"));
    std::optional<Account> account(const QString &name) const;

    // Every later sign-in answer is this body with status 200 (none: the service's own answer).
    void setLoginAnswer(std::optional<QByteArray> body);

private:
    VLFakeHttpResponse login(const VLFakeHttpRequest &request);

    mutable std::mutex m_stateMutex; // guards the accounts and the answer override
    QMap<QString, Account> m_accounts;
    std::optional<QByteArray> m_loginAnswer;
    qint64 m_nextUid = 1000;
    QByteArray m_certificatePem;
};
