// The start-up as the first page sees it: the browser makes one web page, the first tab's, on its
// one profile, and what that page does not need waits until the page has loaded.
#include "app/MainPage/VLBrowserController.h"
#include "app/MainPage/VLWebViewController.h"
#include "app/VLAppDelegate.h"
#include "core/Exception/UncaughtExceptionHandler.h"
#include "core/Settings/VLPreferences.h"
#include "core/Utils/AppUtils.h"
#include "core/Utils/VLSingleton.h"
#include "core/Web/VLWebProfile.h"
#include "core/Web/VLWebView.h"
#include "tests/fakes/VLFakeHttpServer.h"
#include "tests/support/VLCoreTestHome.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QSemaphore>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <gtest/gtest.h>

namespace {

constexpr int kFirstPageWaitMs = 30000;

class StartupFirstPageTest : public VLCoreTestHome {
protected:
    void SetUp() override
    {
        VLCoreTestHome::SetUp();
        addCleanup([] {
            UninstallUncaughtExceptionHandler(); // installed one turn after launch
            VLSingleton::reopenAfterTermination();
        });
    }
};

// Every web page hanging off a window of the process, shown or hidden.
QList<QWebEnginePage *> startupPagesAlive()
{
    QList<QWebEnginePage *> pages;
    for (QWidget *top : QApplication::topLevelWidgets())
        pages += top->findChildren<QWebEnginePage *>();
    return pages;
}

// The libraries a session loads only once it needs them (the file-sync engine with its HTTP
// client, the sound output with Qt Multimedia) that are mapped into this process.
QStringList startupOnDemandLibrariesMapped()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return {};
    const QByteArray text = maps.readAll();
    QStringList mapped;
    for (const char *library : { "/libvlcs.so", "/libcurl", "/libvlsound.so", "/libQt6Multimedia" }) {
        if (text.contains(library))
            mapped << QString::fromLatin1(library);
    }
    return mapped;
}

TEST_F(StartupFirstPageTest, OneWebPageOnTheBrowsersProfileAndTheRestWaitsForItsLoad)
{
    // An earlier test of the same process may have started the engine or played a sound.
    const QStringList mappedBefore = startupOnDemandLibrariesMapped();
    // The home page answers only when the test lets it.
    QSemaphore letAnswer;
    VLFakeHttpServer origin;
    origin.route("GET", "/start.html", [&](const VLFakeHttpRequest &) {
        letAnswer.tryAcquire(1, kFirstPageWaitMs);
        return VLFakeHttpResponse::text(
            200, "<html><head><title>First page</title></head><body>first</body></html>", "text/html");
    });
    ASSERT_TRUE(origin.start());
    // A failing check must not leave the server waiting out its handler.
    struct ReleaseAnswer {
        QSemaphore &semaphore;
        ~ReleaseAnswer() { semaphore.release(); }
    } releaseAnswer { letAnswer };
    const QString home = origin.baseUrl() + "/start.html";
    VLPreferences::sharedInstance()->loadPreferences();
    VLPreferences::sharedInstance()->setPreferenceForKey(home, "advanced_settings.homePage");
    VLSingleton::cleanup();

    VLAppDelegate delegate;
    ASSERT_TRUE(delegate.applicationDidFinishLaunching());
    // The launch itself made no shared database: the menu button's transfer indicator had
    // nothing to read in a fresh home, and making the file is deferred work.
    const QString commonDb = AppUtils::VLFilesPath() + "/common.db";
    EXPECT_FALSE(QFileInfo::exists(commonDb));
    ASSERT_TRUE(QTest::qWaitFor([&] { return origin.requestCount("/start.html") > 0; }, kFirstPageWaitMs));

    // One web page, the selected tab's, on the browser's profile: no hidden page beside it.
    auto *first = qobject_cast<VLWebViewController *>(delegate.browserController()->selectedController());
    ASSERT_NE(first, nullptr);
    const QList<QWebEnginePage *> pages = startupPagesAlive();
    ASSERT_EQ(pages.size(), 1);
    EXPECT_EQ(pages.first(), first->webView()->page());
    EXPECT_EQ(pages.first()->profile(), VLWebProfile::sharedProfile());

    // Once the page has loaded the deferred work runs, and it still made no other page.
    letAnswer.release();
    EXPECT_TRUE(QTest::qWaitFor([&] { return first->webView()->title() == "First page"; }, kFirstPageWaitMs));
    // The page started loading before the window was built, and loaded once.
    EXPECT_EQ(origin.requestCount("/start.html"), 1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(commonDb); }, kFirstPageWaitMs));
    EXPECT_EQ(startupPagesAlive().size(), 1);
    // Nobody is signed in and nothing made a sound: neither the engine with its HTTP and TLS
    // libraries nor the sound output was loaded.
    if (mappedBefore.isEmpty()) {
        EXPECT_EQ(startupOnDemandLibrariesMapped(), QStringList());
    }
    delegate.applicationWillTerminate();
}

} // namespace
