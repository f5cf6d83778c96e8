/*
 * Plays a file synchronisation server in memory: sign-in, revision log, snapshot, and content
 * addressed by SHA-256 in segments that can be uploaded in parts. handle() takes a fault if one
 * fits, lets serve() check the token and pass the call to one method per resource, then bends the
 * answer as the fault asks. A client's upload runs announce, segment uploads, announce again,
 * commit. The test calls and the server's thread share all state under m_stateMutex; serve() and
 * what it calls expect it to be held already.
 */
#include "tests/fakes/VLFakeFileSyncService.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>

#include <algorithm>

#include <zlib.h>

namespace {

const QByteArray kPrefix = "/filesync/";
const QByteArray kRetHeader = "X-Vorlane-FileSync-Ret";
const QByteArray kTokenHeader = "x-vorlane-filesync-token";

QByteArray sha256(const QByteArray &data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256);
}

// Maps an HTTP status to the number in the result header: 404 gives 5120 + 4 = 5124, any status
// from 500 up gives 1, and the rest, such as 200, give 0.
int resultForStatus(int status)
{
    if (status >= 400 && status < 500)
        return 5120 + (status - 400);
    return status >= 500 ? 1 : 0;
}

VLFakeHttpResponse reply(int status, int result, const QByteArray &body = QByteArray(),
    const QByteArray &type = "application/json")
{
    VLFakeHttpResponse r;
    r.status = status;
    r.body = body;
    r.headers.append({ kRetHeader, QByteArray::number(result) });
    if (!body.isEmpty())
        r.headers.append({ "Content-Type", type });
    return r;
}

VLFakeHttpResponse fail(int status)
{
    return reply(status, resultForStatus(status));
}

VLFakeHttpResponse jsonReply(const QJsonObject &o, int result = 0)
{
    return reply(200, result, QJsonDocument(o).toJson(QJsonDocument::Compact));
}

bool isLowerHex64(const QByteArray &s)
{
    return s.size() == 64 && std::all_of(s.begin(), s.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
    });
}

// Reads a number that must come as a JSON string of digits: "12" passes, while 12 without quotes,
// "+12", " 12", an empty string and anything above 2^64 - 1 give nullopt.
std::optional<quint64> decimal(const QJsonValue &v)
{
    if (!v.isString())
        return std::nullopt;
    const QString s = v.toString();
    if (s.isEmpty() || !std::all_of(s.begin(), s.end(), [](QChar c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    bool ok = false;
    const quint64 n = s.toULongLong(&ok);
    return ok ? std::optional<quint64>(n) : std::nullopt;
}

// Canonical standard Base64 only: what decodes leniently but would not re-encode the same is
// refused, so a client that writes a sloppy form is caught.
std::optional<QByteArray> base64(const QJsonValue &v, int expectedSize = -1)
{
    if (!v.isString())
        return std::nullopt;
    const QByteArray text = v.toString().toLatin1();
    const auto decoded = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    // "QR==" names the same byte as "QQ==" but would re-encode as "QQ==", so it is refused.
    if (!decoded || decoded.decoded.toBase64() != text)
        return std::nullopt;
    if (expectedSize >= 0 && decoded.decoded.size() != expectedSize)
        return std::nullopt;
    return decoded.decoded;
}

QJsonObject parseObject(const QByteArray &body, bool *ok)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    *ok = error.error == QJsonParseError::NoError && doc.isObject();
    return doc.object();
}

// The query as sent: values are not decoded, so a segment signature keeps its '+', '/' and '='.
QMap<QByteArray, QByteArray> rawQuery(const QByteArray &target)
{
    QMap<QByteArray, QByteArray> out;
    const int q = target.indexOf('?');
    if (q < 0)
        return out;
    for (const QByteArray &pair : target.mid(q + 1).split('&')) {
        const int eq = pair.indexOf('=');
        if (eq > 0)
            out.insert(pair.left(eq), pair.mid(eq + 1));
    }
    return out;
}

// The part of the address after the resource word.
QByteArray resourceRest(const QByteArray &path)
{
    const QByteArray rel = path.mid(kPrefix.size());
    for (const char *word : { "revs/", "in/meta/", "meta/", "seg/", "rev/", "dir/" }) {
        if (rel.startsWith(word))
            return rel.mid(int(qstrlen(word)));
    }
    return QByteArray();
}

} // namespace

// What one request carries through serve() and its methods. It refers to the request without
// copying it, so it must not outlive handle().
struct VLFakeFileSyncService::Call {
    explicit Call(const VLFakeHttpRequest &r)
        : request(r)
    { }

    const VLFakeHttpRequest &request;
    Resource resource = Resource::Unknown;
    QByteArray rest; // after the resource word, as sent
    QByteArray subject; // the inner path (decoded) or the digest named by the address
    QMap<QByteArray, QByteArray> query;
    QString userId;
    std::optional<Fault> fault;

    QString app() const { return QString::fromUtf8(query.value("app")); }
};

VLFakeFileSyncService::VLFakeFileSyncService()
{
    // Four 32-bit words fill the 16 bytes. Each object has its own secret, so its segment
    // signatures do not pass at another.
    m_secret.resize(16);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(m_secret.data()), 4);
}

VLFakeFileSyncService::~VLFakeFileSyncService()
{
    // The server's thread calls back into this object: it must end before the members go.
    stop();
}

// Names the resource by method and address together: "meta/" is ContentMeta for GET and
// ContentAnnounce for POST. A known address with a method it does not take is Unknown and ends as
// 404.
VLFakeFileSyncService::Resource VLFakeFileSyncService::resourceOf(
    const QByteArray &method, const QByteArray &path)
{
    if (!path.startsWith(kPrefix))
        return Resource::Unknown;
    const QByteArray rel = path.mid(kPrefix.size());
    const bool get = method == "GET", post = method == "POST";
    if (rel == "tok")
        return post ? Resource::Token : Resource::Unknown;
    if (rel == "sp")
        return get ? Resource::Snapshot : Resource::Unknown;
    if (rel.startsWith("revs/") && get)
        return Resource::RevisionLog;
    if (rel.startsWith("in/meta/") && get)
        return Resource::EntryMeta;
    if (rel.startsWith("meta/"))
        return get ? Resource::ContentMeta : post ? Resource::ContentAnnounce : Resource::Unknown;
    if (rel.startsWith("seg/")) {
        if (method == "HEAD")
            return Resource::SegmentProbe;
        return get ? Resource::SegmentDownload : post ? Resource::SegmentUpload : Resource::Unknown;
    }
    if (rel.startsWith("rev/") && post)
        return Resource::RevisionCommit;
    if (rel.startsWith("dir/") && post)
        return Resource::DirectoryDelete;
    return Resource::Unknown;
}

// ---- test API ----

QString VLFakeFileSyncService::addUser(const QString &userId, const QString &key)
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    m_users[userId].key = key;
    return userId;
}

QStringList VLFakeFileSyncService::tokens(const QString &userId) const
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    QList<QPair<qint64, QString>> found;
    for (auto it = m_tokens.constBegin(); it != m_tokens.constEnd(); ++it) {
        if (it->userId == userId && !it->revoked
            && (m_tokenLifetimeMs <= 0 || !it->age.hasExpired(m_tokenLifetimeMs)))
            found.append({ -it->age.elapsed(), it.key() });
    }
    // The negated age puts the oldest token first: ages of 50 and 10 ms sort as -50 and -10.
    // Tokens of equal age fall back to the order of their text.
    std::sort(found.begin(), found.end());
    QStringList out;
    for (const auto &f : found)
        out.append(f.second);
    return out;
}

void VLFakeFileSyncService::revokeTokens(const QString &userId)
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    for (auto &t : m_tokens) {
        if (t.userId == userId)
            t.revoked = true;
    }
}

void VLFakeFileSyncService::revokeToken(const QString &token)
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    auto it = m_tokens.find(token);
    if (it != m_tokens.end())
        it->revoked = true;
}

// The age is compared when a token is used, so a change also applies to tokens given out before. 0
// or less means that tokens do not expire.
void VLFakeFileSyncService::setTokenLifetimeMs(qint64 ms)
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    m_tokenLifetimeMs = ms;
}

void VLFakeFileSyncService::setRefuseTokenWith200(bool on)
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    m_refuseWith200 = on;
}

// Stores the content with its segments before the entry, so that clients can download it. The
// conflict rules of serveCommit() do not apply here.
quint32 VLFakeFileSyncService::putFile(
    const QString &userId, const QString &app, const QString &path, const QByteArray &content, quint64 mtime)
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    VLFakeFileSyncEntry e;
    e.fh = storeContent(userId, content);
    e.size = quint64(content.size());
    e.mtime = mtime;
    return treeOf(userId, app).put(path.toUtf8(), e).rn;
}

quint32 VLFakeFileSyncService::makeDirectory(
    const QString &userId, const QString &app, const QString &path, quint64 mtime)
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    VLFakeFileSyncEntry e;
    e.isDir = true;
    e.fh = QByteArray(32, '\0');
    e.mtime = mtime;
    return treeOf(userId, app).put(path.toUtf8(), e).rn;
}

// Removes what lies below the path and then the path itself, one revision each, and returns the
// last revision number, or 0 if nothing was there.
quint32 VLFakeFileSyncService::removeEntry(const QString &userId, const QString &app, const QString &path)
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    VLFakeFileSyncTree &tree = treeOf(userId, app);
    const QByteArray p = path.toUtf8();
    quint32 rn = 0;
    for (const QByteArray &below : tree.below(p))
        rn = tree.remove(below).rn;
    if (tree.find(p))
        rn = tree.remove(p).rn;
    return rn;
}

quint32 VLFakeFileSyncService::appendRawRevision(
    const QString &userId, const QString &app, const QJsonObject &entry, bool inSnapshot)
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    return treeOf(userId, app).appendRaw(entry, inSnapshot).rn;
}

void VLFakeFileSyncService::setLogHorizon(const QString &userId, const QString &app, quint32 oldestKept)
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    treeOf(userId, app).setHorizon(oldestKept);
}

void VLFakeFileSyncService::setSnapshotAvailable(const QString &userId, const QString &app, bool available)
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    treeOf(userId, app).snapshotAvailable = available;
}

void VLFakeFileSyncService::setLogPageSize(int size)
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    m_pageSize = std::max(1, size);
}

void VLFakeFileSyncService::setVerifyContentDigest(bool on)
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    m_verifyContent = on;
}

void VLFakeFileSyncService::setVerifySegments(bool on)
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    m_verifySegments = on;
}

QMap<QString, VLFakeFileSyncEntry> VLFakeFileSyncService::tree(
    const QString &userId, const QString &app) const
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    QMap<QString, VLFakeFileSyncEntry> out;
    if (const VLFakeFileSyncTree *t = findTree(userId, app)) {
        for (auto it = t->entries().constBegin(); it != t->entries().constEnd(); ++it)
            out.insert(QString::fromUtf8(it.key()), it.value());
    }
    return out;
}

QList<VLFakeFileSyncRevision> VLFakeFileSyncService::revisions(
    const QString &userId, const QString &app) const
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    const VLFakeFileSyncTree *t = findTree(userId, app);
    return t ? t->log() : QList<VLFakeFileSyncRevision>();
}

quint32 VLFakeFileSyncService::latestRevision(const QString &userId, const QString &app) const
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    const VLFakeFileSyncTree *t = findTree(userId, app);
    return t ? t->latestRevision() : 0;
}

std::optional<QByteArray> VLFakeFileSyncService::fileContent(
    const QString &userId, const QString &app, const QString &path) const
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    const VLFakeFileSyncTree *t = findTree(userId, app);
    const VLFakeFileSyncEntry *e = t ? t->find(path.toUtf8()) : nullptr;
    if (!e || e->isDir)
        return std::nullopt;
    // An empty file is answered before the lookup, since serveCommit() accepts one whose content
    // was never announced and m_contents may then not know it.
    if (e->size == 0)
        return QByteArray("");
    const auto content = m_contents.constFind(e->fh);
    if (content == m_contents.constEnd())
        return std::nullopt;
    QByteArray out;
    for (const QByteArray &segment : content->segments)
        out += m_segments.value(segment);
    return out;
}

bool VLFakeFileSyncService::hasSegment(const QByteArray &hexDigest) const
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    return m_segments.contains(QByteArray::fromHex(hexDigest));
}

qint64 VLFakeFileSyncService::heldSegmentBytes(const QByteArray &hexDigest) const
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    const QByteArray d = QByteArray::fromHex(hexDigest);
    return m_segments.contains(d) ? m_segments.value(d).size() : m_partials.value(d).size();
}

void VLFakeFileSyncService::injectFault(Resource resource, const Fault &fault)
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    m_faults[resource].append(fault);
}

void VLFakeFileSyncService::clearFaults()
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    m_faults.clear();
}

VLFakeFileSyncService::Counters VLFakeFileSyncService::counters(Resource resource) const
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    return m_counters.value(resource);
}

void VLFakeFileSyncService::resetCounters()
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    m_counters.clear();
}

int VLFakeFileSyncService::heldAnswers(Resource resource) const
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    return m_held.value(resource);
}

void VLFakeFileSyncService::releaseHeld(Resource resource)
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    // The answers held so far wait on this gate; the next held one gets a fresh gate.
    if (const std::shared_ptr<std::atomic<bool>> gate = m_holds.take(resource))
        gate->store(true);
    m_held.remove(resource);
}

QStringList VLFakeFileSyncService::protocolNotes() const
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    return m_notes;
}

// ---- state helpers (m_stateMutex held) ----

VLFakeFileSyncTree &VLFakeFileSyncService::treeOf(const QString &userId, const QString &app)
{
    // Creates the user and the tree on first use, unlike findTree(). A user made this way has an
    // empty key, with which serveToken() refuses to sign in.
    return m_users[userId].apps[app];
}

const VLFakeFileSyncTree *VLFakeFileSyncService::findTree(const QString &userId, const QString &app) const
{
    const auto user = m_users.constFind(userId);
    if (user == m_users.constEnd())
        return nullptr;
    const auto tree = user->apps.constFind(app);
    return tree == user->apps.constEnd() ? nullptr : &tree.value();
}

// Cuts the content into segments of kSegmentSize, the last one shorter if need be, and files them
// by digest. Segments and contents are shared by all users; the user's own set of digests decides
// which contents that user may look up or commit.
QByteArray VLFakeFileSyncService::storeContent(const QString &userId, const QByteArray &content)
{
    const QByteArray fh = sha256(content);
    Content c;
    c.size = content.size();
    for (qint64 at = 0; at < content.size(); at += kSegmentSize) {
        const QByteArray segment = content.mid(at, kSegmentSize);
        const QByteArray digest = sha256(segment);
        m_segments.insert(digest, segment);
        m_partials.remove(digest);
        c.segments.append(digest);
    }
    m_contents.insert(fh, c);
    m_users[userId].contents.insert(fh);
    return fh;
}

// Binds a digest to one user, so the same segment has another signature for another user.
// serveContentMeta() hands it out and serveDownload() computes it again to compare, so no
// signature has to be stored.
QByteArray VLFakeFileSyncService::segmentSig(const QString &userId, const QByteArray &digest) const
{
    return sha256(m_secret + userId.toUtf8() + '\n' + digest).toBase64();
}

// Finds a free name by counting up: "a/b.txt" gives "a/b (conflicted copy 1).txt", then 2 and so
// on.
QByteArray VLFakeFileSyncService::conflictName(const VLFakeFileSyncTree &tree, const QByteArray &path) const
{
    const int slash = path.lastIndexOf('/');
    const QByteArray folder = path.left(slash + 1);
    const QByteArray name = path.mid(slash + 1);
    const int dot = name.lastIndexOf('.');
    // Only a dot after the first character starts an extension, so ".profile" is all stem.
    const QByteArray stem = dot > 0 ? name.left(dot) : name;
    const QByteArray ext = dot > 0 ? name.mid(dot) : QByteArray();
    for (int n = 1;; ++n) {
        const QByteArray candidate = folder + stem + " (conflicted copy " + QByteArray::number(n) + ")" + ext;
        // A name can be taken without an entry of its own, by entries that lie below it.
        if (!tree.find(candidate) && tree.below(candidate).isEmpty())
            return candidate;
    }
}

void VLFakeFileSyncService::note(const QString &text)
{
    if (!m_notes.contains(text))
        m_notes.append(text);
}

// Picks the first fault that fits the resource and subject. skip lets that many fitting requests
// pass, and times then counts the uses, a negative value setting no limit: with skip 2 and times 1
// two requests pass, the third gets the fault and the list drops it. An empty match fits every
// subject.
std::optional<VLFakeFileSyncService::Fault> VLFakeFileSyncService::takeFault(
    Resource resource, const QByteArray &subject, bool forUpload)
{
    auto it = m_faults.find(resource);
    if (it == m_faults.end())
        return std::nullopt;
    QList<Fault> &list = it.value();
    for (int i = 0; i < list.size(); ++i) {
        Fault &f = list[i];
        // Upload faults are taken in requestBodyLimit() and the others in handle(), so each call
        // leaves the other kind, with its counts, untouched.
        if ((f.dropUploadAfterBytes >= 0) != forUpload || f.times == 0 || !subject.contains(f.match))
            continue;
        if (f.skip > 0) {
            --f.skip;
            continue;
        }
        // A copy, because removeAt() ends what f refers to.
        const Fault taken = f;
        if (f.times > 0 && --f.times == 0)
            list.removeAt(i);
        return taken;
    }
    return std::nullopt;
}

// ---- serving (server thread) ----

qint64 VLFakeFileSyncService::requestBodyLimit(const VLFakeHttpRequest &head)
{
    const Resource resource = resourceOf(head.method, head.path);
    if (resource == Resource::Unknown)
        return -1;
    const QByteArray subject = QByteArray::fromPercentEncoding(resourceRest(head.path));
    std::lock_guard<std::mutex> lock(m_stateMutex);
    // Decided from the head alone. Asking uses the fault up, so it must be asked once per request.
    // -1 means no limit.
    const std::optional<Fault> fault = takeFault(resource, subject, true);
    return fault ? fault->dropUploadAfterBytes : -1;
}

// requestClosed() works out the resource from the same head, so both change one counter.
// resetCounters() leaves m_inFlight alone, and requests still open then add to the next peak.
void VLFakeFileSyncService::requestOpened(const VLFakeHttpRequest &head)
{
    const Resource resource = resourceOf(head.method, head.path);
    std::lock_guard<std::mutex> lock(m_stateMutex);
    const int now = ++m_inFlight[resource];
    Counters &c = m_counters[resource];
    c.peakInFlight = qMax(c.peakInFlight, now);
}

void VLFakeFileSyncService::requestClosed(const VLFakeHttpRequest &head)
{
    const Resource resource = resourceOf(head.method, head.path);
    std::lock_guard<std::mutex> lock(m_stateMutex);
    --m_inFlight[resource];
}

const QByteArray VLFakeFileSyncService::kPlainPrefix = "/plain/";

// A plain store beside the sync resources: POST and PUT keep the body under the name and GET
// returns it. handle() turns to it before faults and tokens and before locking, so it locks for
// itself.
VLFakeHttpResponse VLFakeFileSyncService::servePlain(const VLFakeHttpRequest &request)
{
    const QByteArray name = request.path.mid(kPlainPrefix.size());
    std::lock_guard<std::mutex> lock(m_stateMutex);
    if (request.method == "POST" || request.method == "PUT") {
        m_plain.insert(name, request.body);
        return VLFakeHttpResponse::text(200, QByteArray());
    }
    const auto it = m_plain.constFind(name);
    if (request.method != "GET" || it == m_plain.constEnd())
        return VLFakeHttpResponse::text(404, "not found");
    return VLFakeHttpResponse::text(200, *it, "application/octet-stream");
}

// Counts a request that broke off and keeps the bytes of a segment upload, so that serveProbe()
// can report them and serveUpload() can continue from there.
void VLFakeFileSyncService::requestIncomplete(const VLFakeHttpRequest &partial)
{
    const Resource resource = resourceOf(partial.method, partial.path);
    std::lock_guard<std::mutex> lock(m_stateMutex);
    Counters &c = m_counters[resource];
    ++c.requests;
    c.bytesReceived += partial.body.size();
    const auto token = m_tokens.constFind(QString::fromLatin1(partial.header(kTokenHeader)));
    if (resource != Resource::SegmentUpload || token == m_tokens.constEnd() || token->revoked)
        return;
    const QByteArray hex = resourceRest(partial.path);
    if (!isLowerHex64(hex))
        return;
    const QByteArray digest = QByteArray::fromHex(hex);
    if (m_segments.contains(digest))
        return;
    // Keep what arrived after the bytes already held, so that the client can resume from there.
    const QByteArray held = m_partials.value(digest);
    QByteArray data = partial.body;
    const QByteArray range = partial.header("content-range");
    if (range.startsWith("bytes ")) {
        const qint64 from = range.mid(6).split('-').value(0).toLongLong();
        // A gap between the held bytes and the new ones cannot be joined. Otherwise the new bytes
        // replace the held ones from that offset: 100 held, a range from 60 and 50 bytes received
        // make 60 + 50 = 110.
        if (from > held.size())
            return;
        data = held.left(from) + partial.body;
    }
    // A full segment's worth is not kept as a part, since no digest is checked here; serveUpload()
    // judges the bytes once the rest has come.
    if (!data.isEmpty() && data.size() < kSegmentSize)
        m_partials.insert(digest, data);
}

// Counts the request, takes a fault, gets the answer and bends it, all under one lock. That lock
// is a plain std::mutex, so nothing called while it is held may lock it again.
VLFakeHttpResponse VLFakeFileSyncService::handle(const VLFakeHttpRequest &request)
{
    if (request.path.startsWith(kPlainPrefix))
        return servePlain(request);
    Call call { request };
    call.resource = resourceOf(request.method, request.path);
    call.rest = resourceRest(request.path);
    call.subject = QByteArray::fromPercentEncoding(call.rest);
    call.query = rawQuery(request.target);

    std::lock_guard<std::mutex> lock(m_stateMutex);
    Counters &counters = m_counters[call.resource];
    ++counters.requests;
    counters.bytesReceived += request.body.size();
    call.fault = takeFault(call.resource, call.subject, false);
    const std::optional<Fault> &fault = call.fault;

    VLFakeHttpResponse r;
    if (fault && fault->closeWithoutAnswer) {
        r.closeWithoutAnswer = true;
        return r;
    }
    // A status or result in the fault replaces the whole answer and serve() is not called, so
    // nothing is stored. Status 503 alone gives result 1; result 4 alone gives status 200.
    if (fault && (fault->status || fault->result)) {
        const int status = fault->status ? fault->status : 200;
        r = reply(status, fault->result ? *fault->result : resultForStatus(status),
            fault->body.value_or(QByteArray()));
    } else {
        // Here the request takes effect before its answer is spoilt, so a commit can succeed while
        // the client cannot read that it did. Of several body faults the last one below wins.
        r = serve(call);
        if (fault && fault->body)
            r.body = *fault->body;
        if (fault && fault->nestedBrackets > 0)
            r.body = QByteArray(fault->nestedBrackets, '[');
        if (fault && fault->gzipBombBytes >= 0) {
            r.body = gzipOfZeros(fault->gzipBombBytes);
            r.headers.append(qMakePair(QByteArray("Content-Encoding"), QByteArray("gzip")));
        }
        if (fault && fault->endlessBody) {
            // JSON allows leading spaces, so a reader that waits for the first value meets no
            // syntax error to stop at.
            r.body = QByteArray(64 * 1024, ' ');
            r.endlessChunked = true;
        }
    }
    if (fault && !fault->setCookie.isEmpty())
        r.headers.append(qMakePair(QByteArray("Set-Cookie"), fault->setCookie));
    qint64 served = request.method == "HEAD" ? 0 : r.body.size();
    if (fault) {
        // Flipping all eight bits always changes the byte, 0x41 to 0xbe for one, so a digest over
        // the body no longer fits.
        if (fault->corruptByteAt >= 0 && fault->corruptByteAt < r.body.size())
            r.body[int(fault->corruptByteAt)] = char(r.body.at(int(fault->corruptByteAt)) ^ 0xff);
        r.delayMs = fault->delayMs;
        if (fault->hold) {
            // Answers of a resource held since the last release share one gate. The lambda keeps
            // its own shared_ptr, so the gate lives on after releaseHeld() takes it from the map,
            // and reading the atomic needs no lock.
            std::shared_ptr<std::atomic<bool>> &gate = m_holds[call.resource];
            if (!gate)
                gate = std::make_shared<std::atomic<bool>>(false);
            ++m_held[call.resource];
            r.holdWhile = [released = gate] { return !released->load(); };
        }
        r.stallAfterBodyBytes = fault->stallAfterBytes;
        r.dropAfterBodyBytes = fault->dropAfterBytes;
        if (fault->dropAfterBytes >= 0)
            served = std::min(served, fault->dropAfterBytes);
        else if (fault->stallAfterBytes >= 0)
            served = std::min(served, fault->stallAfterBytes);
    }
    counters.bytesServed += served;
    return r;
}

// Compresses the given number of zero bytes into one gzip stream, block by block, so the
// uncompressed data is never whole in memory. 0 gives a valid empty stream, a failed
// deflateInit2() an empty array.
QByteArray VLFakeFileSyncService::gzipOfZeros(qint64 bytes)
{
    z_stream z {};
    // 16 above the window bits: a gzip header and trailer around the deflate stream.
    if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        return QByteArray();
    const QByteArray zeros(1024 * 1024, '\0');
    QByteArray out;
    char buffer[16384];
    qint64 left = bytes;
    int flush = Z_NO_FLUSH;
    do {
        const qint64 take = std::min<qint64>(left, zeros.size());
        left -= take;
        // Z_FINISH must come with the last block and not before: 2.5 MiB go in as 1, 1 and 0.5,
        // and only the third block ends the stream.
        flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
        z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(zeros.constData()));
        z.avail_in = uInt(take);
        // A full output buffer means deflate() may have more to give for this input, so it is
        // drained before the next block.
        do {
            z.next_out = reinterpret_cast<Bytef *>(buffer);
            z.avail_out = sizeof buffer;
            deflate(&z, flush);
            out.append(buffer, int(sizeof buffer - z.avail_out));
        } while (z.avail_out == 0);
    } while (flush != Z_FINISH);
    deflateEnd(&z);
    return out;
}

// Checks the token and passes the call to the method of its resource. An unknown resource is 404
// even without a token, and Token must work without one, as it gives them out.
VLFakeHttpResponse VLFakeFileSyncService::serve(Call &call)
{
    if (call.resource == Resource::Unknown)
        return fail(404);
    if (call.resource == Resource::Token)
        return serveToken(call);

    const auto token = m_tokens.constFind(QString::fromLatin1(call.request.header(kTokenHeader)));
    const bool valid = token != m_tokens.constEnd() && !token->revoked
        && (m_tokenLifetimeMs <= 0 || !token->age.hasExpired(m_tokenLifetimeMs));
    // The same refusal in two forms: fail(403) carries result 5120 + 3 = 5123 as well, so only the
    // status differs.
    if (!valid)
        return m_refuseWith200 ? reply(200, 5123) : fail(403);
    // Everything after this acts for the token's owner; the request itself cannot name another
    // user.
    call.userId = token->userId;

    if (call.request.method == "POST") {
        const QByteArray type = call.request.header("content-type");
        if (type != "application/x-www-form-urlencoded")
            note(QStringLiteral("POST %1 with content type \"%2\"")
                     .arg(QString::fromLatin1(call.request.path), QString::fromLatin1(type)));
    }

    switch (call.resource) {
    case Resource::Snapshot:
        return serveSnapshot(call);
    case Resource::RevisionLog:
        return serveRevisionLog(call);
    case Resource::EntryMeta:
        return serveEntryMeta(call);
    case Resource::ContentMeta:
        return serveContentMeta(call);
    case Resource::ContentAnnounce:
        return serveAnnounce(call);
    case Resource::SegmentProbe:
        return serveProbe(call);
    case Resource::SegmentUpload:
        return serveUpload(call);
    case Resource::SegmentDownload:
        return serveDownload(call);
    case Resource::RevisionCommit:
        return serveCommit(call);
    case Resource::DirectoryDelete:
        return serveDirectoryDelete(call);
    default:
        return fail(404);
    }
}

namespace {

// A JSON body the client wrote: compact, members in byte order, one line feed at the end.
void checkJsonForm(
    const QByteArray &body, const QString &what, const std::function<void(const QString &)> &note)
{
    if (!body.endsWith('\n'))
        note(what + QStringLiteral(": JSON body without its closing line feed"));
    const QByteArray text = body.endsWith('\n') ? body.chopped(1) : body;
    const QJsonDocument doc = QJsonDocument::fromJson(text);
    // Qt keeps object members sorted, so parsing and writing again gives the expected form:
    // {"b":1,"a":2} comes back as {"a":2,"b":1} and earns a note. A deviation is only noted, not
    // refused.
    if (doc.isObject() && doc.toJson(QJsonDocument::Compact) != text)
        note(what + QStringLiteral(": JSON body not compact with its members in byte order"));
}

} // namespace

// Trades a user's key for a new token. A malformed body is 400, an unknown user or wrong key 401.
// Earlier tokens are left alone, so a user can hold several.
VLFakeHttpResponse VLFakeFileSyncService::serveToken(Call &call)
{
    bool ok = false;
    const QJsonObject body = parseObject(call.request.body, &ok);
    if (!ok)
        return fail(400);
    checkJsonForm(call.request.body, QStringLiteral("tok"), [this](const QString &t) { note(t); });
    for (const char *member :
        { "auth_app", "auth_device", "auth_key", "des", "device", "plat", "user", "version" }) {
        if (!body.value(QLatin1String(member)).isString())
            return fail(400);
    }
    if (body.value(QStringLiteral("version")).toString() != QStringLiteral("100"))
        return fail(400);
    const QString userId = body.value(QStringLiteral("user")).toString();
    const auto user = m_users.constFind(userId);
    // An empty key belongs to a user that only test calls such as putFile() have made; without
    // this check an empty auth_key would sign in.
    if (user == m_users.constEnd() || user->key.isEmpty()
        || user->key != body.value(QStringLiteral("auth_key")).toString())
        return fail(401);
    QByteArray raw(24, '\0');
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(raw.data()), 6);
    const QString text = QString::fromLatin1(raw.toBase64());
    Token &token = m_tokens[text];
    token.userId = userId;
    token.device = body.value(QStringLiteral("device")).toString();
    token.age.start();
    return jsonReply({ { QStringLiteral("tk"), text } });
}

// Gives the snapshot items together with the latest revision number, both read under one lock, so
// that the number fits the items. An app not seen before gets an empty tree.
VLFakeHttpResponse VLFakeFileSyncService::serveSnapshot(Call &call)
{
    if (call.app().isEmpty())
        return fail(400);
    if (call.query.value("snap_ver") != "2")
        note(QStringLiteral("sp without snap_ver=2"));
    const VLFakeFileSyncTree &tree = treeOf(call.userId, call.app());
    if (!tree.snapshotAvailable)
        return fail(404);
    QJsonArray items;
    for (const QJsonObject &item : tree.snapshotItems())
        items.append(item);
    VLFakeHttpResponse r = jsonReply({ { QStringLiteral("rn"), QString::number(tree.latestRevision()) },
        { QStringLiteral("items"), items } });
    r.headers.append({ "X-Vorlane-FileSync-Snapshot-Meta",
        "rn=" + QByteArray::number(tree.latestRevision()) + ";count=" + QByteArray::number(items.size()) });
    return r;
}

// Sends at most m_pageSize revisions from n on; for more the client asks again. If the log no
// longer reaches back to n, the answer is status 200 with result 7 and no list.
VLFakeHttpResponse VLFakeFileSyncService::serveRevisionLog(Call &call)
{
    const std::optional<quint64> n = decimal(QString::fromLatin1(call.rest));
    // Revision numbers are 32 bits wide; a larger one would be cut by the cast below and name a
    // wrong revision: 4294967297 would become 1.
    if (!n || *n > 0xffffffffu || call.app().isEmpty())
        return fail(400);
    const VLFakeFileSyncTree &tree = treeOf(call.userId, call.app());
    if (!tree.reachesBackTo(quint32(*n)))
        return reply(200, 7);
    QJsonArray revs;
    for (const VLFakeFileSyncRevision &r : tree.revisionsFrom(quint32(*n), m_pageSize))
        revs.append(r.toJson());
    return jsonReply({ { QStringLiteral("revs"), revs } });
}

VLFakeHttpResponse VLFakeFileSyncService::serveEntryMeta(Call &call)
{
    if (call.subject.isEmpty() || call.app().isEmpty())
        return fail(400);
    const VLFakeFileSyncEntry *e = treeOf(call.userId, call.app()).find(call.subject);
    if (!e)
        return fail(404);
    return jsonReply({ { QStringLiteral("path"), QString::fromLatin1(call.subject.toBase64()) },
        { QStringLiteral("mt"), qint64(e->mtime) }, { QStringLiteral("size"), qint64(e->size) },
        { QStringLiteral("fh"), QString::fromLatin1(e->fh.toBase64()) },
        { QStringLiteral("is_dir"), e->isDir }, { QStringLiteral("rn"), qint64(e->rn) },
        { QStringLiteral("rev_time"), qint64(e->revTime) } });
}

// Lists the segments of a content in order, each with the signature serveDownload() asks for.
// Clients get signatures nowhere else, so a download has to begin here.
VLFakeHttpResponse VLFakeFileSyncService::serveContentMeta(Call &call)
{
    if (!isLowerHex64(call.rest)) {
        note(QStringLiteral("meta address without a lower-case hex digest"));
        return fail(400);
    }
    if (call.app().isEmpty())
        note(QStringLiteral("meta GET without app"));
    const QByteArray fh = QByteArray::fromHex(call.rest);
    QJsonArray sin;
    // Empty content has no segments and needs no announcement, so it is known to every user.
    if (fh == sha256(QByteArray())) {
        return jsonReply({ { QStringLiteral("size"), QStringLiteral("0") }, { QStringLiteral("sin"), sin } });
    }
    const auto content = m_contents.constFind(fh);
    // A content that only another user has is refused like one that does not exist.
    if (!m_users[call.userId].contents.contains(fh) || content == m_contents.constEnd())
        return fail(404);
    for (const QByteArray &digest : content->segments) {
        sin.append(QJsonObject { { QStringLiteral("hash"), QString::fromLatin1(digest.toBase64()) },
            { QStringLiteral("sig"), QString::fromLatin1(segmentSig(call.userId, digest)) } });
    }
    return jsonReply(
        { { QStringLiteral("size"), QString::number(content->size) }, { QStringLiteral("sin"), sin } });
}

// Called twice for new content as a rule. The first call finds segments missing and returns "bt",
// a bitmap of those already held; the client uploads the others and announces again, and then the
// content is recorded and the answer is "exist". Result 4 means that digests, segment count or
// lengths do not agree.
VLFakeHttpResponse VLFakeFileSyncService::serveAnnounce(Call &call)
{
    if (!isLowerHex64(call.rest)) {
        note(QStringLiteral("meta address without a lower-case hex digest"));
        return fail(400);
    }
    if (call.query.contains("app"))
        note(QStringLiteral("meta POST with an app query"));
    bool ok = false;
    const QJsonObject body = parseObject(call.request.body, &ok);
    const std::optional<QByteArray> hash = base64(body.value(QStringLiteral("hash")), 32);
    const std::optional<QByteArray> hashs = base64(body.value(QStringLiteral("hashs")));
    const std::optional<quint64> size = decimal(body.value(QStringLiteral("size")));
    // hashs is the segment digests in a row, 32 bytes each. Empty content has none and so cannot
    // be announced.
    if (!ok || !hash || !hashs || !size || hashs->isEmpty() || hashs->size() % 32)
        return fail(400);
    checkJsonForm(call.request.body, QStringLiteral("meta"), [this](const QString &t) { note(t); });

    QList<QByteArray> segments;
    for (int i = 0; i < hashs->size(); i += 32)
        segments.append(hashs->mid(i, 32));
    // Rounds up: kSegmentSize bytes need one segment, one byte more needs two.
    const quint64 expected = (*size + kSegmentSize - 1) / kSegmentSize;
    if (sha256(*hashs) != *hash || quint64(segments.size()) != expected)
        return reply(200, 4);

    const QByteArray fh = QByteArray::fromHex(call.rest);
    User &user = m_users[call.userId];
    const auto known = m_contents.constFind(fh);
    if (user.contents.contains(fh) && known != m_contents.constEnd() && known->segments == segments)
        return jsonReply({ { QStringLiteral("exist"), QStringLiteral("1") } });

    // One bit per segment, lowest bit first: 10 segments take (10 + 7) / 8 = 2 bytes, and segment
    // 9 is bit 1 of the second byte, value 2. Segments count as held whoever uploaded them.
    QByteArray bitmap((segments.size() + 7) / 8, '\0');
    bool all = true;
    for (int i = 0; i < segments.size(); ++i) {
        if (m_segments.contains(segments[i]))
            bitmap[i / 8] = char(bitmap.at(i / 8) | (1 << (i % 8)));
        else
            all = false;
    }
    if (!all)
        return jsonReply({ { QStringLiteral("bt"), QString::fromLatin1(bitmap.toBase64()) } });

    // Every segment is here: the content must be what its address names before it is kept.
    QCryptographicHash whole(QCryptographicHash::Sha256);
    for (int i = 0; i < segments.size(); ++i) {
        const QByteArray &segment = m_segments[segments[i]];
        // Every segment must be full except the last, which holds the rest of the size.
        const qint64 length = std::min<qint64>(kSegmentSize, qint64(*size) - qint64(i) * kSegmentSize);
        if (segment.size() != length)
            return reply(200, 4);
        if (m_verifyContent)
            whole.addData(segment);
    }
    // The check of hashs above covers only the list of digests; this one ties the bytes themselves
    // to the address.
    if (m_verifyContent && whole.result() != fh)
        return reply(200, 4);
    m_contents.insert(fh, Content { qint64(*size), segments });
    user.contents.insert(fh);
    return jsonReply({ { QStringLiteral("exist"), QStringLiteral("1") } });
}

// Reports the held bytes of a segment as the Content-Length of a HEAD answer, which is where an
// upload can go on. An unknown segment gives 0, not an error.
VLFakeHttpResponse VLFakeFileSyncService::serveProbe(Call &call)
{
    if (!isLowerHex64(call.rest))
        return fail(400);
    const QByteArray digest = QByteArray::fromHex(call.rest);
    const qint64 held
        = m_segments.contains(digest) ? m_segments.value(digest).size() : m_partials.value(digest).size();
    VLFakeHttpResponse r = reply(200, 0);
    r.headers.append({ "Content-Length", QByteArray::number(held) });
    return r;
}

// Takes a segment whole or from an offset up to its end; one held already is accepted again
// without a look at the bytes. Result 4 after a gap keeps the earlier part, while result 4 for a
// wrong digest or size has dropped it, so the client starts from 0.
VLFakeHttpResponse VLFakeFileSyncService::serveUpload(Call &call)
{
    if (!isLowerHex64(call.rest))
        return fail(400);
    const QByteArray digest = QByteArray::fromHex(call.rest);
    const QByteArray &body = call.request.body;
    QByteArray data = body;
    const QByteArray range = call.request.header("content-range");
    if (!range.isEmpty()) {
        // "bytes h-e/L"
        const QList<QByteArray> parts
            = range.startsWith("bytes ") ? range.mid(6).split('/') : QList<QByteArray>();
        const QList<QByteArray> span = parts.value(0).split('-');
        bool ok1 = false, ok2 = false, ok3 = false;
        const qint64 from = span.value(0).toLongLong(&ok1);
        const qint64 last = span.value(1).toLongLong(&ok2);
        const qint64 total = parts.value(1).toLongLong(&ok3);
        // A range must run to the end of the segment and match the body: "bytes 60-99/100" needs
        // 40 bytes, and "bytes 60-79/100" is refused, as 79 is not 100 - 1.
        if (parts.size() != 2 || span.size() != 2 || !ok1 || !ok2 || !ok3 || from < 0 || last != total - 1
            || last - from + 1 != body.size() || total > kSegmentSize)
            return fail(400);
        if (m_segments.contains(digest))
            return reply(200, 0);
        const QByteArray held = m_partials.value(digest);
        if (from > held.size())
            return reply(200, 4);
        data = held.left(from) + body;
    } else if (m_segments.contains(digest)) {
        return reply(200, 0);
    }
    m_partials.remove(digest);
    if (data.size() > kSegmentSize || (m_verifySegments && sha256(data) != digest))
        return reply(200, 4);
    m_segments.insert(digest, data);
    return reply(200, 0);
}

// Sends a segment whole with 200 or in part with 206. A wrong signature and a missing segment give
// the same 404. A Range it cannot use is ignored and the whole segment sent, so a client has to
// look at the status.
VLFakeHttpResponse VLFakeFileSyncService::serveDownload(Call &call)
{
    if (!isLowerHex64(call.rest))
        return fail(400);
    const QByteArray digest = QByteArray::fromHex(call.rest);
    const auto segment = m_segments.constFind(digest);
    // The query value is compared as sent, so a percent-encoded '=' does not match.
    if (segment == m_segments.constEnd() || call.query.value("sig") != segmentSig(call.userId, digest))
        return fail(404);
    const QByteArray &data = segment.value();
    const qint64 length = data.size();
    const QByteArray range = call.request.header("range");
    const bool ignoreRange = call.fault && call.fault->ignoreRange;
    if (range.startsWith("bytes=") && !range.contains(',') && !ignoreRange) {
        const QList<QByteArray> span = range.mid(6).split('-');
        bool okFrom = false, okLast = true;
        const qint64 from = span.value(0).toLongLong(&okFrom);
        // "900-" is open and runs to the end. "-5" has no start, fails the conversion and is
        // ignored.
        const bool open = span.value(1).isEmpty();
        qint64 last = open ? length - 1 : span.value(1).toLongLong(&okLast);
        if (span.size() == 2 && okFrom && okLast && from >= 0
            && (open || last >= from)) { // else the range is ignored
            if (from >= length) {
                VLFakeHttpResponse r = fail(416);
                r.headers.append({ "Content-Range", "bytes */" + QByteArray::number(length) });
                return r;
            }
            // An end past the segment is cut: "bytes=900-1999" of 1000 bytes sends 100 bytes as
            // "bytes 900-999/1000".
            last = std::min(last, length - 1);
            VLFakeHttpResponse r = reply(206, 0, data.mid(from, last - from + 1), "application/octet-stream");
            r.headers.append({ "Content-Range",
                "bytes " + QByteArray::number(from) + '-' + QByteArray::number(last) + '/'
                    + QByteArray::number(length) });
            return r;
        }
    }
    return reply(200, 0, data, "application/octet-stream");
}

// Writes one change to the tree if the client knew the current state, shown by sending the entry's
// revision number as p_rev. Op 1 removes; 0 and 2 both put a file or directory. Malformed input is
// 400, while refusals by state come as 200 with a result number and leave the tree unchanged.
VLFakeHttpResponse VLFakeFileSyncService::serveCommit(Call &call)
{
    const QByteArray &path = call.subject;
    if (path.isEmpty() || call.app().isEmpty())
        return fail(400);
    bool ok = false;
    const QJsonObject body = parseObject(call.request.body, &ok);
    if (!ok)
        return fail(400);
    checkJsonForm(call.request.body, QStringLiteral("rev"), [this](const QString &t) { note(t); });
    const QString op = body.value(QStringLiteral("op")).toString();
    const QString ft = body.value(QStringLiteral("ft")).toString();
    const std::optional<QByteArray> fh = base64(body.value(QStringLiteral("fh")), 32);
    const std::optional<quint64> mt = decimal(body.value(QStringLiteral("mt")));
    const std::optional<quint64> pRev = decimal(body.value(QStringLiteral("p_rev")));
    const std::optional<quint64> size = decimal(body.value(QStringLiteral("size")));
    if ((op != QLatin1String("0") && op != QLatin1String("1") && op != QLatin1String("2"))
        || (ft != QLatin1String("0") && ft != QLatin1String("1")) || !fh || !mt || !pRev
        || *pRev > 0xffffffffu || !size)
        return fail(400);
    if (body.contains(QStringLiteral("sig")) && !base64(body.value(QStringLiteral("sig")), 32))
        return fail(400);
    for (const char *flag : { "ur", "ir", "ow", "r_on_c" }) {
        if (body.contains(QLatin1String(flag)) && !body.value(QLatin1String(flag)).isBool())
            return fail(400);
    }
    const bool overwrite = body.value(QStringLiteral("ow")).toBool();
    const bool renameOnConflict = body.value(QStringLiteral("r_on_c")).toBool();

    VLFakeFileSyncTree &tree = treeOf(call.userId, call.app());
    const VLFakeFileSyncEntry *existing = tree.find(path);
    if (op == QLatin1String("1")) {
        if (!existing)
            return reply(200, 2);
        // The entry changed since the client last saw it, so removing it would lose a newer
        // version.
        if (existing->rn != *pRev)
            return reply(200, 3);
        if (existing->isDir && !tree.below(path).isEmpty())
            return reply(200, 8);
        return jsonReply(tree.remove(path).toJson());
    }

    const bool isDir = ft == QLatin1String("1");
    if (!isDir) {
        // A file can be committed only when this user has its content, in the size given. Empty
        // content is the exception, since it cannot be announced.
        const bool empty = *size == 0 && *fh == sha256(QByteArray());
        const auto content = m_contents.constFind(*fh);
        const bool stored = m_users[call.userId].contents.contains(*fh) && content != m_contents.constEnd()
            && quint64(content->size) == *size;
        if (!empty && !stored)
            return reply(200, 4);
    }
    // Walks the folders above the path: for "a/b/c" it looks at "a" and "a/b". A missing one is
    // accepted, a file in that place is not.
    for (int slash = path.indexOf('/'); slash >= 0; slash = path.indexOf('/', slash + 1)) {
        const VLFakeFileSyncEntry *ancestor = tree.find(path.left(slash));
        if (ancestor && !ancestor->isDir)
            return reply(200, 6);
    }
    QByteArray target = path;
    // A file and a directory cannot share a path. A file also clashes with entries below it, even
    // if the directory has no entry of its own.
    const bool typeClash = (existing && existing->isDir != isDir) || (!isDir && !tree.below(path).isEmpty());
    // With the entry at revision 5 and p_rev 3 the client has not seen the last change. Without an
    // entry p_rev is not compared.
    const bool stale = existing && existing->rn != *pRev;
    if (typeClash || stale) {
        // Renaming comes first, even if ow is set too. Overwriting settles a stale p_rev only; a
        // clash of types is refused with 6.
        if (renameOnConflict)
            target = conflictName(tree, path);
        else if (typeClash || !overwrite)
            return reply(200, 6);
    }
    VLFakeFileSyncEntry entry;
    entry.isDir = isDir;
    entry.fh = *fh;
    entry.size = isDir ? 0 : *size;
    entry.mtime = *mt;
    return jsonReply(tree.put(target, entry).toJson());
}

// Removes a directory after all that lies below it and lists a revision for each. With entries
// below and force "false" it changes nothing and answers 8; a file or an unknown path gives 2.
VLFakeHttpResponse VLFakeFileSyncService::serveDirectoryDelete(Call &call)
{
    const QByteArray &path = call.subject;
    if (path.isEmpty() || call.app().isEmpty())
        return fail(400);
    // Unlike the bodies checkJsonForm() looks at, this one is expected to have no closing line
    // feed.
    if (call.request.body.endsWith('\n'))
        note(QStringLiteral("dir body ends with a line feed"));
    bool ok = false;
    const QJsonObject body = parseObject(call.request.body, &ok);
    const QString force = body.value(QStringLiteral("force")).toString();
    if (!ok || body.value(QStringLiteral("op")).toString() != QLatin1String("1")
        || (force != QLatin1String("true") && force != QLatin1String("false")))
        return fail(400);

    VLFakeFileSyncTree &tree = treeOf(call.userId, call.app());
    const VLFakeFileSyncEntry *existing = tree.find(path);
    const QList<QByteArray> below = tree.below(path);
    // A directory counts as there if something lies below it, even without an entry of its own.
    if ((existing && !existing->isDir) || (!existing && below.isEmpty()))
        return reply(200, 2);
    if (!below.isEmpty() && force != QLatin1String("true"))
        return reply(200, 8);
    QJsonArray revs;
    auto removeOne = [&](const QByteArray &p) {
        const VLFakeFileSyncRevision r = tree.remove(p);
        revs.append(QJsonObject { { QStringLiteral("path"), QString::fromLatin1(p.toBase64()) },
            { QStringLiteral("rn"), qint64(r.rn) } });
    };
    for (const QByteArray &p : below)
        removeOne(p);
    // After the removals the pointer is only tested for null, not followed.
    if (existing)
        removeOne(path);
    return jsonReply({ { QStringLiteral("revs"), revs } });
}
