#pragma once

#include "tests/fakes/VLFakeFileSyncTree.h"
#include "tests/fakes/VLFakeHttpServer.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

// The maker's file-sync service, in-process on 127.0.0.1: users, session tokens, apps with their
// trees and revision logs, a content store of 4 MiB segments named by their SHA-256, and every
// resource below "<baseUrl>/filesync/". Its trees are the oracle of the engine's tests: after a
// sync the engine's local state must equal tree(). A test also acts as another device (putFile,
// makeDirectory, removeEntry), revokes tokens, shortens a log, and injects faults per resource.
//
// Written on its own, with Qt's JSON, Base64 and SHA-256, so that it cannot share a bug with the
// engine it tests.
//
// How it answers where the protocol leaves the service open:
// - Every answer carries "X-Vorlane-FileSync-Ret". Success is 0; an HTTP error 4xx carries
//   5120 + (status - 400) (so 403 carries 5123, 404 5124), 5xx carries 1. Results of status 200:
//   2 the path does not exist, 3 revision mismatch, 4 content or segment refused (unknown content,
//   digests that do not match, an upload range that leaves a gap), 6 conflict, 7 the log no longer
//   reaches back, 8 directory not empty.
// - "tok": the body must be a JSON object whose eight members are strings, "version" "100";
//   "user" must be a registered user and "auth_key" its key (else 401). The token is the canonical
//   Base64 of 24 random bytes, so it survives the client's decode and encode unchanged.
// - A request without a valid token (unknown, revoked, or older than the token lifetime) gets 403,
//   or with setRefuseTokenWith200() status 200 and result 5123.
// - Apps exist per user from their first use. "sp" gives {"rn": latest revision as text, "items"}
//   and the header "X-Vorlane-FileSync-Snapshot-Meta: rn=<latest>;count=<items>"; 404 when a test
//   has made the snapshot unavailable.
// - "revs/<n>": result 7 when revisions numbered n or more were dropped (setLogHorizon); else the
//   revisions numbered n or more, oldest first, at most setLogPageSize() (100 unless set) per answer.
// - Paths are independent keys: storing "a/b" makes no entry for "a"; a folder entry comes only
//   from a commit with "ft" "1" (or makeDirectory).
// - Revision entries carry every member as a string; a deletion carries the last facts of the
//   entry it removed. "rev_time" is in seconds since 1970.
// - "rev": the body's numbers must be decimal text, digests canonical Base64 of 32 bytes, flags
//   JSON true (else 400). Adding or modifying a file needs content the user has stored (or the
//   empty content) with the same size (else result 4). When the path holds revision R and "p_rev"
//   is not R: "ow" overwrites, "r_on_c" stores the change as "<name> (conflicted copy N)<.ext>"
//   beside it and answers that entry, otherwise result 6. A file over a folder (or below a file)
//   is result 6 too. A delete ("op" "1") of a missing path is 2, of another revision 3, of a
//   folder that holds entries 8. "ur" and "ir" are kept in the request log and change nothing.
// - "dir": the body must be JSON {"op":"1","force":"true"|"false"} (else 400). A path with neither
//   a folder entry nor entries below it is result 2; entries below without force are 8. Otherwise
//   every entry below, deepest first, then the folder's own entry, is removed, each in its own
//   revision, and the answer lists them as {"path", "rn" (a JSON number)}.
// - "meta" GET needs content the user has stored (else 404); "sig" of a segment is the Base64 of
//   SHA-256 over a secret of this fake, the user id and the segment digest, so it may hold '+', '/'
//   and '='; the query is read raw. "seg" GET with a wrong "sig" or an unknown segment is 404.
// - "meta" POST checks that "hash" is the SHA-256 of "hashs" and that the segment count fits
//   "size" (else result 4). When every segment is held, the whole content is checked against the
//   digest in the address and stored for the user ({"exist":"1"}); else "bt" marks the held ones.
// - "seg" HEAD: status 200 and Content-Length = bytes held of that segment (the whole length when
//   complete, 0 when unknown). "seg" POST appends at the Content-Range start (which must not lie
//   beyond the bytes held) or takes the body as the whole segment; a segment whose bytes do not
//   hash to its name is dropped with result 4 (unless setVerifySegments(false)). Bytes of an upload cut off
//   are kept for a resume. A ranged GET ("bytes=a-b", "bytes=a-") answers 206 with Content-Range; a start
//   beyond the segment 416.
//
// Threads: the server runs on its own thread; every public call may come from any thread. All
// state is guarded by one mutex.
class VLFakeFileSyncService : public VLFakeHttpServer {
public:
    static constexpr qint64 kSegmentSize = 4 * 1024 * 1024;

    enum class Resource {
        Token, // POST tok
        Snapshot, // GET sp
        RevisionLog, // GET revs/<n>
        EntryMeta, // GET in/meta/<path>
        ContentMeta, // GET meta/<hex>
        ContentAnnounce, // POST meta/<hex>
        SegmentProbe, // HEAD seg/<hex>
        SegmentUpload, // POST seg/<hex>
        SegmentDownload, // GET seg/<hex>
        RevisionCommit, // POST rev/<path>
        DirectoryDelete, // POST dir/<path>
        Unknown,
    };

    // A fault applies to the next `times` requests of its resource (-1: all) whose inner path or
    // digest contains `match` (empty: any), after letting the first `skip` of them pass.
    struct Fault {
        int times = -1;
        int skip = 0;
        QByteArray match;
        // Refusals: with a status or a result, the request changes nothing and is answered with
        // them (a result alone goes with status 200, a status alone with its own result) and with
        // `body` or nothing.
        int status = 0;
        std::optional<int> result;
        // The request is served, and its answer body replaced (unparsable JSON, a wrong path...).
        std::optional<QByteArray> body;
        bool ignoreRange = false; // a ranged segment GET gets the whole segment, status 200
        qint64 corruptByteAt = -1; // that byte of the answer body is flipped
        int delayMs = 0; // the answer leaves this much later
        // The request is served when it arrives (what it changes is changed, its answer is made
        // then), and the answer leaves only at releaseHeld(): a test acts between the two.
        bool hold = false;
        qint64 stallAfterBytes = -1; // head and that many body bytes, then silence
        qint64 dropAfterBytes = -1; // head and that many body bytes, then the connection closes
        qint64 dropUploadAfterBytes = -1; // the request body is cut after that many bytes
        bool closeWithoutAnswer = false; // the connection closes; the request changes nothing
        // Hostile answers; each replaces the body of a served request.
        int nestedBrackets = 0; // > 0: the body is that many "[" and nothing else
        qint64 gzipBombBytes = -1; // >= 0: gzip of that many zero bytes, "Content-Encoding: gzip"
        bool endlessBody = false; // a chunked body that never ends (while the client reads)
        QByteArray setCookie; // not empty: the answer also carries "Set-Cookie" with this value
    };

    struct Counters {
        int requests = 0;
        int peakInFlight = 0; // most requests of the resource under way at once
        qint64 bytesReceived = 0; // request bodies, cut-off uploads included
        qint64 bytesServed = 0; // answer bodies as handed to the connection (after drops and stalls)
    };

    VLFakeFileSyncService();
    ~VLFakeFileSyncService() override;

    // "<baseUrl>/filesync": the address the engine's requests are built on.
    QString serviceUrl() const { return baseUrl() + QStringLiteral("/filesync"); }

    // Users and tokens.
    // Registers (or re-keys) a user; the user id is the name given. Returns it.
    QString addUser(const QString &userId, const QString &key);
    QStringList tokens(const QString &userId) const; // valid tokens, oldest first
    void revokeTokens(const QString &userId);
    void revokeToken(const QString &token);
    void setTokenLifetimeMs(qint64 ms); // 0: tokens never expire
    void setRefuseTokenWith200(bool on);

    // Another device: each call changes the tree directly and appends one revision per entry
    // changed; it returns the last revision number. Paths are taken as given, unchecked, so a test
    // can plant hostile ones.
    quint32 putFile(const QString &userId, const QString &app, const QString &path, const QByteArray &content,
        quint64 mtime = 1700000000);
    quint32 makeDirectory(
        const QString &userId, const QString &app, const QString &path, quint64 mtime = 1700000000);
    // Removes a file, or a folder with everything below it; 0 when nothing was there.
    quint32 removeEntry(const QString &userId, const QString &app, const QString &path);
    // A revision entry sent exactly as given (bad members, unknown operations); see the tree.
    quint32 appendRawRevision(
        const QString &userId, const QString &app, const QJsonObject &entry, bool inSnapshot = false);
    void setLogHorizon(const QString &userId, const QString &app, quint32 oldestKept);
    void setSnapshotAvailable(const QString &userId, const QString &app, bool available);
    void setLogPageSize(int size);
    // Whether an announce whose segments are all held checks the whole content against the digest
    // in its address (on by default; a benchmark may spare the second pass over the bytes). Each
    // segment is always checked against its own name.
    void setVerifyContentDigest(bool on);
    // Whether each uploaded segment is checked against its name (on by default). A benchmark turns
    // it off so that this fake's hashing, on its one thread, does not set the pace.
    void setVerifySegments(bool on);

    // The oracle.
    QMap<QString, VLFakeFileSyncEntry> tree(const QString &userId, const QString &app) const;
    QList<VLFakeFileSyncRevision> revisions(const QString &userId, const QString &app) const;
    quint32 latestRevision(const QString &userId, const QString &app) const;
    // The content of a file of the tree, assembled from the segment store; empty when unknown.
    std::optional<QByteArray> fileContent(
        const QString &userId, const QString &app, const QString &path) const;
    bool hasSegment(const QByteArray &hexDigest) const;
    qint64 heldSegmentBytes(const QByteArray &hexDigest) const; // complete or partial

    // Faults and counters.
    void injectFault(Resource resource, const Fault &fault);
    void clearFaults();
    Counters counters(Resource resource) const;
    void resetCounters();
    // Answers of the resource held by a fault's "hold" since its last release (served, not sent).
    int heldAnswers(Resource resource) const;
    // Lets every held answer of the resource leave.
    void releaseHeld(Resource resource);
    // A plain store beside the service, for baselines that move the same bytes without the
    // protocol: POST "<baseUrl>/plain/<name>" keeps the body, GET gives it back (404 when unknown).
    // No token, no checks.
    static const QByteArray kPlainPrefix;

    // What clients did that departs from the wire format without being refused (a JSON body not
    // sorted or compact, without its line feed...), one line each.
    QStringList protocolNotes() const;

    static Resource resourceOf(const QByteArray &method, const QByteArray &path);
    // A gzip stream that decodes to `bytes` zero bytes (about a thousandth of that in size).
    static QByteArray gzipOfZeros(qint64 bytes);

protected:
    VLFakeHttpResponse handle(const VLFakeHttpRequest &request) override;
    qint64 requestBodyLimit(const VLFakeHttpRequest &head) override;
    void requestIncomplete(const VLFakeHttpRequest &partial) override;
    void requestOpened(const VLFakeHttpRequest &head) override;
    void requestClosed(const VLFakeHttpRequest &head) override;

private:
    struct Content {
        qint64 size = 0;
        QList<QByteArray> segments; // raw 32-byte digests in order
    };
    struct User {
        QString key;
        QSet<QByteArray> contents; // raw fh of the contents the user may read
        QMap<QString, VLFakeFileSyncTree> apps;
    };
    struct Token {
        QString userId;
        QString device;
        QElapsedTimer age;
        bool revoked = false;
    };
    struct Call; // one request being served

    VLFakeHttpResponse serve(Call &call);
    VLFakeHttpResponse serveToken(Call &call);
    VLFakeHttpResponse serveSnapshot(Call &call);
    VLFakeHttpResponse serveRevisionLog(Call &call);
    VLFakeHttpResponse serveEntryMeta(Call &call);
    VLFakeHttpResponse serveContentMeta(Call &call);
    VLFakeHttpResponse serveAnnounce(Call &call);
    VLFakeHttpResponse serveProbe(Call &call);
    VLFakeHttpResponse serveUpload(Call &call);
    VLFakeHttpResponse serveDownload(Call &call);
    VLFakeHttpResponse serveCommit(Call &call);
    VLFakeHttpResponse serveDirectoryDelete(Call &call);
    VLFakeHttpResponse servePlain(const VLFakeHttpRequest &request);

    std::optional<Fault> takeFault(Resource resource, const QByteArray &subject, bool forUpload);
    VLFakeFileSyncTree &treeOf(const QString &userId, const QString &app);
    const VLFakeFileSyncTree *findTree(const QString &userId, const QString &app) const;
    QByteArray storeContent(const QString &userId, const QByteArray &content);
    QByteArray segmentSig(const QString &userId, const QByteArray &digest) const;
    QByteArray conflictName(const VLFakeFileSyncTree &tree, const QByteArray &path) const;
    void note(const QString &text);

    mutable std::mutex m_stateMutex; // guards everything below
    QMap<QString, User> m_users;
    QHash<QString, Token> m_tokens;
    QHash<QByteArray, Content> m_contents; // by raw fh
    QHash<QByteArray, QByteArray> m_segments; // complete segments by raw digest
    QHash<QByteArray, QByteArray> m_partials; // bytes held of interrupted uploads by raw digest
    QMap<Resource, QList<Fault>> m_faults;
    QMap<Resource, Counters> m_counters;
    QMap<Resource, int> m_inFlight;
    // Per resource: the gate its held answers wait on (set when released) and how many wait.
    QMap<Resource, std::shared_ptr<std::atomic<bool>>> m_holds;
    QMap<Resource, int> m_held;
    QHash<QByteArray, QByteArray> m_plain; // the plain store by name
    QStringList m_notes;
    QByteArray m_secret;
    qint64 m_tokenLifetimeMs = 0;
    bool m_refuseWith200 = false;
    bool m_verifyContent = true;
    bool m_verifySegments = true;
    int m_pageSize = 100;
};
