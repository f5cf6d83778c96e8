// Downloads of blob: and data: addresses, which only the engine holding the page can fetch: the
// engine writes them as tasks of the download manager. Addresses the browser can fetch again stay
// with the web view's delegate.
#include "core/Core/VLWebViewDelegate.h"
#include "core/Databases/VLDatabaseTables.h"
#include "core/Databases/VLDatabaseUtils.h"
#include "core/Download/VLDownloadDelegate.h"
#include "core/Download/VLDownloadManager.h"
#include "core/Library/Database/VLDatabaseQueue.h"
#include "core/Security/VLURLResponse.h"
#include "core/Web/VLWebProfile.h"
#include "core/Web/VLWebView.h"
#include "tests/core/WebView/WebViewTestSupport.h"
#include "tests/fakes/VLFakeWebOrigin.h"
#include "tests/support/VLCoreTestHome.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QWebEngineDownloadRequest>
#include <QWebEngineProfile>

#include <gtest/gtest.h>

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
    BlockTheTemporaryPath, // a folder where the engine must put the file: it interrupts
};

enum class Outcome {
    Saved, // the row finished, the file in Documents with the page's bytes
    Failed, // the row failed, nothing of it left in Documents
    HandedToDelegate, // no row: the web view's delegate decides (the browser fetches it again)
};

using EngineState = QWebEngineDownloadRequest::DownloadState;

struct OfferedFile {
    const char *name;
    QString href; // script expression
    QString downloadName;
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

class ResponseRecorder : public VLWebViewDelegate {
public:
    void webViewDidReceiveDownloadResponse(VLWebView *, const VLURLResponse &response) override
    {
        responses.append(response);
    }
    QList<VLURLResponse> responses;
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
        VLCoreTestHome::TearDown();
    }

    static QString documents() { return VLDownloadManager::defaultDownloadPath(); }
    static QString inDocuments(const QString &name) { return documents() + QLatin1Char('/') + name; }
    // Folders aside: a case blocks the engine with one.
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
    static QString temporaryPathOf(quint32 id)
    {
        return common()->stringForQuery(QStringLiteral("SELECT temp_file FROM download WHERE id=?"), { id });
    }
    static int rowCount() { return common()->intForQuery(QStringLiteral("SELECT COUNT(*) FROM download")); }

    bool loadPage()
    {
        bool loaded = false;
        const QMetaObject::Connection connection
            = QObject::connect(view, &QWebEngineView::loadFinished, view, [&](bool ok) { loaded = ok; });
        const QUrl url(origin.url(QStringLiteral("/blank.html")));
        view->loadRequest(VLWebRequest { url, url, {} });
        const bool done = waitFor([&] { return loaded; });
        QObject::disconnect(connection);
        return done;
    }

    VLFakeWebOrigin origin;
    DownloadRecorder downloads;
    ResponseRecorder responses;
    QPointer<VLWebView> view;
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
    ASSERT_TRUE(loadPage());

    quint32 task = VLDownloadManager::InvalidTaskId;
    downloads.onStart = [&](quint32 id) {
        task = id;
        if (offered.meddle == Meddle::CancelTaskAsItStarts)
            VLDownloadManager::sharedInstance()->cancelTask(id);
        else if (offered.meddle == Meddle::BlockTheTemporaryPath)
            QDir().mkpath(temporaryPathOf(id));
    };
    // Connected after the view, so this runs once the view has answered the engine.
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
            if (task == VLDownloadManager::InvalidTaskId || isEnd(engineState))
                return;
            if (offered.meddle == Meddle::CancelTask)
                VLDownloadManager::sharedInstance()->cancelTask(task);
            else if (offered.meddle == Meddle::CancelAllTask)
                VLDownloadManager::sharedInstance()->cancelAllTask();
        });

    view->runJavaScript(clickDownloadLink(offered.href, offered.downloadName));

    ASSERT_TRUE(
        waitFor([&] { return isEnd(engineState) && (downloads.ended() || !responses.responses.isEmpty()); }));
    EXPECT_EQ(engineState, offered.engineEnd);
    QStringList expectedFiles = offered.present;
    switch (offered.outcome) {
    case Outcome::Saved:
        EXPECT_EQ(downloads.failed, QList<quint32>()) << downloads.messages.join(';').toStdString();
        ASSERT_EQ(downloads.finished, QList<quint32> { task });
        EXPECT_EQ(statusOf(task), int(VLDownloadStatusFinished));
        EXPECT_EQ(contentOf(inDocuments(offered.savedAs)), offered.bytes) << offered.savedAs.toStdString();
        // The manager passes on at most ten counts a second: the last one may be held back.
        ASSERT_FALSE(downloads.counts.isEmpty());
        EXPECT_TRUE(std::is_sorted(downloads.counts.begin(), downloads.counts.end()));
        EXPECT_LE(downloads.counts.last(), offered.bytes.size());
        expectedFiles.append(offered.savedAs);
        break;
    case Outcome::Failed:
        EXPECT_EQ(downloads.finished, QList<quint32>());
        ASSERT_EQ(downloads.failed, QList<quint32> { task });
        EXPECT_EQ(statusOf(task), int(VLDownloadStatusFailed));
        // The user hears why the engine gave up.
        if (offered.engineEnd == EngineState::DownloadInterrupted) {
            EXPECT_EQ(downloads.messages, QStringList { engineReason });
        }
        break;
    case Outcome::HandedToDelegate:
        ASSERT_EQ(responses.responses.size(), 1);
        EXPECT_EQ(responses.responses.first().url, QUrl(origin.url(QStringLiteral("/download/report.pdf"))));
        EXPECT_EQ(responses.responses.first().suggestedFilename, offered.downloadName);
        EXPECT_EQ(downloads.started, QList<quint32>());
        EXPECT_EQ(rowCount(), 0);
        break;
    }
    if (offered.outcome != Outcome::HandedToDelegate) {
        EXPECT_EQ(responses.responses.size(), 0);
    }
    for (const QString &name : offered.present)
        EXPECT_EQ(contentOf(inDocuments(name)), "kept");
    expectedFiles.sort();
    // What the engine wrote of a stopped transfer goes on its own time.
    EXPECT_TRUE(waitFor([&] { return filesInDocuments() == expectedFiles; }))
        << filesInDocuments().join(QLatin1String(", ")).toStdString();
}

const QString kPercentData = QStringLiteral("'data:text/plain,Hello%2C%20world%0A'");
const QString kBase64Data = QStringLiteral("'data:application/octet-stream;base64,AAEC/4A='");
const QString kLargeBlob = QStringLiteral("URL.createObjectURL(new Blob([pattern(1 << 20)]))");
const QString kTextBlob
    = QStringLiteral("URL.createObjectURL(new Blob(['a,b\\n', pattern(300)], { type: 'text/csv' }))");
const QString kRevokedBlob = QStringLiteral("(function () {"
                                            "  const address = URL.createObjectURL(new Blob(['gone']));"
                                            "  URL.revokeObjectURL(address);"
                                            "  return address;"
                                            "})()");

INSTANTIATE_TEST_SUITE_P(Offered, WebViewDownloadTest,
    ::testing::Values(OfferedFile { "PercentEncodedData", kPercentData, "note.txt", Meddle::None,
                          Outcome::Saved, EngineState::DownloadCompleted, "Hello, world\n", "note.txt" },
        OfferedFile { "Base64Data", kBase64Data, "raw.bin", Meddle::None, Outcome::Saved,
            EngineState::DownloadCompleted, QByteArray::fromHex("000102ff80"), "raw.bin" },
        OfferedFile { "LargeBlob", kLargeBlob, "pattern.bin", Meddle::None, Outcome::Saved,
            EngineState::DownloadCompleted, pattern(1 << 20), "pattern.bin" },
        OfferedFile { "BlobBesideAFileOfTheSameName", kTextBlob, "table.csv", Meddle::None, Outcome::Saved,
            EngineState::DownloadCompleted, "a,b\n" + pattern(300), "table(1).csv", { "table.csv" } },
        OfferedFile { "BlobPausedAsItStarts", kLargeBlob, "early.bin", Meddle::CancelTaskAsItStarts,
            Outcome::Failed, EngineState::DownloadCancelled },
        OfferedFile { "BlobPausedByTheUser", kLargeBlob, "paused.bin", Meddle::CancelTask, Outcome::Failed,
            EngineState::DownloadCancelled },
        OfferedFile { "DataStoppedByQuitting", kPercentData, "quit.txt", Meddle::CancelAllTask,
            Outcome::Failed, EngineState::DownloadCancelled },
        OfferedFile { "BlobTheEngineCannotPutInPlace", kTextBlob, "blocked.csv",
            Meddle::BlockTheTemporaryPath, Outcome::Failed, EngineState::DownloadInterrupted },
        OfferedFile { "RevokedBlob", kRevokedBlob, "revoked.txt", Meddle::None, Outcome::Failed,
            EngineState::DownloadInterrupted },
        OfferedFile { "HttpLink", "'/download/report.pdf'", "report.pdf", Meddle::None,
            Outcome::HandedToDelegate, EngineState::DownloadCancelled }),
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
