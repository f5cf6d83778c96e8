// Files a page offers, on the real engine: a download nobody asked for is refused before
// anything of it is written; one the person asked for (a click in the page, then the page's script)
// reaches the web view's delegate. The engine's transfer is the download, whatever the address
// (blob: and data: addresses, the answer to a POST, a link to a site's file): it is held until the
// delegate takes it as a task of the download manager, and the site is asked once.
#include "core/Core/VLWebViewDelegate.h"
#include "core/Databases/VLDatabaseTables.h"
#include "core/Databases/VLDatabaseUtils.h"
#include "core/Download/VLDownloadDelegate.h"
#include "core/Download/VLDownloadManager.h"
#include "core/Library/Database/VLDatabaseQueue.h"
#include "core/Security/VLURLResponse.h"
#include "core/Web/VLEngineDownload.h"
#include "core/Web/VLWebDownload.h"
#include "core/Web/VLWebProfile.h"
#include "core/Web/VLWebView.h"
#include "tests/core/WebView/WebViewTestSupport.h"
#include "tests/fakes/VLFakeWebOrigin.h"
#include "tests/support/VLCoreTestHome.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QTest>
#include <QWebEngineDownloadRequest>
#include <QWebEngineProfile>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <ostream>

namespace {

// What a page script does to offer a file: a link with a download attribute, clicked.
QString clickDownloadLink(const QString &hrefExpression, const QString &name)
{
    return QStringLiteral("(function () {"
                          "  function pattern(size) {"
                          "    const bytes = new Uint8Array(size);"
                          "    for (let i = 0; i < size; ++i) bytes[i] = (i * 31 + (i >> 10)) & 0xff;"
                          "    return bytes;"
                          "  }"
                          "  const link = document.createElement('a');"
                          "  link.href = %1;"
                          "  link.download = '%2';"
                          "  document.body.appendChild(link);"
                          "  link.click();"
                          "})()")
        .arg(hrefExpression, name);
}

// A link with a download attribute over the whole page, for the person to click.
QString placeDownloadLink(const QString &hrefExpression, const QString &name)
{
    return QStringLiteral("(function () {"
                          "  const link = document.createElement('a');"
                          "  link.href = %1;"
                          "  link.download = '%2';"
                          "  link.textContent = 'file';"
                          "  link.style = 'position:fixed;left:0;top:0;width:100%;height:100%;display:block;"
                          "background:white';"
                          "  document.body.appendChild(link);"
                          "})()")
        .arg(hrefExpression, name);
}

// A form of the page that posts "q=1"; the server answers a POST with an attachment of what it
// got, and a GET with 405.
const QString kSubmitTheForm = QStringLiteral("document.getElementById('form').submit()");

// The bytes of the page's pattern(size).
QByteArray pattern(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i * 31 + (i >> 10)) & 0xff);
    return bytes;
}

// What happens to a task once it started.
enum class Meddle {
    None,
    CancelTaskAsItStarts, // a listener of the manager pauses it before the engine got its answer
    CancelTask, // the user pauses it in the list while the engine holds it
    CancelAllTask, // the program quits while the engine holds it
    DownloadsFolderGone, // a file stands where the downloads folder was: the file cannot be put in place
};

enum class Outcome {
    Saved, // the row finished, the file in Documents with the page's bytes, private to the user
    Failed, // the row failed, nothing of it left in Documents
    Refused, // nobody asked: no row, no file, the delegate told so
    Dropped, // nobody asked, and no page can be named (a data: address): no row, no file, no word
};

using EngineState = QWebEngineDownloadRequest::DownloadState;

// Who starts the download.
enum class Asker {
    Page, // the page's script offers the file as it loads
    PersonOnAButton, // the person clicks a button of the page, whose script offers the file
    PersonOnTheLink, // the page shows the link as it loads, and the person clicks it
};

struct OfferedFile {
    const char *name;
    QString offer; // the page's script that offers it (or, for PersonOnTheLink, shows the link)
    Asker asker;
    Meddle meddle;
    Outcome outcome;
    EngineState engineEnd;
    QByteArray bytes = {}; // of a saved file
    QString savedAs = {}; // where a saved file lands
    QStringList present = {}; // files in Documents before the click
};

void PrintTo(const OfferedFile &file, std::ostream *out)
{
    *out << file.name;
}

class DownloadRecorder : public VLDownloadDelegate {
public:
    void downloadDidStart(quint32 taskId) override
    {
        started.append(taskId);
        if (onStart)
            onStart(taskId);
    }
    void downloadDidFinish(quint32 taskId) override { finished.append(taskId); }
    void downloadDidFailWithError(quint32 taskId, int, const QString &message) override
    {
        failed.append(taskId);
        messages.append(message);
    }
    void downloadDidReceiveBytesExpectedLength(quint32, qint64 bytes, qint64) override
    {
        counts.append(bytes);
    }

    bool ended() const { return !finished.isEmpty() || !failed.isEmpty(); }

    std::function<void(quint32)> onStart;
    QList<quint32> started;
    QList<quint32> finished;
    QList<quint32> failed;
    QStringList messages;
    QList<qint64> counts;
};

// The delegate: it says yes to every download the person asked for that the engine holds.
class ResponseRecorder : public VLWebViewDelegate {
public:
    void webViewDidReceiveDownloadResponse(VLWebView *, const VLWebDownload &download) override
    {
        responses.append(download.response);
        asked.append(download.askedByThePerson);
        held.append(download.engine != nullptr);
        if (download.engine) {
            const quint32 id = download.engine->take();
            if (onTaken)
                onTaken(id);
        }
    }
    QList<VLURLResponse> responses;
    QList<bool> asked;
    QList<bool> held;
    std::function<void(quint32)> onTaken;
};

bool isEnd(EngineState state)
{
    return state == EngineState::DownloadCompleted || state == EngineState::DownloadCancelled
        || state == EngineState::DownloadInterrupted;
}

class WebViewDownloadTest : public VLCoreTestHome, public ::testing::WithParamInterface<OfferedFile> {
protected:
    void SetUp() override
    {
        VLCoreTestHome::SetUp();
        // The usual umask, which would leave a file open to others.
        m_umask = ::umask(022);
        origin.route("", "/export", [](const VLFakeHttpRequest &request) {
            const bool post = request.method == "POST";
            VLFakeHttpResponse answer = VLFakeHttpResponse::text(
                post ? 200 : 405, post ? "posted:" + request.body : "no", "text/csv");
            answer.headers.append(
                { QByteArray("Content-Disposition"), QByteArray("attachment; filename=export.csv") });
            return answer;
        });
        origin.route("GET", "/offer.html", [this](const VLFakeHttpRequest &) {
            // The button covers the page; it offers the file once.
            const QByteArray offer = GetParam().offer.toUtf8();
            const QByteArray run
                = "function offer() { if (window.offered) return; window.offered = 1; " + offer + "; }";
            return VLFakeHttpResponse::text(200,
                "<!DOCTYPE html><html><body style=\"margin:0\">"
                "<form id=\"form\" method=\"post\" action=\"/export\"><input name=\"q\" value=\"1\"></form>"
                "<button id=\"go\" onclick=\"offer()\" "
                "style=\"position:fixed;left:0;top:0;width:100%;height:100%\">"
                "go</button><script>"
                    + run
                    + (GetParam().asker == Asker::PersonOnAButton ? QByteArray() : QByteArray("offer();"))
                    + "</script></body></html>",
                "text/html");
        });
        ASSERT_TRUE(origin.start());
        VLDownloadManager::sharedInstance()->setDelegate(&downloads);
        view = new VLWebView;
        view->resize(640, 480);
        view->show();
        view->setDelegate(&responses);
    }
    void TearDown() override
    {
        delete view.data();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        VLDownloadManager::sharedInstance()->setDelegate(nullptr);
        putTheDownloadsBack();
        ::umask(m_umask);
        VLCoreTestHome::TearDown();
    }

    static QString documents() { return VLDownloadManager::defaultDownloadPath(); }
    static QString inDocuments(const QString &name) { return documents() + QLatin1Char('/') + name; }
    // Files only.
    static QStringList filesInDocuments()
    {
        return QDir(documents()).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    }
    static QByteArray contentOf(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
    }
    static std::shared_ptr<VLDatabaseQueue> common()
    {
        return VLDatabaseUtils::databaseQueueWithName(VLCommonDatabase);
    }
    static int statusOf(quint32 id)
    {
        return common()->intForQuery(QStringLiteral("SELECT status FROM download WHERE id=?"), { id });
    }
    void moveTheDownloadsAside()
    {
        // (Asking for the folder's path makes the folder again.)
        m_downloads = documents();
        m_downloadsAside = m_downloads + QStringLiteral(".aside");
        ASSERT_TRUE(QDir().rename(m_downloads, m_downloadsAside));
        QFile standIn(m_downloads);
        ASSERT_TRUE(standIn.open(QIODevice::WriteOnly));
    }
    void putTheDownloadsBack()
    {
        if (m_downloadsAside.isEmpty())
            return;
        QFile::remove(m_downloads);
        QDir().rename(m_downloadsAside, m_downloads);
        m_downloadsAside.clear();
    }
    static int rowCount() { return common()->intForQuery(QStringLiteral("SELECT COUNT(*) FROM download")); }

    bool loadPage() { return loadAndWait(view, QUrl(origin.url(QStringLiteral("/offer.html")))); }
    // The person clicks the page's button until it offered the file.
    bool clickUntilOffered()
    {
        return clickMiddleUntil(view, [&] { return !responses.responses.isEmpty(); });
    }

    VLFakeWebOrigin origin;
    DownloadRecorder downloads;
    ResponseRecorder responses;
    QPointer<VLWebView> view;
    mode_t m_umask = 022;
    QString m_downloads;
    QString m_downloadsAside;
};

TEST_P(WebViewDownloadTest, ThePageOffersAFile)
{
    const OfferedFile &offered = GetParam();
    ASSERT_TRUE(QDir().mkpath(documents()));
    for (const QString &name : offered.present) {
        QFile file(inDocuments(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("kept");
    }

    quint32 task = VLDownloadManager::InvalidTaskId;
    downloads.onStart = [&](quint32 id) {
        task = id;
        if (offered.meddle == Meddle::CancelTaskAsItStarts)
            VLDownloadManager::sharedInstance()->cancelTask(id);
        else if (offered.meddle == Meddle::DownloadsFolderGone)
            moveTheDownloadsAside();
    };
    responses.onTaken = [&](quint32 id) {
        if (id == VLDownloadManager::InvalidTaskId)
            return;
        if (offered.meddle == Meddle::CancelTask)
            VLDownloadManager::sharedInstance()->cancelTask(id);
        else if (offered.meddle == Meddle::CancelAllTask)
            VLDownloadManager::sharedInstance()->cancelAllTask();
    };
    EngineState engineState = EngineState::DownloadRequested;
    QString engineReason;
    QObject::connect(VLWebProfile::sharedProfile(), &QWebEngineProfile::downloadRequested, view,
        [&](QWebEngineDownloadRequest *request) {
            auto note = [&, request] {
                engineState = request->state();
                engineReason = request->interruptReasonString();
            };
            note();
            QObject::connect(request, &QWebEngineDownloadRequest::stateChanged, view, note);
        });

    ASSERT_TRUE(loadPage());
    if (offered.asker != Asker::Page) {
        ASSERT_TRUE(clickUntilOffered());
    }

    ASSERT_TRUE(waitFor([&] {
        return isEnd(engineState) && (offered.outcome == Outcome::Dropped || !responses.responses.isEmpty());
    }));
    if (offered.outcome == Outcome::Refused && offered.asker != Asker::Page
        && offered.engineEnd == EngineState::DownloadCancelled) {
        // Refused once the place of the click is known: a small file the engine may have written
        // whole meanwhile, which goes all the same (nothing is left of it, below).
        EXPECT_TRUE(
            engineState == EngineState::DownloadCancelled || engineState == EngineState::DownloadCompleted)
            << int(engineState);
    } else {
        EXPECT_EQ(engineState, offered.engineEnd);
    }
    if (offered.outcome == Outcome::Dropped) {
        // Refused as the engine asked: nobody hears of it, then or later.
        EXPECT_TRUE(responses.responses.isEmpty());
        EXPECT_EQ(downloads.started, QList<quint32>());
        EXPECT_EQ(rowCount(), 0);
        EXPECT_EQ(filesInDocuments(), offered.present);
        return;
    }
    // One offer, with whether the person asked for it; what they asked for is held for the
    // delegate.
    ASSERT_EQ(responses.responses.size(), 1);
    EXPECT_EQ(responses.asked.first(), offered.outcome != Outcome::Refused);
    EXPECT_EQ(
        responses.held.first(), offered.outcome == Outcome::Saved || offered.outcome == Outcome::Failed);
    // The site was asked once, by the engine: its answer is the file.
    EXPECT_LE(origin.requestCount("/download/"), 1);
    QStringList expectedFiles = offered.present;
    switch (offered.outcome) {
    case Outcome::Saved: {
        ASSERT_TRUE(waitFor([&] { return downloads.ended(); }));
        EXPECT_EQ(downloads.failed, QList<quint32>()) << downloads.messages.join(';').toStdString();
        ASSERT_EQ(downloads.finished, QList<quint32> { task });
        EXPECT_EQ(statusOf(task), int(VLDownloadStatusFinished));
        EXPECT_EQ(contentOf(inDocuments(offered.savedAs)), offered.bytes) << offered.savedAs.toStdString();
        // Private from its first byte to its place, like every file the browser writes.
        EXPECT_EQ(QFileInfo(inDocuments(offered.savedAs)).permissions() & 0x7777,
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser
                | QFileDevice::WriteUser);
        // The manager passes on at most ten counts a second: the last one may be held back.
        ASSERT_FALSE(downloads.counts.isEmpty());
        EXPECT_TRUE(std::is_sorted(downloads.counts.begin(), downloads.counts.end()));
        EXPECT_LE(downloads.counts.last(), offered.bytes.size());
        expectedFiles.append(offered.savedAs);
        break;
    }
    case Outcome::Failed:
        ASSERT_TRUE(waitFor([&] { return downloads.ended(); }));
        putTheDownloadsBack();
        EXPECT_EQ(downloads.finished, QList<quint32>());
        ASSERT_EQ(downloads.failed, QList<quint32> { task });
        EXPECT_EQ(statusOf(task), int(VLDownloadStatusFailed));
        // The user hears why the engine gave up.
        if (offered.engineEnd == EngineState::DownloadInterrupted) {
            EXPECT_EQ(downloads.messages, QStringList { engineReason });
        }
        break;
    case Outcome::Refused:
    case Outcome::Dropped:
        EXPECT_EQ(downloads.started, QList<quint32>());
        EXPECT_EQ(rowCount(), 0);
        break;
    }
    for (const QString &name : offered.present)
        EXPECT_EQ(contentOf(inDocuments(name)), "kept");
    expectedFiles.sort();
    // What the engine wrote of a stopped transfer goes on its own time.
    EXPECT_TRUE(waitFor([&] { return filesInDocuments() == expectedFiles; }))
        << filesInDocuments().join(QLatin1String(", ")).toStdString();
    // Nothing is left in the engine's private folder either.
    const QString transfers = QFileInfo(VLDownloadManager::newEngineTransferPath()).absolutePath();
    EXPECT_EQ(QFileInfo(transfers).permissions() & 0x7777,
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadUser
            | QFileDevice::WriteUser | QFileDevice::ExeUser);
    EXPECT_TRUE(waitFor([&] { return QDir(transfers).isEmpty(QDir::Files | QDir::Hidden | QDir::System); }))
        << QDir(transfers).entryList(QDir::Files | QDir::Hidden).join(QLatin1String(", ")).toStdString();
}

const QString kPercentData = QStringLiteral("'data:text/plain,Hello%2C%20world%0A'");
const QString kBase64Data = QStringLiteral("'data:application/octet-stream;base64,AAEC/4A='");
const QString kLargeBlob = QStringLiteral("URL.createObjectURL(new Blob([pattern(1 << 20)]))");
// Large enough that the engine holds it unwritten until the delegate takes it (a small file it
// writes whole while it waits).
const QString kHugeBlob = QStringLiteral("URL.createObjectURL(new Blob([new Uint8Array(32 << 20)]))");
const QString kTextBlob
    = QStringLiteral("URL.createObjectURL(new Blob(['a,b\\n', pattern(300)], { type: 'text/csv' }))");
const QString kRevokedBlob = QStringLiteral("(function () {"
                                            "  const address = URL.createObjectURL(new Blob(['gone']));"
                                            "  URL.revokeObjectURL(address);"
                                            "  return address;"
                                            "})()");
const QString kHttpLink = QStringLiteral("'/download/report.pdf'");

INSTANTIATE_TEST_SUITE_P(Offered, WebViewDownloadTest,
    ::testing::Values(
        // Nobody asked: not a byte is written, whatever the address.
        OfferedFile { "BlobAtLoad", clickDownloadLink(kLargeBlob, "pattern.bin"), Asker::Page, Meddle::None,
            Outcome::Refused, EngineState::DownloadCancelled },
        OfferedFile { "DataAtLoad", clickDownloadLink(kPercentData, "note.txt"), Asker::Page, Meddle::None,
            Outcome::Dropped, EngineState::DownloadCancelled },
        OfferedFile { "HttpLinkAtLoad", clickDownloadLink(kHttpLink, "report.pdf"), Asker::Page, Meddle::None,
            Outcome::Refused, EngineState::DownloadCancelled },
        // The person's click. A data: address names no site: only the click on the link to that
        // very address asks for it.
        OfferedFile { "PercentEncodedData", placeDownloadLink(kPercentData, "note.txt"),
            Asker::PersonOnTheLink, Meddle::None, Outcome::Saved, EngineState::DownloadCompleted,
            "Hello, world\n", "note.txt" },
        OfferedFile { "Base64Data", placeDownloadLink(kBase64Data, "raw.bin"), Asker::PersonOnTheLink,
            Meddle::None, Outcome::Saved, EngineState::DownloadCompleted, QByteArray::fromHex("000102ff80"),
            "raw.bin" },
        OfferedFile { "DataMadeByAButton", clickDownloadLink(kPercentData, "note.txt"),
            Asker::PersonOnAButton, Meddle::None, Outcome::Refused, EngineState::DownloadCancelled },
        OfferedFile { "LargeBlob", clickDownloadLink(kLargeBlob, "pattern.bin"), Asker::PersonOnAButton,
            Meddle::None, Outcome::Saved, EngineState::DownloadCompleted, pattern(1 << 20), "pattern.bin" },
        OfferedFile { "BlobBesideAFileOfTheSameName", clickDownloadLink(kTextBlob, "table.csv"),
            Asker::PersonOnAButton, Meddle::None, Outcome::Saved, EngineState::DownloadCompleted,
            "a,b\n" + pattern(300), "table(1).csv", { "table.csv" } },
        OfferedFile { "AnswerToAPostForm", kSubmitTheForm, Asker::PersonOnAButton, Meddle::None,
            Outcome::Saved, EngineState::DownloadCompleted, "posted:q=1", "export.csv" },
        OfferedFile { "BlobPausedAsItStarts", clickDownloadLink(kHugeBlob, "early.bin"),
            Asker::PersonOnAButton, Meddle::CancelTaskAsItStarts, Outcome::Failed,
            EngineState::DownloadCancelled },
        OfferedFile { "BlobPausedByTheUser", clickDownloadLink(kHugeBlob, "paused.bin"),
            Asker::PersonOnAButton, Meddle::CancelTask, Outcome::Failed, EngineState::DownloadCancelled },
        OfferedFile { "BlobStoppedByQuitting", clickDownloadLink(kHugeBlob, "quit.bin"),
            Asker::PersonOnAButton, Meddle::CancelAllTask, Outcome::Failed, EngineState::DownloadCancelled },
        OfferedFile { "BlobThatCannotBePutInPlace", clickDownloadLink(kTextBlob, "blocked.csv"),
            Asker::PersonOnAButton, Meddle::DownloadsFolderGone, Outcome::Failed,
            EngineState::DownloadCompleted },
        OfferedFile { "RevokedBlob", clickDownloadLink(kRevokedBlob, "revoked.txt"), Asker::PersonOnAButton,
            Meddle::None, Outcome::Failed, EngineState::DownloadInterrupted },
        OfferedFile { "HttpLink", clickDownloadLink(kHttpLink, "report.pdf"), Asker::PersonOnAButton,
            Meddle::None, Outcome::Saved, EngineState::DownloadCompleted,
            QByteArray(VLFakeWebOrigin::downloadSize, 'x'), "report.pdf" }),
    [](const ::testing::TestParamInfo<OfferedFile> &info) { return std::string(info.param.name); });

} // namespace

// A frame's answer that turns into a download as its tab closes reaches the profile after the page
// is gone, naming no page: it is cancelled, and no other view takes it for its own.
class DownloadOfAGonePageTest : public VLCoreTestHome {
protected:
    void SetUp() override
    {
        VLCoreTestHome::SetUp();
        QByteArray frames = "<!DOCTYPE html><html><body>";
        for (int i = 0; i < 20; ++i)
            frames += "<iframe style=\"display:none\" src=\"/download/late" + QByteArray::number(i)
                + ".pdf\"></iframe>";
        frames += "</body></html>";
        origin.route("GET", "/frames-of-downloads.html", [frames](const VLFakeHttpRequest &) {
            return VLFakeHttpResponse::text(200, frames, "text/html");
        });
        origin.setRecordRequests(true);
        ASSERT_TRUE(origin.start());
        VLDownloadManager::sharedInstance()->setDelegate(&downloads);
        staying = new VLWebView;
        staying->setDelegate(&stayingResponses);
    }
    void TearDown() override
    {
        delete staying.data();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        VLDownloadManager::sharedInstance()->setDelegate(nullptr);
        VLCoreTestHome::TearDown();
    }

    VLFakeWebOrigin origin;
    DownloadRecorder downloads;
    ResponseRecorder closingResponses;
    ResponseRecorder stayingResponses;
    QPointer<VLWebView> staying; // another tab, open throughout
};

TEST_F(DownloadOfAGonePageTest, IsCancelledAndTakenByNoOtherView)
{
    QList<EngineState> lateStates;
    // Whether a request follows its page's end depends on the engine's timing (on an idle machine
    // nearly every round has one; on a busy one the engine may hand every request over first).
    constexpr int kRounds = 5;
    for (int round = 0; round < kRounds && lateStates.isEmpty(); ++round) {
        QPointer<VLWebView> closing = new VLWebView;
        closing->setDelegate(&closingResponses);
        // Connected after the profile's own receiver: the request has been answered when this
        // runs. The requests after the tab closed are late.
        int requests = 0;
        const QMetaObject::Connection watch = QObject::connect(VLWebProfile::sharedProfile(),
            &QWebEngineProfile::downloadRequested, staying, [&](QWebEngineDownloadRequest *request) {
                ++requests;
                if (!closing)
                    lateStates.append(request->state());
            });
        const int asked = origin.requestCount("/download/");
        const QUrl url(origin.url(QStringLiteral("/frames-of-downloads.html")));
        closing->loadRequest(VLWebRequest { url, url, {} });
        // The tab closes once every frame's answer has left and the first one is a download.
        ASSERT_TRUE(waitFor([&] { return requests > 0 && origin.requestCount("/download/") >= asked + 20; }));
        delete closing.data();
        // A request the engine still holds follows within moments, or never.
        waitFor([&] { return !lateStates.isEmpty(); }, 3000);
        QObject::disconnect(watch);
    }
    if (lateStates.isEmpty())
        GTEST_SKIP() << "the engine handed every request over before its page went, " << kRounds << " times";
    for (EngineState state : std::as_const(lateStates))
        EXPECT_EQ(state, EngineState::DownloadCancelled);
    EXPECT_TRUE(stayingResponses.responses.isEmpty());
    EXPECT_TRUE(downloads.started.isEmpty());
}
