// Protocol conformance of the file-sync fake, spoken to over a raw socket so that every byte of the
// exchange (100-continue, HEAD lengths, ranges, cut-off bodies) is what the test says it is.
#include "tests/fakes/VLFakeFileSyncService.h"

#include <QCryptographicHash>
#include <QHash>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpSocket>

#include <gtest/gtest.h>

namespace {

using Resource = VLFakeFileSyncService::Resource;
using Fault = VLFakeFileSyncService::Fault;

// Content is cut at the fake's own segment size, so the tests follow if that size changes.
const qint64 kSeg = VLFakeFileSyncService::kSegmentSize;

// Digests of the larger contents are remembered: the tests name the same segment many times, and
// hashing it each time would be most of their run time.
QByteArray sha(const QByteArray &d)
{
    static QHash<QByteArray, QByteArray> known;
    // Returns the raw 32 bytes; callers turn them into hex for URLs and Base64 for JSON members.
    // Small contents are hashed directly, as remembering them would save little.
    if (d.size() < 65536)
        return QCryptographicHash::hash(d, QCryptographicHash::Sha256);
    auto it = known.find(d);
    if (it == known.end())
        it = known.insert(d, QCryptographicHash::hash(d, QCryptographicHash::Sha256));
    return *it;
}

QByteArray b64(const QByteArray &d)
{
    return d.toBase64();
}

// The defaults stand for "no answer": a reply with status 0 means that the connection failed or
// closed before the headers were complete.
struct Reply {
    int status = 0;
    QMap<QByteArray, QByteArray> headers; // lower-case names
    QByteArray body;
    bool sawContinue = false;
    bool complete = false; // the whole body announced by Content-Length arrived

    // A missing result header gives -1, so that it cannot pass for the success value 0.
    int ret() const
    {
        return headers.contains("x-vorlane-filesync-ret") ? headers.value("x-vorlane-filesync-ret").toInt()
                                                          : -1;
    }
    QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
    // Gives an empty string for a missing member and also for a number. Members sent as JSON
    // numbers, such as the entry meta's "size", have to be read through json().
    QString str(const char *member) const { return json().value(QLatin1String(member)).toString(); }
};

// One request on a fresh connection; blocking, which is fine because the fake has its own thread.
Reply exchange(quint16 port, const QByteArray &method, const QByteArray &target,
    const QList<QPair<QByteArray, QByteArray>> &headers, const QByteArray &body, bool expectContinue)
{
    // Returned as it is when connecting fails or the headers do not end. The 5000 ms limits apply
    // to each wait for more data, not to the whole exchange.
    Reply r;
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, port);
    if (!s.waitForConnected(5000))
        return r;
    QByteArray head = method + ' ' + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    for (const auto &h : headers)
        head += h.first + ": " + h.second + "\r\n";
    if (method == "POST")
        head += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    if (expectContinue)
        head += "Expect: 100-continue\r\n";
    s.write(head + "\r\n");
    QByteArray buf;
    // The body is held back until the interim answer has come, as a client that sends Expect does.
    if (expectContinue) {
        while (!buf.contains("\r\n\r\n") && s.waitForReadyRead(5000))
            buf += s.readAll();
        r.sawContinue = buf.startsWith("HTTP/1.1 100 Continue\r\n\r\n");
        // Drops the interim answer together with its blank line; otherwise the next loop would
        // take that blank line for the end of the final headers.
        buf.remove(0, buf.indexOf("\r\n\r\n") + 4);
    }
    s.write(body);
    while (!buf.contains("\r\n\r\n") && s.waitForReadyRead(5000))
        buf += s.readAll();
    const int end = buf.indexOf("\r\n\r\n");
    if (end < 0)
        return r;
    // Splitting at '\n' leaves a '\r' on each line, which trimmed() removes from the header
    // values. The status is the second word: "HTTP/1.1 206 ..." gives 206.
    const QList<QByteArray> lines = buf.left(end).split('\n');
    r.status = lines.value(0).split(' ').value(1).toInt();
    for (int i = 1; i < lines.size(); ++i) {
        // Cuts at the first colon only, since a value may hold colons itself.
        const int colon = lines[i].indexOf(':');
        r.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
    }
    buf.remove(0, end + 4);
    // A HEAD answer announces a length but sends no body, so waiting for one would only run into
    // the time limit. A missing Content-Length counts as 0 as well.
    const qint64 length = method == "HEAD" ? 0 : r.headers.value("content-length").toLongLong();
    while (buf.size() < length && s.waitForReadyRead(5000))
        buf += s.readAll();
    r.body = buf.left(length);
    // False when the connection closed early: with 1000 bytes announced and 300 received, body
    // holds the 300 and complete stays false.
    r.complete = buf.size() >= length;
    return r;
}

// Gives each test its own running fake with the one user "alice" and a valid session token, so
// revisions start at 1 and no fault or counter carries over from another test.
class FileSyncFakeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(fake.start());
        fake.addUser(QStringLiteral("alice"), QStringLiteral("secret"));
        // Needs the server running and the user known. A fatal failure in SetUp() keeps the test
        // body from running with an empty token.
        const Reply r = tokenRequest("alice", "secret");
        ASSERT_EQ(r.status, 200);
        token = r.str("tk").toLatin1();
    }

    Reply tokenRequest(const QByteArray &user, const QByteArray &key)
    {
        // User and key are pasted into the JSON unescaped, so they must not contain quotes or
        // backslashes.
        const QByteArray body = "{\"auth_app\":\"browser\",\"auth_device\":\"dev1\",\"auth_key\":\"" + key
            + "\",\"des\":\"" + user + "\",\"device\":\"dev1\",\"plat\":\"5\",\"user\":\"" + user
            + "\",\"version\":\"100\"}\n";
        return raw("POST", "/filesync/tok", body, {});
    }

    // Sends without a session token, for the token request itself and for checks that a missing
    // token is refused. Each POST is labelled as a form, although most bodies here are JSON text
    // or segment bytes.
    Reply raw(const QByteArray &method, const QByteArray &target, const QByteArray &body,
        QList<QPair<QByteArray, QByteArray>> headers, bool expectContinue = false)
    {
        if (method == "POST")
            headers.append(
                qMakePair(QByteArray("Content-Type"), QByteArray("application/x-www-form-urlencoded")));
        return exchange(fake.port(), method, target, headers, body, expectContinue);
    }

    // A request as the engine makes it: with the session token.
    Reply call(const QByteArray &method, const QByteArray &target, const QByteArray &body = QByteArray(),
        QList<QPair<QByteArray, QByteArray>> headers = {}, bool expectContinue = false)
    {
        headers.append(qMakePair(QByteArray("X-Vorlane-FileSync-Token"), token));
        return raw(method, target, body, headers, expectContinue);
    }

    // Cuts at multiples of kSeg: kSeg + 4 bytes give a full segment and one of 4 bytes. An exact
    // multiple has no empty tail, and empty content has no segments at all.
    static QList<QByteArray> segmentsOf(const QByteArray &content)
    {
        QList<QByteArray> out;
        for (qint64 at = 0; at < content.size(); at += kSeg)
            out.append(content.mid(at, kSeg));
        return out;
    }

    // Three digests are in play: the URL names the whole content, "hashs" joins the raw segment
    // digests in order, and "hash" is the digest of that joined string. For two segments "hashs"
    // is 64 bytes before Base64. The answer's "bt" tells which segments are held, and "exist" is
    // "1" once all are.
    Reply announce(const QByteArray &content)
    {
        QByteArray hashs;
        for (const QByteArray &s : segmentsOf(content))
            hashs += sha(s);
        const QByteArray body = "{\"hash\":\"" + b64(sha(hashs)) + "\",\"hashs\":\"" + b64(hashs)
            + "\",\"size\":\"" + QByteArray::number(content.size()) + "\"}\n";
        return call("POST", "/filesync/meta/" + sha(content).toHex(), body);
    }

    // Stores content the way an engine does: announce, send what is missing, announce again.
    void upload(const QByteArray &content)
    {
        // A failed ASSERT here leaves only upload(), not the calling test, which then goes on with
        // content that is not stored.
        ASSERT_EQ(announce(content).ret(), 0);
        for (const QByteArray &s : segmentsOf(content))
            ASSERT_EQ(call("POST", "/filesync/seg/" + sha(s).toHex(), s, {}, true).ret(), 0);
        ASSERT_EQ(announce(content).str("exist"), QStringLiteral("1"));
    }

    // Numbers travel as JSON strings. flags is raw JSON text that must start with a comma, such as
    // ,"ow":true, because it is put straight behind the last member. pRev is the revision the
    // change is based on, 0 for a path the client does not know yet.
    static QByteArray revBody(const QByteArray &op, const QByteArray &content, quint32 pRev,
        const QByteArray &flags = QByteArray(), const QByteArray &ft = "0")
    {
        return "{\"fh\":\"" + b64(sha(content)) + "\",\"ft\":\"" + ft + "\",\"mt\":\"1234\",\"op\":\"" + op
            + "\",\"p_rev\":\"" + QByteArray::number(pRev) + "\",\"size\":\""
            + QByteArray::number(content.size()) + "\"" + flags + "}\n";
    }

    // escapedPath must already be percent-encoded; it goes into the request line unchanged.
    Reply commit(const QByteArray &escapedPath, const QByteArray &body)
    {
        return call("POST", "/filesync/rev/" + escapedPath + "?app=disk", body);
    }

    VLFakeFileSyncService fake;
    QByteArray token;
    const QString alice = QStringLiteral("alice");
    const QString disk = QStringLiteral("disk");
};

// Follows one token from issue through revocation to its replacement; the steps depend on each
// other, since every call() sends whatever token holds at that moment.
TEST_F(FileSyncFakeTest, TokenLifecycle)
{
    // The token survives a client's Base64 decode and re-encode unchanged.
    EXPECT_EQ(QByteArray::fromBase64(token).size(), 24);
    EXPECT_EQ(QByteArray::fromBase64(token).toBase64(), token);
    EXPECT_EQ(fake.tokens(alice), QStringList { QString::fromLatin1(token) });

    const Reply bad = tokenRequest("alice", "wrong");
    EXPECT_EQ(bad.status, 401);
    EXPECT_TRUE(bad.str("tk").isEmpty());
    // A request with members missing is answered 400, apart from the 401 for a wrong key.
    EXPECT_EQ(raw("POST", "/filesync/tok", "{\"user\":\"alice\"}\n", {}).status, 400);

    EXPECT_EQ(call("GET", "/filesync/sp?app=disk&snap_ver=2").status, 200);
    // Goes through raw() because call() would add the token whose absence is tested.
    EXPECT_EQ(raw("GET", "/filesync/sp?app=disk&snap_ver=2", {}, {}).status, 403);
    fake.revokeTokens(alice);
    const Reply refused = call("GET", "/filesync/sp?app=disk&snap_ver=2");
    EXPECT_EQ(refused.status, 403);
    EXPECT_EQ(refused.ret(), 5123);
    // The same refusal now arrives with status 200, so only the result header tells it from a
    // success.
    fake.setRefuseTokenWith200(true);
    const Reply folded = call("GET", "/filesync/sp?app=disk&snap_ver=2");
    EXPECT_EQ(folded.status, 200);
    EXPECT_EQ(folded.ret(), 5123);

    // The switch above is still on, so this also shows that a fresh token is not affected by it.
    token = tokenRequest("alice", "secret").str("tk").toLatin1();
    EXPECT_EQ(call("GET", "/filesync/sp?app=disk&snap_ver=2").ret(), 0);
}

// Walks a whole upload: announce, segments, commit, then reads the file back through the snapshot,
// the entry meta and the fake's own tree, which must all agree.
TEST_F(FileSyncFakeTest, UploadThenSnapshotShowsTheFile)
{
    // Two segments: the second announce sees the first one held.
    const QByteArray content = QByteArray(kSeg, 'x') + QByteArray("tail");
    const QList<QByteArray> segments = segmentsOf(content);
    const Reply first = announce(content);
    ASSERT_EQ(first.ret(), 0);
    // "bt" is a bit map of the held segments. Two segments fit in one byte, which is 0 while none
    // is held.
    EXPECT_EQ(QByteArray::fromBase64(first.str("bt").toLatin1()), QByteArray(1, '\0'));

    const Reply sent = call("POST", "/filesync/seg/" + sha(segments[0]).toHex(), segments[0], {}, true);
    EXPECT_TRUE(sent.sawContinue);
    EXPECT_EQ(sent.status, 200);
    EXPECT_EQ(sent.ret(), 0);
    // With the first segment held, its bit, the lowest, is set: 0x01.
    EXPECT_EQ(QByteArray::fromBase64(announce(content).str("bt").toLatin1()), QByteArray(1, '\x01'));
    // Sent without Expect this time, so the upload is shown to work both with and without the
    // interim answer.
    ASSERT_EQ(call("POST", "/filesync/seg/" + sha(segments[1]).toHex(), segments[1]).ret(), 0);
    EXPECT_EQ(announce(content).str("exist"), QStringLiteral("1"));

    // The path is decoded once: "%20" becomes a space and "%25" a percent sign, giving "a
    // b/c%d.txt". The answers below carry that decoded path in Base64.
    const Reply rev = commit("a%20b/c%25d.txt", revBody("0", content, 0, ",\"ur\":true"));
    ASSERT_EQ(rev.ret(), 0);
    EXPECT_EQ(rev.str("path").toLatin1(), b64("a b/c%d.txt"));
    EXPECT_EQ(rev.str("op"), QStringLiteral("0"));
    EXPECT_EQ(rev.str("size"), QString::number(content.size()));

    const Reply sp = call("GET", "/filesync/sp?app=disk&snap_ver=2");
    ASSERT_EQ(sp.status, 200);
    EXPECT_EQ(sp.headers.value("x-vorlane-filesync-snapshot-meta"), QByteArray("rn=1;count=1"));
    EXPECT_EQ(sp.str("rn"), QStringLiteral("1"));
    const QJsonArray items = sp.json().value(QStringLiteral("items")).toArray();
    ASSERT_EQ(items.size(), 1);
    // The snapshot item must equal the commit's answer member for member, so a client can treat
    // both alike.
    EXPECT_EQ(items[0].toObject(), rev.json());

    const Reply meta = call("GET", "/filesync/in/meta/a%20b/c%25d.txt?app=disk");
    // Unlike the commit and the snapshot, entry meta sends "size" and "rn" as JSON numbers, hence
    // toInteger() and isDouble() here instead of str().
    EXPECT_EQ(meta.json().value(QStringLiteral("size")).toInteger(), content.size());
    EXPECT_TRUE(meta.json().value(QStringLiteral("rn")).isDouble());
    EXPECT_EQ(meta.json().value(QStringLiteral("is_dir")), QJsonValue(false));
    EXPECT_EQ(call("GET", "/filesync/in/meta/nothing?app=disk").status, 404);

    EXPECT_EQ(fake.fileContent(alice, disk, QStringLiteral("a b/c%d.txt")), content);
    EXPECT_EQ(fake.tree(alice, disk).value(QStringLiteral("a b/c%d.txt")).rn, 1u);
    EXPECT_TRUE(fake.protocolNotes().isEmpty()) << fake.protocolNotes().join('\n').toStdString();
}

// Breaks an upload after 100000 of 300000 bytes, asks how much was kept and sends only the rest.
TEST_F(FileSyncFakeTest, CutOffUploadResumesFromTheHeldBytes)
{
    const QByteArray segment(300000, 'q');
    const QByteArray hex = sha(segment).toHex();
    // For a segment it holds nothing of, the fake answers a length of 0: the length of a HEAD
    // answer is the number of bytes held.
    EXPECT_EQ(call("HEAD", "/filesync/seg/" + hex).headers.value("content-length"), QByteArray("0"));

    Fault cut;
    cut.times = 1;
    cut.dropUploadAfterBytes = 100000;
    fake.injectFault(Resource::SegmentUpload, cut);
    const Reply dropped = call("POST", "/filesync/seg/" + hex, segment);
    // The connection ends without an answer, so the client learns what was kept only from the HEAD
    // below.
    EXPECT_EQ(dropped.status, 0);

    const Reply probe = call("HEAD", "/filesync/seg/" + hex);
    EXPECT_EQ(probe.status, 200);
    EXPECT_EQ(probe.headers.value("content-length"), QByteArray("100000"));
    EXPECT_TRUE(probe.body.isEmpty());

    // The range counts from 0 and includes its last byte: 100000 to 299999 are the missing 200000
    // bytes of 300000.
    const Reply resumed = call("POST", "/filesync/seg/" + hex, segment.mid(100000),
        { { "Content-Range", "bytes 100000-299999/300000" } });
    EXPECT_EQ(resumed.ret(), 0);
    EXPECT_TRUE(fake.hasSegment(hex));
    EXPECT_EQ(call("HEAD", "/filesync/seg/" + hex).headers.value("content-length"), QByteArray("300000"));
    // Counts the 100000 bytes kept from the cut-off upload plus the 200000 of the second one, so
    // nothing was transferred twice.
    EXPECT_EQ(fake.counters(Resource::SegmentUpload).bytesReceived, 100000 + 200000);

    // Bytes that do not hash to the segment's name are refused and not kept.
    const QByteArray other(10, 'z');
    EXPECT_EQ(call("POST", "/filesync/seg/" + sha(other).toHex(), QByteArray(10, 'y')).ret(), 4);
    EXPECT_EQ(fake.heldSegmentBytes(sha(other).toHex()), 0);
}

// Changes made directly on the fake play the other device; they leave five log entries, which the
// loop reads the way a client catching up would.
TEST_F(FileSyncFakeTest, AnotherDevicesChangesReachTheLogInPages)
{
    fake.putFile(alice, disk, QStringLiteral("docs/a.txt"), "one");
    fake.makeDirectory(alice, disk, QStringLiteral("docs"));
    fake.putFile(alice, disk, QStringLiteral("docs/a.txt"), "two");
    fake.removeEntry(alice, disk, QStringLiteral("docs"));
    // Smaller than the five entries, so reading takes three requests: from 1 (entries 1 to 3),
    // from 4 (entries 4 and 5) and from 6, which is empty and ends the loop.
    fake.setLogPageSize(3);

    QList<QPair<QString, QString>> seen; // (op, path)
    quint32 next = 1;
    for (;;) {
        const Reply page = call("GET", "/filesync/revs/" + QByteArray::number(next) + "?app=disk");
        ASSERT_EQ(page.ret(), 0);
        const QJsonArray revs = page.json().value(QStringLiteral("revs")).toArray();
        if (revs.isEmpty())
            break;
        for (const QJsonValue &v : revs) {
            const QJsonObject e = v.toObject();
            seen.append({ e.value(QStringLiteral("op")).toString(),
                QString::fromUtf8(
                    QByteArray::fromBase64(e.value(QStringLiteral("path")).toString().toLatin1())) });
            // Every member must be a non-empty string in each entry, also for directories and
            // deletes.
            for (const char *m : { "rn", "path", "op", "fh", "ft", "mt", "rev_time", "size" })
                EXPECT_FALSE(e.value(QLatin1String(m)).toString().isEmpty()) << m;
            // The next page starts behind the last revision seen; asking for the same number again
            // would return that entry twice.
            next = e.value(QStringLiteral("rn")).toString().toUInt() + 1;
        }
    }
    // The second write of the file is logged as "2", a change, where the first was "0". Removing
    // the directory logs its content before the directory itself, so a reader replaying the log
    // empties it first.
    const QList<QPair<QString, QString>> expected = { { "0", "docs/a.txt" }, { "0", "docs" },
        { "2", "docs/a.txt" }, { "1", "docs/a.txt" }, { "1", "docs" } };
    EXPECT_EQ(seen, expected);
    EXPECT_TRUE(fake.tree(alice, disk).isEmpty());

    // A shortened log sends a reader that is behind to a fresh snapshot.
    fake.setLogHorizon(alice, disk, 4);
    // With the log starting at 4, entries 1 to 3 are gone and a start at 2 or 0 gets result 7. A
    // start at exactly 4 still works and returns entries 4 and 5.
    EXPECT_EQ(call("GET", "/filesync/revs/2?app=disk").ret(), 7);
    EXPECT_EQ(call("GET", "/filesync/revs/0?app=disk").ret(), 7);
    const Reply kept = call("GET", "/filesync/revs/4?app=disk");
    EXPECT_EQ(kept.ret(), 0);
    EXPECT_EQ(kept.json().value(QStringLiteral("revs")).toArray().size(), 2);
    // Shortening the log does not change the current revision, which stays at 5 even though the
    // tree is now empty.
    EXPECT_EQ(call("GET", "/filesync/sp?app=disk&snap_ver=2").str("rn"), QStringLiteral("5"));

    fake.setSnapshotAvailable(alice, disk, false);
    EXPECT_EQ(call("GET", "/filesync/sp?app=disk&snap_ver=2").status, 404);
}

TEST_F(FileSyncFakeTest, RangedSegmentDownloads)
{
    const QByteArray content = "0123456789abcdefghij";
    fake.putFile(alice, disk, QStringLiteral("f.txt"), content);
    const Reply meta = call("GET", "/filesync/meta/" + sha(content).toHex() + "?app=disk");
    ASSERT_EQ(meta.str("size"), QStringLiteral("20"));
    // The content fits in one segment, so that segment's hash is the content's own hash. The "sig"
    // next to it is needed in the download address; the last check shows that another value gets
    // 404.
    const QJsonObject sin = meta.json().value(QStringLiteral("sin")).toArray().first().toObject();
    EXPECT_EQ(sin.value(QStringLiteral("hash")).toString().toLatin1(), b64(sha(content)));
    const QByteArray address = "/filesync/seg/" + sha(content).toHex()
        + "?sig=" + sin.value(QStringLiteral("sig")).toString().toLatin1();

    struct Case {
        QByteArray range;
        bool ignoreRange;
        int status;
        QByteArray body;
        QByteArray contentRange;
    };
    // The 20 bytes have offsets 0 to 19. An end beyond them is cut back, so 15-99 gives 15-19,
    // while a start at 20 has nothing to give and gets 416 with the total size. The last case
    // ignores the range and answers 200 with everything, which a resuming client has to notice.
    const Case cases[] = {
        { "", false, 200, content, "" },
        { "bytes=10-", false, 206, "abcdefghij", "bytes 10-19/20" },
        { "bytes=5-9", false, 206, "56789", "bytes 5-9/20" },
        { "bytes=15-99", false, 206, "fghij", "bytes 15-19/20" },
        { "bytes=20-", false, 416, "", "bytes */20" },
        { "bytes=10-", true, 200, content, "" },
    };
    for (const Case &c : cases) {
        // Set for one request just before it is made, so the other cases are not touched.
        if (c.ignoreRange) {
            Fault f;
            f.times = 1;
            f.ignoreRange = true;
            fake.injectFault(Resource::SegmentDownload, f);
        }
        QList<QPair<QByteArray, QByteArray>> headers;
        if (!c.range.isEmpty())
            headers.append(qMakePair(QByteArray("Range"), c.range));
        const Reply r = call("GET", address, {}, headers);
        EXPECT_EQ(r.status, c.status) << c.range.constData();
        EXPECT_EQ(r.body, c.body) << c.range.constData();
        // A missing header reads as an empty value, so the cases with "" also check that no
        // Content-Range was sent.
        EXPECT_EQ(r.headers.value("content-range"), c.contentRange) << c.range.constData();
    }
    EXPECT_EQ(call("GET", "/filesync/seg/" + sha(content).toHex() + "?sig=forged").status, 404);
}

TEST_F(FileSyncFakeTest, RevisionCommitRules)
{
    const QByteArray v1 = "version one", v2 = "version two";
    // Both contents are stored beforehand, so that a refusal in the cases below comes from the
    // rule under test and not from missing content.
    upload(v1);
    upload(v2);
    ASSERT_EQ(commit("f.txt", revBody("0", v1, 0)).ret(), 0); // revision 1

    struct Case {
        const char *name;
        QByteArray path;
        QByteArray body;
        int status;
        int ret;
        // Left empty where the path in the answer is not checked.
        QByteArray answeredPath;
    };
    // The cases run in order on one tree and build on each other. The renamed copy leaves "f.txt"
    // as it was, and "overwrite" then gives it the content v2 and a newer revision. That is why
    // the delete based on revision 1 gets result 3 although it names the right content.
    const Case cases[] = {
        { "stale without a conflict mode", "f.txt", revBody("2", v2, 0), 200, 6, "" },
        { "content never stored", "g.txt", revBody("0", "unknown", 0), 200, 4, "" },
        { "empty content needs no upload", "empty", revBody("0", "", 0), 200, 0, "empty" },
        { "rename on conflict", "f.txt", revBody("2", v2, 0, ",\"r_on_c\":true"), 200, 0,
            "f (conflicted copy 1).txt" },
        { "overwrite", "f.txt", revBody("2", v2, 0, ",\"ow\":true"), 200, 0, "f.txt" },
        { "file below a file", "f.txt/x", revBody("0", v1, 0), 200, 6, "" },
        { "delete of another revision", "f.txt", revBody("1", v2, 1), 200, 3, "" },
        { "delete of a missing path", "nothing", revBody("1", v1, 0), 200, 2, "" },
        { "flag that is not JSON true", "h.txt", revBody("0", v1, 0, ",\"ow\":\"true\""), 400, 5120, "" },
        { "not JSON", "h.txt", "op=0", 400, 5120, "" },
    };
    for (const Case &c : cases) {
        const Reply r = commit(c.path, c.body);
        EXPECT_EQ(r.status, c.status) << c.name;
        EXPECT_EQ(r.ret(), c.ret) << c.name;
        if (!c.answeredPath.isEmpty()) {
            EXPECT_EQ(QByteArray::fromBase64(r.str("path").toLatin1()), c.answeredPath) << c.name;
        }
    }
    // The revision is read from the tree because the cases above have moved it on; a delete is
    // accepted only when it is based on the current one.
    const VLFakeFileSyncEntry f = fake.tree(alice, disk).value(QStringLiteral("f.txt"));
    EXPECT_EQ(fake.fileContent(alice, disk, QStringLiteral("f.txt")), v2);
    const Reply deleted = commit("f.txt", revBody("1", v2, f.rn));
    EXPECT_EQ(deleted.ret(), 0);
    EXPECT_EQ(deleted.str("op"), QStringLiteral("1"));
    EXPECT_FALSE(fake.tree(alice, disk).contains(QStringLiteral("f.txt")));
}

// Refusals come first and the successful delete last, since the size check in between relies on
// the tree being unchanged.
TEST_F(FileSyncFakeTest, DirectoryDelete)
{
    fake.makeDirectory(alice, disk, QStringLiteral("d"));
    fake.putFile(alice, disk, QStringLiteral("d/x"), "x");
    fake.putFile(alice, disk, QStringLiteral("d/sub/y"), "y");
    fake.putFile(alice, disk, QStringLiteral("dz"), "not below d");

    // "force" is the string "true" or "false" here, unlike the commit flags, which must be JSON
    // true. Without force a directory that has content is refused with 8; a request lacking the
    // member is malformed and gets 400.
    EXPECT_EQ(call("POST", "/filesync/dir/d?app=disk", "{\"op\":\"1\",\"force\":\"false\"}").ret(), 8);
    EXPECT_EQ(call("POST", "/filesync/dir/none?app=disk", "{\"op\":\"1\",\"force\":\"true\"}").ret(), 2);
    EXPECT_EQ(call("POST", "/filesync/dir/d?app=disk", "{\"op\":\"1\"}").status, 400);
    // Counts "d", "d/x", "d/sub/y" and "dz": storing "d/sub/y" made no entry for "d/sub".
    EXPECT_EQ(fake.tree(alice, disk).size(), 4);

    const Reply r = call("POST", "/filesync/dir/d?app=disk", "{\"op\":\"1\",\"force\":\"true\"}");
    ASSERT_EQ(r.ret(), 0);
    QStringList paths;
    for (const QJsonValue &v : r.json().value(QStringLiteral("revs")).toArray()) {
        paths.append(QString::fromUtf8(
            QByteArray::fromBase64(v.toObject().value(QStringLiteral("path")).toString().toLatin1())));
        EXPECT_TRUE(v.toObject().value(QStringLiteral("rn")).isDouble());
    }
    // The content comes before the directory itself, and its order is not alphabetical, so the
    // list is compared as it arrived.
    EXPECT_EQ(paths, (QStringList { "d/x", "d/sub/y", "d" }));
    // "dz" begins with the same letter but is not below "d/", so it must survive.
    EXPECT_EQ(fake.tree(alice, disk).keys(), QStringList { "dz" });
}

// Tries one kind of fault after another, each for a single request, and adds up the counters at
// the end. A request added to this test changes those sums.
TEST_F(FileSyncFakeTest, InjectedFaultsAndCounters)
{
    fake.putFile(alice, disk, QStringLiteral("p/target"), QByteArray(1000, 'a'));
    fake.putFile(alice, disk, QStringLiteral("other"), "b");
    fake.resetCounters();

    // A refusal only for one path, once: 200 with 5124 reads as "not found" to the client.
    Fault missing;
    missing.times = 1;
    missing.match = "p/target";
    missing.result = 5124;
    fake.injectFault(Resource::EntryMeta, missing);
    // Does not match the fault's path, so it is answered normally and does not use up the fault's
    // single turn.
    EXPECT_EQ(call("GET", "/filesync/in/meta/other?app=disk").ret(), 0);
    const Reply refused = call("GET", "/filesync/in/meta/p/target?app=disk");
    EXPECT_EQ(refused.status, 200);
    EXPECT_EQ(refused.ret(), 5124);
    EXPECT_EQ(call("GET", "/filesync/in/meta/p/target?app=disk").ret(), 0);

    // A replaced body (the service names another path).
    Fault wrongPath;
    wrongPath.times = 1;
    wrongPath.body = QByteArray("{\"path\":\"b3RoZXI=\"}");
    fake.injectFault(Resource::EntryMeta, wrongPath);
    EXPECT_EQ(call("GET", "/filesync/in/meta/p/target?app=disk").body, *wrongPath.body);

    const QByteArray content(1000, 'a');
    const QByteArray sig = call("GET", "/filesync/meta/" + sha(content).toHex() + "?app=disk")
                               .json()
                               .value(QStringLiteral("sin"))
                               .toArray()
                               .first()
                               .toObject()
                               .value(QStringLiteral("sig"))
                               .toString()
                               .toLatin1();
    const QByteArray address = "/filesync/seg/" + sha(content).toHex() + "?sig=" + sig;
    Fault corrupt;
    corrupt.times = 1;
    corrupt.corruptByteAt = 7;
    fake.injectFault(Resource::SegmentDownload, corrupt);
    const Reply corrupted = call("GET", address);
    EXPECT_EQ(corrupted.body.size(), 1000);
    // Only the content differs; status and length look normal, so a client can find the damage
    // only by hashing what it received.
    EXPECT_NE(corrupted.body.at(7), 'a');

    Fault drop;
    drop.times = 1;
    drop.dropAfterBytes = 300;
    fake.injectFault(Resource::SegmentDownload, drop);
    const Reply dropped = call("GET", address);
    // Status and announced length are those of a full answer; only the missing 700 bytes show that
    // it was cut.
    EXPECT_EQ(dropped.status, 200);
    EXPECT_FALSE(dropped.complete);
    EXPECT_EQ(dropped.body.size(), 300);

    Fault silentSecond;
    silentSecond.times = 1;
    // Lets one request pass first, so of the next three the second is the one closed without an
    // answer.
    silentSecond.skip = 1;
    silentSecond.closeWithoutAnswer = true;
    fake.injectFault(Resource::SegmentDownload, silentSecond);
    EXPECT_EQ(call("GET", address).body, content);
    EXPECT_EQ(call("GET", address).status, 0);
    EXPECT_EQ(call("GET", address).body, content);

    const VLFakeFileSyncService::Counters c = fake.counters(Resource::SegmentDownload);
    // The five are the corrupted, the cut and the three last downloads. The one closed without an
    // answer counts as a request but adds no bytes, and the cut one adds only its 300.
    EXPECT_EQ(c.requests, 5);
    EXPECT_EQ(c.bytesServed, 1000 + 300 + 1000 + 1000);
    EXPECT_EQ(fake.counters(Resource::EntryMeta).requests, 4);
}

TEST_F(FileSyncFakeTest, StalledAnswerKeepsTheConnectionSilent)
{
    fake.putFile(alice, disk, QStringLiteral("s"), "stalled body");
    Fault stall;
    stall.stallAfterBytes = 4;
    fake.injectFault(Resource::EntryMeta, stall);

    // Uses its own socket because exchange() would wait for the rest of the body and then close,
    // while this test has to see the connection still open.
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, fake.port());
    ASSERT_TRUE(s.waitForConnected(5000));
    s.write("GET /filesync/in/meta/s?app=disk HTTP/1.1\r\nHost: x\r\nX-Vorlane-FileSync-Token: " + token
        + "\r\n\r\n");
    QByteArray got;
    while (!got.contains("\r\n\r\n") && s.waitForReadyRead(5000))
        got += s.readAll();
    // Waits for four body bytes behind the blank line, whose own length is the 4 subtracted first.
    while (got.size() - got.indexOf("\r\n\r\n") - 4 < 4 && s.waitForReadyRead(5000))
        got += s.readAll();
    EXPECT_TRUE(got.startsWith("HTTP/1.1 200"));
    // Exactly the first four bytes of the JSON body, as stallAfterBytes asks; headers are not
    // counted in it.
    EXPECT_EQ(got.mid(got.indexOf("\r\n\r\n") + 4), QByteArray("{\"fh"));
    // Nothing more comes and the connection stays open; stopping the fake ends it.
    EXPECT_FALSE(s.waitForReadyRead(50));
    EXPECT_EQ(s.state(), QAbstractSocket::ConnectedState);
    // Stopping must also end a connection whose answer is being held back, or a client waiting on
    // it would hang past the end of the test.
    fake.stop();
    s.waitForDisconnected(5000);
    EXPECT_EQ(s.state(), QAbstractSocket::UnconnectedState);
}

} // namespace
