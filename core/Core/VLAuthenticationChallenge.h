#pragma once

#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <mutex>

// One request for credentials or for trust in a server's certificate, handed to whoever decides
// (a page, the URL protocol's delegate, the authentication dialog). It takes exactly one answer:
// the first answer counts and later ones are refused. A challenge that is dropped unanswered
// counts as cancelled, so an untrusted certificate nobody looked at is rejected.
//
// Thread-safe; the answer handler runs on the thread that gives the answer (or drops the last
// reference).
class VLAuthenticationChallenge {
public:
    enum class Kind { Server, Proxy, ServerTrust };
    enum class Disposition {
        Unanswered,
        UseCredential,
        ContinueWithoutCredential,
        RejectProtectionSpace,
        Cancel
    };

    struct ProtectionSpace {
        QUrl url; // the address that asked
        QString host;
        int port = -1;
        QString realm; // empty for server trust
        QString authenticationMethod; // "basic", "digest", "ntlm", ... or "servertrust"
        QString certificateError; // server trust: what is wrong with the certificate
    };

    using AnswerHandler = std::function<void(const VLAuthenticationChallenge &)>;

    VLAuthenticationChallenge(Kind kind, ProtectionSpace space, int previousFailureCount = 0);
    ~VLAuthenticationChallenge();
    VLAuthenticationChallenge(const VLAuthenticationChallenge &) = delete;
    VLAuthenticationChallenge &operator=(const VLAuthenticationChallenge &) = delete;

    Kind kind() const { return m_kind; }
    const ProtectionSpace &protectionSpace() const { return m_space; }
    // How many answers for this protection space failed before.
    int previousFailureCount() const { return m_previousFailureCount; }

    // The answers; each returns false when the challenge was already answered. For server trust,
    // useCredential() means "trust this certificate" and its arguments are ignored.
    bool useCredential(const QString &user, const QString &password);
    bool continueWithoutCredential();
    bool rejectProtectionSpace();
    bool cancel();

    bool isAnswered() const;
    Disposition disposition() const;
    QString user() const;
    QString password() const;

    // Called once with the answer; set before handing the challenge out.
    void setAnswerHandler(AnswerHandler handler);

    // The one nested wait of authentication. The engine and the network stack need the answer
    // to a request for credentials before the call that asked returns, while the person answers
    // in a dialog later: the event loop turns until the challenge is answered. What it guards
    // against:
    // - nobody left to answer: once the caller holds the only reference, the challenge is
    //   cancelled and the wait ends;
    // - the asker going meanwhile (its tab closed, its load stopped): gone() is asked on every
    //   turn; once it says so the wait ends, and the caller must not touch the asker.
    // False in the second case. Main thread.
    static bool waitForAnswer(
        const std::shared_ptr<VLAuthenticationChallenge> &challenge, const std::function<bool()> &gone);

private:
    bool answer(
        Disposition disposition, const QString &user = QString(), const QString &password = QString());

    const Kind m_kind;
    const ProtectionSpace m_space;
    const int m_previousFailureCount;
    mutable std::mutex m_mutex;
    Disposition m_disposition = Disposition::Unanswered;
    QString m_user;
    QString m_password;
    AnswerHandler m_handler;
};

using VLAuthenticationChallengePtr = std::shared_ptr<VLAuthenticationChallenge>;
