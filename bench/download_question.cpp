// A page's link to a file on a site that takes 3 s before the head of its answer: the time from
// the person's click to the download question and to the whole file in the downloads folder, in
// the browser (web view, download manager, the engine's transfer held for the answer), beside the
// engine alone (a bare web view on a profile of its own that accepts the download at once, its
// download request being the moment it has the answer's head). Also how long after that moment
// the browser's question comes, round by round (the target: within 100 ms), and how many requests
// the site saw for each download (the target: one).
//
//   bench_download_question [--rounds N] [--size-mib N] [--delay-ms N]
#include "core/Core/VLWebViewDelegate.h"
#include "core/Download/VLDownloadDelegate.h"
#include "core/Download/VLDownloadManager.h"
#include "core/Web/VLEngineDownload.h"
#include "core/Web/VLWebDownload.h"
#include "core/Web/VLWebProfile.h"
#include "core/Web/VLWebView.h"
#include "platform/VLProgramEnd.h"
#include "tests/fakes/VLFakeDownloadOrigin.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEngineDownloadRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

namespace {

// Milliseconds since the click; -1 until it happened.
struct Times {
    qint64 headers = -1; // the bare engine has the answer's head (its download request)
    qint64 question = -1; // the browser asks the person (the bare engine has none)
    qint64 file = -1; // the whole file is in place
    qint64 asked = -1; // the site saw the request (its head leaves the delay later)
    int requests = 0;
};

bool waitUntil(const std::function<bool()> &done, int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < ms)
        QTest::qWait(5);
    return done();
}

bool loadInto(QWebEngineView *view, const QUrl &url, const std::function<void()> &load)
{
    bool loaded = false;
    const auto connection
        = QObject::connect(view, &QWebEngineView::loadFinished, [&](bool ok) { loaded = ok; });
    load();
    const bool done = waitUntil([&] { return loaded; }, 20000);
    QObject::disconnect(connection);
    Q_UNUSED(url);
    return done;
}

// Clicks the middle of the view (the page's link covers it) until the site saw the request; the
// clock starts at the click that took, and *asked is when the site had the request.
bool clickLink(QWebEngineView *view, VLFakeDownloadOrigin &origin, const QString &name, QElapsedTimer *clock,
    qint64 *asked)
{
    const int before = origin.fileRequestCount(name);
    for (int attempt = 0; attempt < 10; ++attempt) {
        QWidget *input = view->focusProxy();
        clock->start();
        QTest::mouseClick(input, Qt::LeftButton, {}, input->rect().center());
        if (waitUntil([&] { return origin.fileRequestCount(name) > before; }, 1000)) {
            *asked = clock->elapsed();
            return true;
        }
    }
    return false;
}

// The browser: says yes at once to what the person asked for, as a person who had the answer ready.
class Browser : public VLWebViewDelegate, public VLDownloadDelegate {
public:
    void webViewDidReceiveDownloadResponse(VLWebView *, const VLWebDownload &download) override
    {
        times->question = clock->elapsed();
        if (download.engine)
            download.engine->take();
    }
    void downloadDidFinish(quint32) override { times->file = clock->elapsed(); }
    void downloadDidStart(quint32) override { }
    void downloadDidFailWithError(quint32, int, const QString &message) override
    {
        std::fprintf(stderr, "download failed: %s\n", qPrintable(message));
    }
    void downloadDidReceiveBytesExpectedLength(quint32, qint64, qint64) override { }

    Times *times = nullptr;
    QElapsedTimer *clock = nullptr;
};

Times browserRound(VLFakeDownloadOrigin &origin, const QString &name)
{
    Times times;
    QElapsedTimer clock;
    Browser browser;
    browser.times = &times;
    browser.clock = &clock;
    VLDownloadManager::sharedInstance()->setDelegate(&browser);
    auto *view = new VLWebView;
    view->resize(800, 600);
    view->show();
    view->setDelegate(&browser);
    const QUrl page(origin.pageUrl(name));
    const int before = origin.fileRequestCount(name);
    if (loadInto(view, page,
            [&] {
                view->loadRequest(VLWebRequest { page, page, {} });
            })
        && clickLink(view, origin, name, &clock, &times.asked))
        waitUntil([&] { return times.file >= 0; }, 60000);
    times.requests = origin.fileRequestCount(name) - before;
    view->setDelegate(nullptr);
    delete view;
    VLDownloadManager::sharedInstance()->setDelegate(nullptr);
    return times;
}

Times engineRound(
    VLFakeDownloadOrigin &origin, const QString &name, QWebEngineProfile *profile, const QString &folder)
{
    Times times;
    QElapsedTimer clock;
    auto *view = new QWebEngineView;
    auto *page = new QWebEnginePage(profile, view);
    view->setPage(page);
    view->resize(800, 600);
    view->show();
    const auto watch = QObject::connect(
        profile, &QWebEngineProfile::downloadRequested, view, [&](QWebEngineDownloadRequest *download) {
            times.headers = clock.elapsed();
            download->setDownloadDirectory(folder);
            QObject::connect(download, &QWebEngineDownloadRequest::isFinishedChanged, view,
                [&] { times.file = clock.elapsed(); });
            download->accept();
        });
    const QUrl url(origin.pageUrl(name));
    const int before = origin.fileRequestCount(name);
    if (loadInto(view, url, [&] { view->load(url); }) && clickLink(view, origin, name, &clock, &times.asked))
        waitUntil([&] { return times.file >= 0; }, 60000);
    times.requests = origin.fileRequestCount(name) - before;
    QObject::disconnect(watch);
    delete view;
    return times;
}

qint64 median(std::vector<qint64> values)
{
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    int rounds = 5;
    int sizeMiB = 8;
    int delayMs = 3000;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--rounds") == 0)
            rounds = std::atoi(argv[i + 1]);
        else if (std::strcmp(argv[i], "--size-mib") == 0)
            sizeMiB = std::atoi(argv[i + 1]);
        else if (std::strcmp(argv[i], "--delay-ms") == 0)
            delayMs = std::atoi(argv[i + 1]);
    }
    QTemporaryDir home;
    qputenv("VL_HOME", home.path().toUtf8());
    QApplication app(argc, argv);
    VLFakeDownloadOrigin origin;
    if (!origin.start())
        return VLProgramEnd::end(1);
    const QString bareFolder = home.path() + QStringLiteral("/bare");
    QDir().mkpath(bareFolder);
    auto *bareProfile = new QWebEngineProfile(&app);

    std::vector<qint64> engineHeaders, engineFile, ourQuestion, ourFile, questionAfterHead, engineAfterHead;
    int engineRequests = 0;
    int ourRequests = 0;
    QByteArray body(sizeMiB * 1024 * 1024, Qt::Uninitialized);
    for (int i = 0; i < body.size(); ++i)
        body[i] = char(i * 131 + (i >> 9));
    VLFakeDownloadOrigin::Rules rules;
    rules.headDelayMs = delayMs;
    for (int round = 0; round < rounds; ++round) {
        const QString bareName = QStringLiteral("bare%1.bin").arg(round);
        const QString ourName = QStringLiteral("ours%1.bin").arg(round);
        origin.setFile(bareName, body);
        origin.setRules(bareName, rules);
        origin.setFile(ourName, body);
        origin.setRules(ourName, rules);
        const Times bare = engineRound(origin, bareName, bareProfile, bareFolder);
        const Times ours = browserRound(origin, ourName);
        if (bare.file < 0 || ours.file < 0 || ours.question < 0) {
            std::fprintf(stderr, "round %d did not complete\n", round);
            return VLProgramEnd::end(1);
        }
        engineHeaders.push_back(bare.headers);
        engineFile.push_back(bare.file);
        ourQuestion.push_back(ours.question);
        ourFile.push_back(ours.file);
        // The head leaves the site the delay after it had the request (give or take the 5 ms this
        // driver looks at the site): the engine alone has it then, the browser asks then.
        engineAfterHead.push_back(bare.headers - (bare.asked + delayMs));
        questionAfterHead.push_back(ours.question - (ours.asked + delayMs));
        engineRequests = std::max(engineRequests, bare.requests);
        ourRequests = std::max(ourRequests, ours.requests);
        std::printf(
            "round %d: engine alone: head %lld ms, file %lld ms; browser: question %lld ms, file %lld ms\n",
            round, qint64(bare.headers), qint64(bare.file), qint64(ours.question), qint64(ours.file));
    }
    const qint64 question = median(ourQuestion);
    const qint64 file = median(ourFile);
    const qint64 engineHead = median(engineHeaders);
    const qint64 engineWhole = median(engineFile);
    std::printf("\n%d MiB, %d ms before the head, median of %d rounds:\n", sizeMiB, delayMs, rounds);
    std::printf("engine alone: head %lld ms, file %lld ms; requests per download %d\n", engineHead,
        engineWhole, engineRequests);
    std::printf("browser:      question %lld ms (%.3fx the engine's head), file %lld ms (%.3fx); "
                "requests per download %d\n",
        question, double(question) / double(engineHead), file, double(file) / double(engineWhole),
        ourRequests);
    std::printf(
        "after the head left the site: the engine alone had it %lld ms later (median), the browser asked "
        "%lld ms later (median; worst %lld ms; target: within 100 ms of the engine)\n",
        median(engineAfterHead), median(questionAfterHead),
        *std::max_element(questionAfterHead.begin(), questionAfterHead.end()));
    VLWebProfile::releaseSharedProfile();
    return VLProgramEnd::end(
        median(questionAfterHead) - median(engineAfterHead) <= 100 && ourRequests == 1 ? 0 : 2);
}
