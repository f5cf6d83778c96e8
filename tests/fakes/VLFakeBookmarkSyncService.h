#pragma once

#include "tests/fakes/VLFakeHttpServer.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <optional>

// The bookmark sync service over HTTPS on 127.0.0.1 (certificate made at start, trusted only by a
// client told to), holding one bookmark document and one version per user:
//   POST /v1/ver/<uid>             {app, device}                      -> {"version":N}
//   POST /v1/pre_dl/<uid>          {app, device, hash_key}            -> {session_id, file_key,
//                                                                         file_size, zip_file_size}
//   GET  /v1/dl_blk/<uid>/<sid>                                       -> the zlib document
//   POST /v1/pre_up/<uid>          {app, device, file_key, hash_key,  -> {session_id}
//                                   file_size, zip_file_size}
//   POST /v1/up_blk/<uid>/<sid>    the zlib document (text/xml)       -> 200; version + 1
// A wrong key is refused with 403 and an unknown session with 404; an upload whose unpacked bytes
// do not match the announced digest or sizes is refused with 400 and changes nothing. Packing and
// digests use zlib and OpenSSL directly, apart from the client's code.
//
// Thread use as the base class: set-up and inspection from the test's thread, answers on the
// server's. The state is guarded by one mutex.
class VLFakeBookmarkSyncService : public VLFakeHttpServer {
public:
    // What a download session answers in place of the service's own document.
    enum class DownloadFault {
        None,
        UpperCaseDigest, // the digest in capitals (still correct)
        WrongDigest, // a digest of other bytes
        DamagedStream, // the packed bytes cut in half
    };

    VLFakeBookmarkSyncService();
    ~VLFakeBookmarkSyncService() override;

    bool startTls(quint16 port = 0);
    // Serves with another fake's certificate and key, so that one trusted certificate covers both
    // (two self-signed certificates for the same host name confuse the client's chain building).
    bool startTlsAs(const VLFakeHttpServer &other, const QByteArray &certificatePem);
    bool writeCertificate(const QString &path) const;

    // A user the service knows, with the key its requests must carry, its version and document.
    void setUser(qint64 uid, const QString &key, int version, const QByteArray &document);
    int version(qint64 uid) const;
    QByteArray document(qint64 uid) const;
    int uploads(qint64 uid) const;

    void setDownloadFault(DownloadFault fault);
    // Every later answer of a path that begins so is this one (none: the service's own).
    void setAnswer(const QByteArray &pathPrefix, std::optional<VLFakeHttpResponse> response);

    // The JSON body of a request, or an empty object.
    static QVariantMap jsonBody(const VLFakeHttpRequest &request);
    static QByteArray pack(const QByteArray &document);

protected:
    VLFakeHttpResponse handle(const VLFakeHttpRequest &request) override;

private:
    struct User {
        QString key;
        int version = 0;
        QByteArray document;
        int uploads = 0;
    };
    struct Upload {
        qint64 uid = 0;
        QString digest;
        qint64 length = 0;
        qint64 packedLength = 0;
    };
    VLFakeHttpResponse answer(const VLFakeHttpRequest &request);

    mutable std::mutex m_stateMutex;
    QHash<qint64, User> m_users;
    QHash<QString, qint64> m_downloads; // session -> uid
    QHash<QString, Upload> m_uploads; // session -> what was announced
    QList<QPair<QByteArray, VLFakeHttpResponse>> m_answers;
    DownloadFault m_fault = DownloadFault::None;
    int m_sessions = 0;
    QByteArray m_certificatePem;
};
