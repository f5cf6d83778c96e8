// A page's link to a file, against a loopback origin that serves files as real sites do and keeps
// every request: the engine's answer is the download, so the site is asked once and whatever that
// one answer needs (a link that serves once, the page's Referer, a single connection, the page's
// sign-in) holds; the file lands whole, private, with its exact bytes. A download the engine can no
// longer carry (the program quits) is continued by the browser's own transfer in the next run, from
// the bytes the engine wrote, sent as the engine sent it.
#include "core/Core/VLWebViewDelegate.h"
#include "core/Databases/VLDatabaseTables.h"
#include "core/Databases/VLDatabaseUtils.h"
#include "core/Download/VLDownloadManager.h"
#include "core/Download/VLDownloadTransfer.h"
#include "core/Library/Database/VLDatabaseQueue.h"
#include "core/Web/VLEngineDownload.h"
#include "core/Web/VLWebDownload.h"
#include "core/Web/VLWebView.h"
#include "platform/VLUserDefaults.h"
#include "tests/core/WebView/WebViewTestSupport.h"
#include "tests/fakes/VLFakeDownloadOrigin.h"
#include "tests/support/VLCoreTestHome.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

#include <sys/stat.h>

namespace {

// Bytes that differ at every position, so a shifted or doubled part changes the hash.
QByteArray content(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i * 7 + i / 251) & 0xff);
    return bytes;
}

QByteArray sha256(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

QByteArray sha256OfFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return "missing";
    return sha256(file.readAll());
}

// Says yes to every download the person asked for, and signs in where the page asks.
class Person : public VLWebViewDelegate {
public:
    void webViewDidReceiveDownloadResponse(VLWebView *, const VLWebDownload &download) override
    {
        offers.append(download.response);
        if (download.engine)
            taken.append(download.engine->take());
    }
    void webviewDidReceiveAuthenticationChallenge(
        VLWebView *, const VLAuthenticationChallengePtr &challenge) override
    {
        ++signIns;
        challenge->useCredential(QStringLiteral("user"), QStringLiteral("secret"));
    }
    QList<VLURLResponse> offers;
    QList<quint32> taken;
    int signIns = 0;
};

class WebViewDownloadSitesTest : public VLCoreTestHome {
protected:
    void SetUp() override
    {
        VLCoreTestHome::SetUp();
        // The usual umask, which would leave a file open to others.
        m_umask = ::umask(022);
        ASSERT_TRUE(origin.start());
        view = new VLWebView;
        view->resize(640, 480);
        view->show();
        view->setDelegate(&person);
    }
    void TearDown() override
    {
        delete view.data();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        VLDownloadManager::sharedInstance()->cancelAllTask();
        ::umask(m_umask);
        VLCoreTestHome::TearDown();
    }

    static QString inDocuments(const QString &name)
    {
        return VLDownloadManager::defaultDownloadPath() + QLatin1Char('/') + name;
    }
    static int statusOf(quint32 id)
    {
        return VLDatabaseUtils::databaseQueueWithName(VLCommonDatabase)
            ->intForQuery(QStringLiteral("SELECT status FROM download WHERE id=?"), { id });
    }

    bool loadPage(const QString &name) { return loadAndWait(view, QUrl(origin.pageUrl(name))); }
    // The person clicks the link (it covers the page) until the file was offered.
    bool clickUntilOffered()
    {
        return clickMiddleUntil(view, [&] { return !person.offers.isEmpty(); });
    }
    // The requests for the file and the answers they got, by what they carried.
    QList<VLFakeHttpRequest> fileRequests(const QString &name) const
    {
        QList<VLFakeHttpRequest> sent;
        for (const VLFakeHttpRequest &request : origin.requests()) {
            if (request.path == "/files/" + name.toUtf8())
                sent.append(request);
        }
        return sent;
    }

    VLFakeDownloadOrigin origin;
    Person person;
    QPointer<VLWebView> view;
    mode_t m_umask = 022;
};

TEST_F(WebViewDownloadSitesTest, TheSiteIsAskedOnceAndItsAnswerIsTheFile)
{
    using Rules = VLFakeDownloadOrigin::Rules;
    const struct {
        const char *name;
        std::function<void(Rules &)> rules;
        int signIns; // the page's, answered once
        int fileRequests; // what the site saw of the file
    } sites[] = {
        { "plain.bin", [](Rules &) {}, 0, 1 },
        { "once.bin", [](Rules &r) { r.once = true; }, 0, 1 },
        { "referer.bin", [](Rules &r) { r.refererPrefix = "http://127.0.0.1:"; }, 0, 1 },
        { "single.bin", [](Rules &r) { r.oneConnection = true; }, 0, 1 },
        // The page's sign-in covers the file: the engine answers the file's own question with it.
        { "signed.bin", [](Rules &r) { r.basicCredentials = "user:secret"; }, 1, 2 },
    };
    for (const auto &site : sites) {
        SCOPED_TRACE(site.name);
        const QString name = QString::fromLatin1(site.name);
        const QByteArray body = content(1 << 20);
        origin.setFile(name, body);
        Rules rules;
        site.rules(rules);
        origin.setRules(name, rules);
        person.offers.clear();
        person.taken.clear();
        person.signIns = 0;
        ASSERT_TRUE(loadPage(name));
        ASSERT_TRUE(clickUntilOffered());
        ASSERT_EQ(person.taken.size(), 1);
        const quint32 task = person.taken.first();
        ASSERT_NE(task, VLDownloadManager::InvalidTaskId);
        EXPECT_EQ(person.offers.first().suggestedFilename, name);
        ASSERT_TRUE(waitFor([&] { return statusOf(task) == VLDownloadStatusFinished; }))
            << "status " << statusOf(task);
        EXPECT_EQ(sha256OfFile(inDocuments(name)), sha256(body));
        EXPECT_EQ(QFileInfo(inDocuments(name)).permissions() & 0x7777,
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser
                | QFileDevice::WriteUser);
        EXPECT_FALSE(QFile::exists(inDocuments(name + ".download")));
        EXPECT_EQ(person.signIns, site.signIns);
        EXPECT_EQ(origin.fileRequestCount(name), site.fileRequests);
        // The engine sent what the page would: its Referer, and for the one that asked, the sign-in.
        const QList<VLFakeHttpRequest> sent = fileRequests(name);
        ASSERT_FALSE(sent.isEmpty());
        EXPECT_EQ(sent.last().header("referer"), origin.pageUrl(name).toUtf8());
    }
}

// The engine's transfer stops at a quit; the next run's own transfer continues it from the bytes it
// wrote (kept under the row's temporary name in the downloads folder), with the Referer the site
// checks, asking from a little before their end and checking that overlap against what was kept.
TEST_F(WebViewDownloadSitesTest, AQuitLeavesThePartToTheNextRunWhichContinuesIt)
{
    const QString name = QStringLiteral("long.bin");
    const QByteArray body = content(3 << 20);
    origin.setFile(name, body);
    VLFakeDownloadOrigin::Rules rules;
    rules.refererPrefix = origin.pageUrl(name).toUtf8();
    origin.setRules(name, rules);
    // The engine's answer holds still after a part.
    const qint64 part = 1 << 20;
    VLFakeDownloadOrigin::Faults cut;
    cut.stallAfterBytes = part;
    cut.stallTimes = 1;
    origin.setFaults(name, cut);
    ASSERT_TRUE(loadPage(name));
    ASSERT_TRUE(clickUntilOffered());
    ASSERT_EQ(person.taken.size(), 1);
    const quint32 task = person.taken.first();
    ASSERT_NE(task, VLDownloadManager::InvalidTaskId);
    // The row shows the engine's bytes while it writes.
    ASSERT_TRUE(waitFor([&] { return QFileInfo(inDocuments(name + ".download")).size() == part; }))
        << QFileInfo(inDocuments(name + ".download")).size();
    EXPECT_EQ(QFileInfo(inDocuments(name + ".download")).permissions() & 0x7777,
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser);

    VLDownloadManager::sharedInstance()->cancelAllTask();
    EXPECT_EQ(statusOf(task), VLDownloadStatusPaused);
    // The engine lets its file go; the row keeps the bytes.
    const QString transfers = QFileInfo(VLDownloadManager::newEngineTransferPath()).absolutePath();
    ASSERT_TRUE(waitFor([&] { return QDir(transfers).isEmpty(QDir::Files | QDir::Hidden); }));
    EXPECT_EQ(QFileInfo(inDocuments(name + ".download")).size(), part);

    // The next run.
    VLDownloadManager::cleanup();
    VLUserDefaults::resetStandardUserDefaults();
    origin.setFaults(name, {});
    VLDownloadManager::sharedInstance()->resumeAllDownloadingTask();
    ASSERT_TRUE(waitFor([&] { return statusOf(task) == VLDownloadStatusFinished; }, 60000))
        << "status " << statusOf(task);
    EXPECT_EQ(sha256OfFile(inDocuments(name)), sha256(body));
    const QList<VLFakeHttpRequest> sent = fileRequests(name);
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent.last().header("range"),
        "bytes=" + QByteArray::number(part - VLDownloadTransfer::overlapBytes) + "-");
    EXPECT_EQ(sent.last().header("referer"), origin.pageUrl(name).toUtf8());
}

// A pause and a resume in the same run stay with the engine's transfer: the site is not asked
// again, so a link that serves once still gives the whole file.
TEST_F(WebViewDownloadSitesTest, APauseAndAResumeInTheRunStayWithTheEngine)
{
    const QString name = QStringLiteral("paused.bin");
    const QByteArray body = content(2 << 20);
    origin.setFile(name, body);
    VLFakeDownloadOrigin::Rules rules;
    rules.once = true;
    origin.setRules(name, rules);
    VLFakeDownloadOrigin::Faults slow;
    slow.throttleBytesPerSecond = 1 << 20;
    origin.setFaults(name, slow);
    ASSERT_TRUE(loadPage(name));
    ASSERT_TRUE(clickUntilOffered());
    ASSERT_EQ(person.taken.size(), 1);
    const quint32 task = person.taken.first();
    ASSERT_TRUE(waitFor([&] { return QFileInfo(inDocuments(name + ".download")).size() > 0; }));
    VLDownloadManager::sharedInstance()->cancelTask(task);
    EXPECT_EQ(statusOf(task), VLDownloadStatusPaused);
    VLDownloadManager::sharedInstance()->resumeTask(task);
    EXPECT_EQ(statusOf(task), VLDownloadStatusStarted);
    ASSERT_TRUE(waitFor([&] { return statusOf(task) == VLDownloadStatusFinished; }, 60000))
        << "status " << statusOf(task);
    EXPECT_EQ(sha256OfFile(inDocuments(name)), sha256(body));
    EXPECT_EQ(origin.fileRequestCount(name), 1);
}

// A file the person chose in the page's menu is asked of the engine once, and named as the engine
// reads its server's Content-Disposition (the public tc2231 cases), through the one rule every
// stored name follows: the name the person is shown is the name stored. Where the engine reads a
// header otherwise than the browser's own reader (VLContentDisposition) does, the row says so.
TEST_F(WebViewDownloadSitesTest, AChosenFileIsNamedAsTheEngineReadsItsServer)
{
    const struct {
        const char *what;
        QByteArray header;
        QString stored;
    } cases[] = {
        { "quoted", "attachment; filename=\"foo.html\"", "foo.html" },
        { "token", "attachment; filename=foo.html", "foo.html" },
        { "inline", "inline; filename=\"foo.html\"", "foo.html" },
        { "parameter name in capitals", "attachment; FILENAME=\"foo.html\"", "foo.html" },
        { "semicolon inside quotes", "attachment; filename=\"report;Q3.pdf\"", "report;Q3.pdf" },
        { "escaped character", "attachment; filename=\"f\\oo.html\"", "foo.html" },
        { "escaped quotes", "attachment; filename=\"\\\"quoting\\\" tested.html\"", "_quoting_ tested.html" },
        { "ISO-8859-1 bytes", "attachment; filename=\"caf\xE9.txt\"", "caf\u00E9.txt" },
        { "UTF-8 bytes", "attachment; filename=\"caf\xC3\xA9.txt\"", "caf\u00E9.txt" },
        // The engine decodes percent signs in a plain filename, as its own browser does.
        { "percent signs", "attachment; filename=\"foo-%41.html\"", "foo-A.html" },
        { "filename* in ISO-8859-1", "attachment; filename*=iso-8859-1''caf%E9.txt", "caf\u00E9.txt" },
        { "filename* in UTF-8", "attachment; filename*=UTF-8''foo-%c3%a4-%e2%82%ac.html",
            "foo-\u00E4-\u20AC.html" },
        { "filename* with a language", "attachment; filename*=UTF-8'en'%e2%82%ac%20rates", "\u20AC rates" },
        { "filename* before filename",
            "attachment; filename*=UTF-8''foo-%c3%a4.html; filename=\"foo-ae.html\"", "foo-\u00E4.html" },
        { "quoted filename* ignored", "attachment; filename*=\"UTF-8''foo-%c3%a4.html\"", "file.bin" },
        { "quoted filename* ignored for filename",
            "attachment; filename*=\"UTF-8''foo-%c3%a4.html\"; filename=\"foo-ae.html\"", "foo-ae.html" },
        // The engine keeps a filename* whose escape is broken (the browser's reader takes filename).
        { "filename* with a broken escape", "attachment; filename*=UTF-8''f%oo.html; filename=\"foo.html\"",
            "f%oo.html" },
        // The engine passes folders on: only the last component is kept.
        { "absolute path", "attachment; filename=\"/foo.html\"", "foo.html" },
        { "Windows path", "attachment; filename=\"\\\\foo.html\"", "foo.html" },
        { "path in filename*", "attachment; filename*=UTF-8''..%5c..%5cfoo.html", "foo.html" },
        { "another parameter's name", "attachment; xfilename=foo.html", "file.bin" },
        // The engine reads a header without a disposition type, or with a quote never closed
        // (the browser's reader names such a file after its address).
        { "no disposition type", "filename=foo.html", "foo.html" },
        { "quote never closed", "attachment; filename=\"bar", "bar" },
        { "a hidden file", "attachment; filename=\".bashrc\"", "bashrc" },
        { "blanks and format characters", "attachment; filename*=UTF-8''a%20%20%e3%80%80b%e2%80%8b.txt",
            "a b.txt" },
    };
    static QList<QByteArray> headers;
    headers.clear();
    for (const auto &c : cases)
        headers.append(c.header);
    origin.route("GET", "/named/", [](const VLFakeHttpRequest &request) {
        VLFakeHttpResponse r = VLFakeHttpResponse::text(200, "named", "application/octet-stream");
        r.headers.append({ "Content-Disposition", headers.value(request.query.queryItemValue("i").toInt()) });
        return r;
    });
    origin.setFile(QStringLiteral("menu.bin"), content(10));
    ASSERT_TRUE(loadPage(QStringLiteral("menu.bin")));
    VLDownloadManager *manager = VLDownloadManager::sharedInstance();
    int i = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        person.offers.clear();
        person.taken.clear();
        origin.clearRequests();
        view->downloadAddress(QUrl(origin.url(QStringLiteral("/named/file.bin?i=%1").arg(i++))));
        ASSERT_TRUE(waitFor([&] { return person.taken.size() == 1; }));
        const quint32 task = person.taken.first();
        ASSERT_TRUE(waitFor([&] { return statusOf(task) == VLDownloadStatusFinished; }));
        const QString shown = VLDownloadManager::cleanFileName(person.offers.first().suggestedFilename);
        EXPECT_EQ(shown, c.stored);
        EXPECT_EQ(QFileInfo(manager->getDownldPathFromDownldID(task)).fileName(), c.stored);
        EXPECT_EQ(origin.requestCount("/named/"), 1);
        manager->removeTask(task);
    }
}

} // namespace
