#pragma once

#include "tests/fakes/VLFakeHttpServer.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <mutex>
#include <optional>

// The add-on sync service over HTTPS on 127.0.0.1 (certificate made at start, trusted only by a
// client told to), holding one tabs document and one version per user. Every path is
// "/v3/<app GUID>/<user>/QURET05fREFUQQ/" followed by the step, all POST:
//   ver                        {device, app, device_version}          -> {"version":N}
//   pre_up                     {app, file_key, hash_key, device,      -> {session_id, max_block_size}
//                               device_version, version, enc, file_size}
//   up_blk/<sid>?begin=&end=   form "data=": Base64 of zlib of AES-128-ECB (PKCS#7) of the bytes
//   end_up/<sid>               the document stored when its bytes and digest match; version + 1
//   pre_dl                     {app, device, hash_key, version, enc,  -> {file_key, session_id,
//                               device_version}                           file_size, max_block_size}
//   /dl_blk/<sid>?begin=&end=  (the path holds "//dl_blk")            -> zlib of AES-128-ECB with the
//                                                                        last block zero-filled
//   end_dl/<sid>
// A wrong GUID or key is refused with 403, an unknown session with 404, a block out of order or
// that does not decode with 400. The codecs are OpenSSL's and zlib's, apart from the client's.
//
// Thread use as the base class: set-up and inspection from the test's thread, answers on the
// server's. The state is guarded by one mutex.
class VLFakeAddonSyncService : public VLFakeHttpServer {
public:
    enum class DownloadFault {
        None,
        UpperCaseDigest, // the digest in capitals (still correct)
        WrongDigest, // a digest of other bytes
    };

    VLFakeAddonSyncService(QString appGuid, QString blockKey);
    ~VLFakeAddonSyncService() override;

    bool startTls(quint16 port = 0);
    bool writeCertificate(const QString &path) const;

    // A user the service knows, with the key its requests must carry, its version and document.
    void setUser(const QString &uid, const QString &hashKey, qint64 version, const QByteArray &document);
    qint64 version(const QString &uid) const;
    QByteArray document(const QString &uid) const;
    // What pre_up and pre_dl answer as "max_block_size" (0 and below included).
    void setMaxBlockSize(qint64 size);
    void setDownloadFault(DownloadFault fault);

    // Every later request of the step ("ver", "pre_up", "up_blk", "end_up", "pre_dl", "dl_blk",
    // "end_dl") gets this answer, with its status, body, delay or closeWithoutAnswer (none: the
    // service's own).
    void setAnswer(const QByteArray &step, std::optional<VLFakeHttpResponse> response);
    // The steps of the requests received, in order ("ver", "pre_up", ...), and the "begin-end"
    // ranges of the block requests.
    QStringList steps() const;
    QStringList blockRanges(const QByteArray &step) const;
    // Forgets users, sessions, answers, faults and the request log.
    void reset();

    // The bytes a download block carries for plain, under key.
    static QByteArray encodeDownloadBlock(const QByteArray &plain, const QString &key);
    static QByteArray pack(const QByteArray &bytes);

protected:
    VLFakeHttpResponse handle(const VLFakeHttpRequest &request) override;

private:
    struct User {
        QString hashKey;
        qint64 version = 0;
        QByteArray document;
    };
    struct Session {
        QString uid;
        bool upload = false;
        QString digest;
        qint64 size = 0;
        QByteArray received;
    };
    // The step and its argument (a session id) of a path under the resource path.
    struct Target {
        QString guid;
        QString uid;
        QByteArray step;
        QString session;
    };
    static std::optional<Target> parse(const QByteArray &path);
    VLFakeHttpResponse answer(const VLFakeHttpRequest &request, const Target &target);

    const QString m_guid;
    const QString m_key;
    mutable std::mutex m_stateMutex;
    QHash<QString, User> m_users;
    QHash<QString, Session> m_sessions;
    QHash<QByteArray, VLFakeHttpResponse> m_answers;
    DownloadFault m_fault = DownloadFault::None;
    qint64 m_maxBlockSize = 4096;
    int m_sessionCount = 0;
    QByteArray m_certificatePem;
};
