/*
 * Plays the server side of a block-wise document sync in memory. A request's path is parsed into
 * app, user, step and session; a scripted answer for that step wins, otherwise the step runs
 * against the user's record. An upload runs pre_up, up_blk in ascending order, then end_up, and
 * only end_up replaces the stored document. A download runs pre_dl, dl_blk, then end_dl. The pre_
 * steps open the session that the later steps name, and the closing step removes it. Users,
 * sessions and scripted answers share one mutex, taken by the test's setters and by the answering
 * code.
 */
#include "tests/fakes/VLFakeAddonSyncService.h"

#include "tests/fakes/LoopbackTlsOrigin.h"
#include "tests/fakes/VLFakeBookmarkSyncService.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <openssl/evp.h>
#include <zlib.h>

namespace {

const QByteArray kAddonResourceId = "QURET05fREFUQQ";
constexpr int kAddonCipherBlock = 16;

QString addonMd5Hex(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

// AES-128-ECB under the first 16 bytes of the key text, zero-filled; padded (PKCS#7) or not.
std::optional<QByteArray> addonAes(const QByteArray &data, const QString &keyText, bool encrypt, bool padded)
{
    // The key is cut after conversion to UTF-8, so the limit counts bytes, not characters. A
    // 10-byte key gets 6 zero bytes, while a longer one loses everything past byte 16.
    QByteArray key = keyText.toUtf8().left(kAddonCipherBlock);
    key.append(QByteArray(kAddonCipherBlock - key.size(), '\0'));
    EVP_CIPHER_CTX *context = EVP_CIPHER_CTX_new();
    // PKCS#7 adds 1 to 16 bytes when encrypting, so one spare block is enough for either
    // direction.
    QByteArray out(data.size() + kAddonCipherBlock, Qt::Uninitialized);
    int written = 0;
    int last = 0;
    // The chain stops at the first step that fails, and the context is freed after it in either
    // case. With padding off, the final call fails unless the data is a multiple of 16 bytes; with
    // padding on, decryption fails there when the last block's padding is malformed, which a wrong
    // key usually causes.
    const bool ok = EVP_CipherInit_ex(context, EVP_aes_128_ecb(), nullptr,
                        reinterpret_cast<const unsigned char *>(key.constData()), nullptr, encrypt ? 1 : 0)
            == 1
        && EVP_CIPHER_CTX_set_padding(context, padded ? 1 : 0) == 1
        && EVP_CipherUpdate(context, reinterpret_cast<unsigned char *>(out.data()), &written,
               reinterpret_cast<const unsigned char *>(data.constData()), int(data.size()))
            == 1
        && EVP_CipherFinal_ex(context, reinterpret_cast<unsigned char *>(out.data()) + written, &last) == 1;
    EVP_CIPHER_CTX_free(context);
    if (!ok)
        return std::nullopt;
    out.truncate(written + last);
    return out;
}

VLFakeHttpResponse addonJson(const QVariantMap &object)
{
    return VLFakeHttpResponse::text(200,
        QJsonDocument(QJsonObject::fromVariantMap(object)).toJson(QJsonDocument::Compact),
        "application/json");
}

// One upload block's plain bytes, expected to be length long.
std::optional<QByteArray> addonDecodeUploadBlock(const QByteArray &data, const QString &key, qint64 length)
{
    // The layers come off in reverse order: Base64, then zlib, then AES. Strict decoding gives an
    // empty array on a stray character, which is refused below.
    const QByteArray packed = QByteArray::fromBase64(data, QByteArray::AbortOnBase64DecodingErrors);
    // The encrypted text is at most 16 bytes longer than the plain bytes, so this capacity has
    // room to spare: for a length of 100 the cipher text is 112 bytes and the buffer 132. Data
    // that inflates beyond it makes uncompress fail instead of overrunning. The call then sets
    // size to the real count.
    uLongf size = uLongf(length + 2 * kAddonCipherBlock);
    QByteArray encrypted(qsizetype(size), Qt::Uninitialized);
    if (packed.isEmpty()
        || uncompress(reinterpret_cast<Bytef *>(encrypted.data()), &size,
               reinterpret_cast<const Bytef *>(packed.constData()), uLong(packed.size()))
            != Z_OK)
        return std::nullopt;
    encrypted.truncate(qsizetype(size));
    const std::optional<QByteArray> plain = addonAes(encrypted, key, false, true);
    // The range in the query and the decoded bytes must agree exactly, since the next block's
    // expected begin is taken from the bytes stored so far.
    if (!plain || plain->size() != length)
        return std::nullopt;
    return plain;
}

} // namespace

VLFakeAddonSyncService::VLFakeAddonSyncService(QString appGuid, QString blockKey)
    : m_guid(std::move(appGuid))
    , m_key(std::move(blockKey))
{ }

VLFakeAddonSyncService::~VLFakeAddonSyncService()
{
    // Stopped here, while this class's members and its handle() still exist, because the server's
    // thread may be answering a request that uses them.
    stop();
}

bool VLFakeAddonSyncService::startTls(quint16 port)
{
    QSslConfiguration configuration;
    // Fills both the TLS configuration and m_certificatePem, so writeCertificate() has a
    // certificate to write only after this has succeeded.
    if (!LoopbackTlsOrigin::makeServerConfiguration(configuration, m_certificatePem))
        return false;
    setSslConfiguration(configuration);
    return start(port);
}

bool VLFakeAddonSyncService::writeCertificate(const QString &path) const
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(m_certificatePem) == m_certificatePem.size();
}

void VLFakeAddonSyncService::setUser(
    const QString &uid, const QString &hashKey, qint64 version, const QByteArray &document)
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    // Replaces the whole record of a user already known, but leaves that user's open sessions in
    // place.
    m_users[uid] = User { hashKey, version, document };
}

qint64 VLFakeAddonSyncService::version(const QString &uid) const
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    // An unknown user reads as version 0, and value() adds no entry to the map, which would make
    // the service accept that user.
    return m_users.value(uid).version;
}

QByteArray VLFakeAddonSyncService::document(const QString &uid) const
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    return m_users.value(uid).document;
}

void VLFakeAddonSyncService::setMaxBlockSize(qint64 size)
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    m_maxBlockSize = size;
}

void VLFakeAddonSyncService::setDownloadFault(DownloadFault fault)
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    m_fault = fault;
}

void VLFakeAddonSyncService::setAnswer(const QByteArray &step, std::optional<VLFakeHttpResponse> response)
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    if (response)
        m_answers.insert(step, *response);
    else
        m_answers.remove(step);
}

QStringList VLFakeAddonSyncService::steps() const
{
    QStringList out;
    // Works from the request log alone and parses each path again, so a path that parse() refuses
    // still holds its place in the order, as "?".
    for (const VLFakeHttpRequest &request : requests()) {
        const std::optional<Target> target = parse(request.path);
        out << (target ? QString::fromLatin1(target->step) : QStringLiteral("?"));
    }
    return out;
}

QStringList VLFakeAddonSyncService::blockRanges(const QByteArray &step) const
{
    QStringList out;
    for (const VLFakeHttpRequest &request : requests()) {
        const std::optional<Target> target = parse(request.path);
        // The range is the text the client sent, for example "0-4095", whether or not the block
        // was accepted.
        if (target && target->step == step)
            out << request.query.queryItemValue(QStringLiteral("begin")) + QLatin1Char('-')
                    + request.query.queryItemValue(QStringLiteral("end"));
    }
    return out;
}

void VLFakeAddonSyncService::reset()
{
    {
        // Held only for this class's own state and released before the base class clears its own.
        // m_sessionCount is left running, so a session id from before the reset cannot match a new
        // session.
        std::lock_guard<std::mutex> lock(m_stateMutex);
        m_users.clear();
        m_sessions.clear();
        m_answers.clear();
        m_fault = DownloadFault::None;
        m_maxBlockSize = 4096;
    }
    clearFaults();
    clearRequests();
}

QByteArray VLFakeAddonSyncService::encodeDownloadBlock(const QByteArray &plain, const QString &key)
{
    QByteArray filled = plain;
    // The outer remainder keeps a full last block from gaining another: 20 bytes get 12 zeros, 32
    // bytes get none. The fill is not marked in the data, so the receiver has to know the plain
    // length from the range it asked for.
    filled.append(
        QByteArray((kAddonCipherBlock - plain.size() % kAddonCipherBlock) % kAddonCipherBlock, '\0'));
    return pack(addonAes(filled, key, true, false).value_or(QByteArray()));
}

QByteArray VLFakeAddonSyncService::pack(const QByteArray &bytes)
{
    return VLFakeBookmarkSyncService::pack(bytes);
}

std::optional<VLFakeAddonSyncService::Target> VLFakeAddonSyncService::parse(const QByteArray &path)
{
    // "", "v3", guid, uid, resource id, then the step; "//dl_blk" leaves an empty part before it.
    const QList<QByteArray> parts = path.split('/');
    if (parts.size() < 6 || parts.at(1) != "v3" || parts.at(4) != kAddonResourceId)
        return std::nullopt;
    Target target;
    target.guid = QString::fromUtf8(QByteArray::fromPercentEncoding(parts.at(2)));
    target.uid = QString::fromUtf8(QByteArray::fromPercentEncoding(parts.at(3)));
    QList<QByteArray> rest = parts.mid(5);
    // For "//dl_blk/s1" the rest is an empty part, "dl_blk" and "s1"; dropping the first gives the
    // same step and session layout as the other steps.
    if (rest.size() == 3 && rest.at(0).isEmpty() && rest.at(1) == "dl_blk")
        rest.removeFirst();
    else if (rest.value(0) == "dl_blk")
        return std::nullopt; // a download block is asked for below an empty segment only
    target.step = rest.at(0);
    if (rest.size() > 2)
        return std::nullopt;
    // Empty for steps without a session, such as "ver", because value() tolerates a missing index.
    target.session = QString::fromUtf8(QByteArray::fromPercentEncoding(rest.value(1)));
    return target;
}

VLFakeHttpResponse VLFakeAddonSyncService::handle(const VLFakeHttpRequest &request)
{
    const std::optional<Target> target = parse(request.path);
    if (!target || request.method != "POST")
        return VLFakeHttpResponse::text(404, "unknown path");
    {
        // The scope ends before answer() is called, which locks the same non-recursive mutex and
        // would otherwise deadlock. A scripted answer applies before the app, user, key or session
        // is checked.
        std::lock_guard<std::mutex> lock(m_stateMutex);
        const auto scripted = m_answers.constFind(target->step);
        if (scripted != m_answers.constEnd())
            return *scripted;
    }
    return answer(request, *target);
}

VLFakeHttpResponse VLFakeAddonSyncService::answer(const VLFakeHttpRequest &request, const Target &target)
{
    const QVariantMap body = QJsonDocument::fromJson(request.body).object().toVariantMap();
    // Held to the end, so the user reference and the session iterator below stay valid while they
    // are used.
    std::lock_guard<std::mutex> lock(m_stateMutex);
    if (target.guid != m_guid)
        return VLFakeHttpResponse::text(403, "unknown app");
    // Checked first because operator[] below would create a missing user.
    if (!m_users.contains(target.uid))
        return VLFakeHttpResponse::text(404, "unknown user");
    User &user = m_users[target.uid];
    const bool keyed = body.value(QStringLiteral("hash_key")).toString() == user.hashKey;
    const bool encoded = body.value(QStringLiteral("enc")).toString() == QLatin1String("aes,zip");
    const auto session = m_sessions.find(target.session);
    const bool known = session != m_sessions.end() && session->uid == target.uid;

    // Answered without a key or a session.
    if (target.step == "ver")
        return addonJson({ { QStringLiteral("version"), user.version } });
    if (target.step == "pre_up" || target.step == "pre_dl") {
        if (!keyed || !encoded)
            return VLFakeHttpResponse::text(403, "wrong key or encoding");
        const bool upload = target.step == "pre_up";
        const QString id = QStringLiteral("s%1").arg(++m_sessionCount);
        // For an upload, digest and size are the client's announcement, which end_up holds the
        // received bytes against.
        Session opened { target.uid, upload, body.value(QStringLiteral("file_key")).toString(),
            body.value(QStringLiteral("file_size")).toLongLong(), QByteArray() };
        QVariantMap answer { { QStringLiteral("session_id"), id },
            { QStringLiteral("max_block_size"), m_maxBlockSize } };
        if (!upload) {
            // A download's digest and size come from the stored document instead, and the client
            // learns them from the answer.
            opened.digest = addonMd5Hex(user.document);
            if (m_fault == DownloadFault::UpperCaseDigest)
                opened.digest = opened.digest.toUpper();
            else if (m_fault == DownloadFault::WrongDigest)
                opened.digest = addonMd5Hex(user.document + "other");
            opened.size = user.document.size();
            answer.insert(QStringLiteral("file_key"), opened.digest);
            answer.insert(QStringLiteral("file_size"), opened.size);
        }
        m_sessions.insert(id, opened);
        return addonJson(answer);
    }
    if (!known)
        return VLFakeHttpResponse::text(404, "unknown session");
    const qint64 begin = request.query.queryItemValue(QStringLiteral("begin")).toLongLong();
    const qint64 end = request.query.queryItemValue(QStringLiteral("end")).toLongLong();
    if (target.step == "up_blk" && session->upload) {
        // Both ends are inclusive, and begin must equal the bytes received so far. After 0-4095
        // the next block must start at 4096, so a gap, a repeat or an overlap is refused.
        if (begin != session->received.size() || end < begin || end >= session->size)
            return VLFakeHttpResponse::text(400, "block out of order");
        const std::optional<QByteArray> plain = addonDecodeUploadBlock(
            request.form().queryItemValue(QStringLiteral("data"), QUrl::FullyDecoded).toLatin1(), m_key,
            end - begin + 1);
        if (!plain)
            return VLFakeHttpResponse::text(400, "block does not decode");
        session->received.append(*plain);
        return VLFakeHttpResponse::text(200, QByteArray());
    }
    if (target.step == "end_up" && session->upload) {
        // The comparison is case-sensitive against lower-case hex. A mismatch leaves the stored
        // document, its version and the session as they were.
        if (session->received.size() != session->size || addonMd5Hex(session->received) != session->digest)
            return VLFakeHttpResponse::text(400, "upload does not match its announcement");
        user.document = session->received;
        ++user.version;
        m_sessions.erase(session);
        return VLFakeHttpResponse::text(200, QByteArray());
    }
    if (target.step == "dl_blk" && !session->upload) {
        // An empty document has no valid range, since end can never be below a size of 0.
        if (begin < 0 || end < begin || end >= session->size)
            return VLFakeHttpResponse::text(400, "range out of the document");
        return VLFakeHttpResponse::text(200,
            encodeDownloadBlock(user.document.mid(begin, end - begin + 1), m_key),
            "application/octet-stream");
    }
    if (target.step == "end_dl" && !session->upload) {
        m_sessions.erase(session);
        return VLFakeHttpResponse::text(200, QByteArray());
    }
    return VLFakeHttpResponse::text(404, "unknown step");
}
