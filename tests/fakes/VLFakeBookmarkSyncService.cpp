/*
 * Plays a bookmark sync server for tests, with a document, a version and an upload count per user
 * held in memory. A request enters handle(), which looks for a scripted answer and otherwise
 * passes it to the base server, whose route leads to answer(). A transfer takes two requests:
 * pre_dl or pre_up checks the key and opens a session, then dl_blk or up_blk moves the packed
 * bytes under it. m_stateMutex is not recursive, so no method may call another that locks it while
 * holding it.
 */
#include "tests/fakes/VLFakeBookmarkSyncService.h"

#include "tests/fakes/LoopbackTlsOrigin.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>

#include <openssl/evp.h>
#include <zlib.h>

namespace {

QString md5Hex(const QByteArray &bytes)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // EVP_Digest writes the real digest size to length, and only that many bytes become hex. The
    // result is lower case, which matters where digests are compared as text.
    EVP_Digest(bytes.constData(), size_t(bytes.size()), digest, &length, EVP_md5(), nullptr);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(digest), int(length)).toHex());
}

std::optional<QByteArray> unpack(const QByteArray &packed)
{
    z_stream stream {};
    if (inflateInit(&stream) != Z_OK)
        return std::nullopt;
    QByteArray out;
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(packed.constData()));
    stream.avail_in = uInt(packed.size());
    int status = Z_OK;
    // inflate returns Z_OK while there is more to do, so the loop ends by itself on Z_STREAM_END
    // or an error. A stream cut short ends in Z_BUF_ERROR once no input is left, and so counts as
    // a failure.
    while (status == Z_OK) {
        char chunk[16384];
        stream.next_out = reinterpret_cast<Bytef *>(chunk);
        stream.avail_out = sizeof chunk;
        status = inflate(&stream, Z_NO_FLUSH);
        out.append(chunk, int(sizeof chunk - stream.avail_out));
        // Bounds the memory a small body can unpack into: beyond 64 MiB the status is overwritten,
        // which ends the loop and gives nullopt once inflateEnd has freed the stream.
        if (out.size() > 64 * 1024 * 1024)
            status = Z_MEM_ERROR;
    }
    inflateEnd(&stream);
    if (status != Z_STREAM_END)
        return std::nullopt;
    return out;
}

VLFakeHttpResponse jsonMap(const QVariantMap &object)
{
    return VLFakeHttpResponse::text(200,
        QJsonDocument(QJsonObject::fromVariantMap(object)).toJson(QJsonDocument::Compact),
        "application/json");
}

} // namespace

VLFakeBookmarkSyncService::VLFakeBookmarkSyncService()
{
    route(QByteArray(), "/", [this](const VLFakeHttpRequest &request) { return answer(request); });
}

VLFakeBookmarkSyncService::~VLFakeBookmarkSyncService()
{
    // The server's thread calls into this object, so it has to stop before the members used by
    // handle() and answer() are destroyed; the base destructor would run too late.
    stop();
}

bool VLFakeBookmarkSyncService::startTls(quint16 port)
{
    QSslConfiguration configuration;
    if (!LoopbackTlsOrigin::makeServerConfiguration(configuration, m_certificatePem))
        return false;
    setSslConfiguration(configuration);
    return start(port);
}

bool VLFakeBookmarkSyncService::startTlsAs(const VLFakeHttpServer &other, const QByteArray &certificatePem)
{
    const std::optional<QSslConfiguration> configuration = other.sslConfiguration();
    if (!configuration)
        return false;
    m_certificatePem = certificatePem;
    setSslConfiguration(*configuration);
    return start();
}

bool VLFakeBookmarkSyncService::writeCertificate(const QString &path) const
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(m_certificatePem) == m_certificatePem.size();
}

void VLFakeBookmarkSyncService::setUser(
    qint64 uid, const QString &key, int version, const QByteArray &document)
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    // Replaces the whole record, so the upload count starts again at 0 even for a known user.
    m_users[uid] = User { key, version, document, 0 };
}

int VLFakeBookmarkSyncService::version(qint64 uid) const
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    // value() gives a default User for an unknown uid, so the result is 0 and no entry is created.
    return m_users.value(uid).version;
}

QByteArray VLFakeBookmarkSyncService::document(qint64 uid) const
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    return m_users.value(uid).document;
}

int VLFakeBookmarkSyncService::uploads(qint64 uid) const
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    return m_users.value(uid).uploads;
}

void VLFakeBookmarkSyncService::setDownloadFault(DownloadFault fault)
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    m_fault = fault;
}

void VLFakeBookmarkSyncService::setAnswer(
    const QByteArray &pathPrefix, std::optional<VLFakeHttpResponse> response)
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    // A prefix set again loses its old entry and goes to the end of the list, while handle() takes
    // the first match. With "/v1/" set before "/v1/ver/", a version request gets the answer of
    // "/v1/".
    m_answers.removeIf([&](const auto &entry) { return entry.first == pathPrefix; });
    if (response)
        m_answers.append({ pathPrefix, *response });
}

QVariantMap VLFakeBookmarkSyncService::jsonBody(const VLFakeHttpRequest &request)
{
    return QJsonDocument::fromJson(request.body).object().toVariantMap();
}

QByteArray VLFakeBookmarkSyncService::pack(const QByteArray &document)
{
    // compressBound gives the largest size the packed form can have, so compress2 does not run out
    // of room. It puts the real size into length, and the buffer is then cut to that.
    uLongf length = compressBound(uLong(document.size()));
    QByteArray packed(int(length), Qt::Uninitialized);
    if (compress2(reinterpret_cast<Bytef *>(packed.data()), &length,
            reinterpret_cast<const Bytef *>(document.constData()), uLong(document.size()), Z_BEST_COMPRESSION)
        != Z_OK)
        return QByteArray();
    packed.resize(int(length));
    return packed;
}

VLFakeHttpResponse VLFakeBookmarkSyncService::handle(const VLFakeHttpRequest &request)
{
    {
        // The lock ends with this block because the base handle() can lead back to answer(), which
        // takes the same mutex.
        std::lock_guard<std::mutex> lock(m_stateMutex);
        for (const auto &entry : m_answers) {
            if (request.path.startsWith(entry.first))
                return entry.second;
        }
    }
    return VLFakeHttpServer::handle(request);
}

VLFakeHttpResponse VLFakeBookmarkSyncService::answer(const VLFakeHttpRequest &request)
{
    const QList<QByteArray> parts = request.path.split('/'); // "", "v1", step, uid[, session]
    if (parts.size() < 4 || parts.at(1) != "v1")
        return VLFakeHttpResponse::text(404, "unknown path");
    const QByteArray step = parts.at(2);
    bool isNumber = false;
    const qint64 uid = parts.at(3).toLongLong(&isNumber);
    const QString session = parts.size() > 4 ? QString::fromUtf8(parts.at(4)) : QString();
    const QVariantMap body = jsonBody(request);

    std::lock_guard<std::mutex> lock(m_stateMutex);
    if (!isNumber || !m_users.contains(uid))
        return VLFakeHttpResponse::text(404, "unknown user");
    User &user = m_users[uid];
    const bool keyed = body.value(QStringLiteral("hash_key")).toString() == user.key;

    if (step == "ver" && request.method == "POST")
        return jsonMap({ { QStringLiteral("version"), user.version } });
    if (step == "pre_dl" && request.method == "POST") {
        if (!keyed)
            return VLFakeHttpResponse::text(403, "wrong key");
        const QString id = QStringLiteral("d%1").arg(++m_sessions);
        m_downloads.insert(id, uid);
        QString digest = md5Hex(user.document);
        if (m_fault == DownloadFault::UpperCaseDigest)
            digest = digest.toUpper();
        else if (m_fault == DownloadFault::WrongDigest)
            digest = md5Hex(user.document + "other");
        return jsonMap({ { QStringLiteral("session_id"), id }, { QStringLiteral("file_key"), digest },
            { QStringLiteral("file_size"), user.document.size() },
            { QStringLiteral("zip_file_size"), pack(user.document).size() } });
    }
    if (step == "dl_blk" && request.method == "GET") {
        if (m_downloads.value(session) != uid)
            return VLFakeHttpResponse::text(404, "unknown session");
        // Packed afresh from the user's present document. The session is not removed, so the same
        // download can be asked for again.
        QByteArray packed = pack(user.document);
        if (m_fault == DownloadFault::DamagedStream)
            packed.truncate(packed.size() / 2);
        return VLFakeHttpResponse::text(200, packed, "application/octet-stream");
    }
    if (step == "pre_up" && request.method == "POST") {
        if (!keyed)
            return VLFakeHttpResponse::text(403, "wrong key");
        const QString id = QStringLiteral("u%1").arg(++m_sessions);
        m_uploads.insert(id,
            Upload { uid, body.value(QStringLiteral("file_key")).toString(),
                body.value(QStringLiteral("file_size")).toLongLong(),
                body.value(QStringLiteral("zip_file_size")).toLongLong() });
        return jsonMap({ { QStringLiteral("session_id"), id } });
    }
    if (step == "up_blk" && request.method == "POST") {
        const auto announced = m_uploads.constFind(session);
        if (announced == m_uploads.constEnd() || announced->uid != uid)
            return VLFakeHttpResponse::text(404, "unknown session");
        const std::optional<QByteArray> document = unpack(request.body);
        // The digest is compared as text, so the client has to announce it in lower case. The
        // packed size is checked against the body as received. On a mismatch the session stays
        // open, and the block can be sent again.
        if (!document || md5Hex(*document) != announced->digest || document->size() != announced->length
            || request.body.size() != announced->packedLength)
            return VLFakeHttpResponse::text(400, "upload does not match its announcement");
        user.document = *document;
        ++user.version;
        ++user.uploads;
        // An upload session serves once: a repeated block gets 404 and cannot raise the version
        // twice. Removal ends the life of the announced iterator, so it comes after its last use.
        m_uploads.remove(session);
        return VLFakeHttpResponse::text(200, QByteArray());
    }
    return VLFakeHttpResponse::text(404, "unknown step");
}
