// Web pages on the real engine against loopback origins: links that open tabs, sign-in, untrusted
// certificates, the long-press menu, find in page and downloads handed to the download manager.
#include "app/Base/VLContextMenu.h"
#include "app/MainPage/VLAuthAlertView.h"
#include "app/MainPage/VLWebViewController.h"
#include "core/Core/VLWebRequest.h"
#include "core/Download/VLDownloadManager.h"
#include "core/Security/VLURLProtocol.h"
#include "core/Settings/VLPreferences.h"
#include "core/Web/VLWebView.h"
#include "tests/app/Support/BrowserControllerFixture.h"
#include "tests/fakes/LoopbackTlsOrigin.h"
#include "tests/fakes/VLFakeWebOrigin.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace {

// Drives the browser controller with a real engine and a loopback server, then checks what reaches
// the tabs, the dialogs, the menus and the server. SetUp() routes the links page, built by html(),
// and the tests begin by opening it. Input is aimed with coordinates that the page itself reports
// through a script, and outcomes are awaited by polling because the engine works asynchronously. A
// dialog that holds up an engine request is answered by a timer started before the load; other
// dialogs are answered from the test body. TearDown() ends the browser side before the server
// stops.
VLFakeHttpResponse html(const QByteArray &body)
{
    return VLFakeHttpResponse::text(200, body, "text/html; charset=utf-8");
}

// The ids are what centreOf() looks up, so renaming one here breaks the tests that click it. Block
// display with margins gives the links and the image boxes of their own, so a click at a centre
// hits one element. "abc" stands in the text exactly three times, which is where the totals of the
// find test come from.
const QByteArray kLinksPage = "<!DOCTYPE html><html><head><title>Links</title><style>a,img{display:block;"
                              "margin:20px;font-size:30px}</style></head><body>"
                              "<a id=\"blank\" target=\"_blank\" href=\"/page.html\">blank</a>"
                              "<a id=\"tagged\" href=\"/blank.html#vorlane-newtab#\">tagged</a>"
                              "<a id=\"file\" href=\"/download/report.pdf\">file</a>"
                              "<img id=\"image\" src=\"/image.svg\" width=\"80\" height=\"80\">"
                              "<p>abc and abc and abc</p><a id=\"part\" href=\"#later\">part</a>"
                              "<p id=\"later\">later</p></body></html>";

class WebPagesEndToEndTest : public BrowserControllerTest {
protected:
    void SetUp() override
    {
        // The base comes first because withWebPages() works on what it sets up. The route and the
        // recording are in place before the origin starts, so no request can arrive ahead of them.
        // A failed start ends SetUp() here, and gtest then skips the test body but still runs
        // TearDown().
        BrowserControllerTest::SetUp();
        origin.route("GET", "/links.html", [](const VLFakeHttpRequest &) { return html(kLinksPage); });
        origin.setRecordRequests(true);
        ASSERT_TRUE(origin.start());
        withWebPages();
    }
    void TearDown() override
    {
        // The base is torn down while the origin still serves. The session credentials are static
        // and outlive the controllers, so they are dropped here; otherwise a sign-in in one test
        // could be answered silently in the next.
        BrowserControllerTest::TearDown();
        VLWebViewController::clearSessionCredentials();
        origin.stop();
    }

    // The centre of the page element, in the view's coordinates.
    static QPoint centreOf(VLWebView *view, const QString &id)
    {
        // getBoundingClientRect() measures from the visible area, not from the top of the
        // document, so the result holds for the current scroll position and must be fetched again
        // after a move. The id is pasted into a quoted script string and so must contain no quote.
        const auto rect = view->evaluateJavaScript(
            QStringLiteral("(function(){var r=document.getElementById('%1').getBoundingClientRect();"
                           "return [r.left+r.width/2, r.top+r.height/2];})()")
                .arg(id));
        // An unknown id makes the script throw, which leaves no list of two numbers, and the
        // caller gets the point (0, 0) instead of a crash.
        const QVariantList xy = rect ? rect->toList() : QVariantList();
        return xy.size() == 2 ? QPoint(xy[0].toInt(), xy[1].toInt()) : QPoint();
    }
    static void click(VLWebView *view, const QPoint &point)
    {
        // Events go to the focus proxy, the child widget that takes the page's input, and not to
        // the view around it. The release follows the press after 20 ms.
        QWidget *input = view->focusProxy();
        QTest::mouseMove(input, point);
        QTest::mousePress(input, Qt::LeftButton, {}, point);
        QTest::mouseRelease(input, Qt::LeftButton, {}, point, 20);
    }
    // Clicks the element until done() holds: on a loaded machine the page may not take input yet
    // when it first reports the load finished, and that click is lost.
    bool clickUntil(VLWebView *view, const QString &id, const std::function<bool()> &done)
    {
        // Four attempts of 6 seconds give up after about 24 seconds. A slow click can still take
        // effect after the next one was sent, so done() should test something a repeated click
        // does not undo, such as "the list contains this address" and not an exact count.
        for (int attempt = 0; attempt < 4; ++attempt) {
            // The position is asked for again at each attempt, since layout or scrolling may have
            // moved the element meanwhile.
            click(view, centreOf(view, id));
            if (waitFor(done, 6000))
                return true;
        }
        return false;
    }

    // gtest builds a new fixture for each test, so routes, recorded requests and injected statuses
    // do not carry over.
    VLFakeWebOrigin origin;
};

TEST_F(WebPagesEndToEndTest, LinksForNewWindowsAndTaggedLinksOpenTabs)
{
    VLWebViewController *web = openPage(origin.url("/links.html"));
    ASSERT_TRUE(web);
    EXPECT_EQ(tabTitles(), QStringList({ "Links" }));
    EXPECT_EQ(browser->addressTextField()->text(), origin.url("/links.html"));

    // contains() and not a tab count: a repeated click may open the same address twice.
    ASSERT_TRUE(clickUntil(web->webView(), "blank", [&] {
        return tabUrls().contains(origin.url("/page.html"));
    })) << tabUrls().join(" ").toStdString();
    // The links page is tab 0. Its view has to be on screen again before it can be clicked.
    browser->setTabSelectedAtIndex(0);
    ASSERT_TRUE(waitFor([&] { return web->webView()->isVisible(); }));
    // The tag is gone from the address of the new tab; the page itself stays where it was.
    ASSERT_TRUE(clickUntil(web->webView(), "tagged", [&] {
        return tabUrls().contains(origin.url("/blank.html"));
    })) << tabUrls().join(" ").toStdString();
    // The first controller still has its old address, which shows that the link opened a tab and
    // did not navigate in place.
    EXPECT_EQ(web->url(), origin.url("/links.html"));
}

TEST_F(WebPagesEndToEndTest, ASignInPageAsksAndLoadsWithTheCredentials)
{
    VLWebViewController *web = openPage(origin.url("/links.html"));
    ASSERT_TRUE(web);
    // The engine needs the answer before its request returns: the page waits in a nested event
    // loop, where the person (here a timer) answers the dialog.
    QString message;
    QTimer answer;
    answer.setInterval(50);
    // The timer ticks until a visible sign-in dialog is there. value(0) gives null for an empty
    // list and the cast gives null for another kind of dialog, so early ticks do nothing.
    QObject::connect(&answer, &QTimer::timeout, [&] {
        auto *dialog = qobject_cast<VLAuthAlertView *>(web->openDialogs().value(0));
        if (!dialog || !dialog->isVisible())
            return;
        // Stopped before the typing, so that a further tick cannot fill in the same dialog twice.
        // The message is copied now because the dialog may be gone once the button was clicked.
        answer.stop();
        message = dialog->messageLabel()->text();
        QTest::keyClicks(dialog->userNameField(), VLFakeWebOrigin::user);
        QTest::keyClicks(dialog->passwordField(), VLFakeWebOrigin::password);
        dialog->loginButton()->click();
    });
    answer.start();
    web->loadRequest(origin.url("/auth/page"));
    ASSERT_TRUE(waitFor([&] {
        // The script may run between two documents, when there is no body yet; it then yields an
        // empty text and the wait goes on.
        const auto text = web->webView()->evaluateJavaScript("document.body ? document.body.innerText : ''");
        return text && text->toString().contains("granted");
    }));
    // The host, a colon and the quoted realm; the port is not part of the text.
    EXPECT_EQ(message, QStringLiteral("127.0.0.1:\"vorlane\""));
    EXPECT_TRUE(alertTexts().isEmpty());
}

TEST_F(WebPagesEndToEndTest, ClosingATabWhileItsSignInDialogIsOpenIsSafe)
{
    VLWebViewController *web = openPage(origin.url("/links.html"));
    ASSERT_TRUE(web);
    // Turns null when the controller is deleted. After that the plain pointer "web" dangles, so
    // the checks below go through this one.
    QPointer<VLWebViewController> page(web);
    // Opened in the background: the sign-in tab stays selected, so closeSelectedTab() hits it, and
    // one tab is left over afterwards to compare.
    browser->loadUrlOrSearchKeywordInNewTabSetSelected(origin.url("/page.html"), false);
    // The tab goes while the engine waits for the answer inside its own request.
    bool closed = false;
    QTimer closer;
    closer.setInterval(50);
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (!page || page->openDialogs().isEmpty())
            return;
        // Stopped before the tab goes, so that no later tick closes the remaining tab as well.
        closer.stop();
        closed = true;
        browser->closeSelectedTab();
    });
    closer.start();
    web->loadRequest(origin.url("/auth/page"));
    // Both conditions are needed: the dialog was really reached, and the controller was really
    // deleted, which may happen some time after the close.
    ASSERT_TRUE(waitFor([&] { return closed && !page; }));
    EXPECT_EQ(tabUrls(), QStringList({ origin.url("/page.html") }));
    EXPECT_TRUE(alertTexts().isEmpty());
}

TEST_F(WebPagesEndToEndTest, AnUntrustedCertificateIsRefusedUntilTheUserAccepts)
{
    VLWebViewController *web = openPage(origin.url("/links.html"));
    ASSERT_TRUE(web);
    // A certificate of its own for each origin: the engine remembers what it was told.
    LoopbackTlsOrigin refused("<html><body>refused</body></html>");
    LoopbackTlsOrigin accepted("<html><body>accepted</body></html>");
    ASSERT_TRUE(refused.start());
    ASSERT_TRUE(accepted.start());
    // Returns an empty string when the script gives no value, so the callers can search the result
    // without a check of their own.
    auto bodyText = [&] {
        const auto text = web->webView()->evaluateJavaScript("document.body ? document.body.innerText : ''");
        return text ? text->toString() : QString();
    };

    web->loadRequest(refused.url("/"));
    // No timer here: the wait returns while the question is open, and the test body answers it.
    ASSERT_TRUE(waitFor([&] { return !web->openDialogs().isEmpty(); }));
    auto *question = qobject_cast<QMessageBox *>(web->openDialogs().value(0));
    ASSERT_TRUE(question);
    // The default button is what Enter presses, so it has to be the refusal.
    EXPECT_EQ(question->defaultButton()->text(), "Cancel");
    EXPECT_TRUE(question->text().contains(QStringLiteral("127.0.0.1"))) << question->text().toStdString();
    // The sentence is put together around the host and must not end up with two full stops in a
    // row.
    EXPECT_FALSE(question->text().contains(QStringLiteral(".."))) << question->text().toStdString();
    question->defaultButton()->click();
    // The body is read after loading has ended; read earlier, it could pass just because nothing
    // had arrived yet.
    ASSERT_TRUE(waitFor([&] { return !web->isLoading(); }));
    EXPECT_FALSE(bodyText().contains("refused"));
    EXPECT_TRUE(alertTexts().isEmpty());

    web->loadRequest(accepted.url("/"));
    ASSERT_TRUE(waitFor([&] { return !web->openDialogs().isEmpty(); }));
    question = qobject_cast<QMessageBox *>(web->openDialogs().value(0));
    ASSERT_TRUE(question);
    // Continue is not the default button, so it is found by its label.
    for (QAbstractButton *button : question->buttons()) {
        if (button->text() == "Continue")
            button->click();
    }
    ASSERT_TRUE(waitFor([&] { return bodyText().contains("accepted"); }));
}

TEST_F(WebPagesEndToEndTest, LongPressOnALinkAndOnAnImageShowsTheirMenus)
{
    VLWebViewController *web = openPage(origin.url("/links.html"));
    ASSERT_TRUE(web);
    VLWebView *view = web->webView();
    // Press and hold on a link.
    const QPoint link = centreOf(view, "tagged");
    QTest::mouseMove(view->focusProxy(), link);
    // The button stays down until the menu is there. An early release would make this an ordinary
    // click, which opens the tagged link in a tab.
    QTest::mousePress(view->focusProxy(), Qt::LeftButton, {}, link);
    ASSERT_TRUE(waitFor([&] { return web->contextMenu() != nullptr; }, 5000));
    QTest::mouseRelease(view->focusProxy(), Qt::LeftButton, {}, link);
    EXPECT_EQ(web->contextMenu()->menuItems().size(), 4);
    // The title is the link's address without its tag.
    EXPECT_EQ(web->contextMenu()->title(), origin.url("/blank.html"));
    web->contextMenu()->dismissMenuAnimated(false);
    // The wait for the old menu to go matters: otherwise the next wait for a menu would be
    // satisfied by this one and the image would go untested.
    ASSERT_TRUE(waitFor([&] { return web->contextMenu() == nullptr; }));

    // A right click on an image.
    const QPoint image = centreOf(view, "image");
    QTest::mouseMove(view->focusProxy(), image);
    QTest::mouseClick(view->focusProxy(), Qt::RightButton, {}, image);
    ASSERT_TRUE(waitFor([&] { return web->contextMenu() != nullptr; }, 5000));
    EXPECT_EQ(web->contextMenu()->menuItems().size(), 2);
    EXPECT_EQ(web->contextMenu()->title(), origin.url("/image.svg"));
}

TEST_F(WebPagesEndToEndTest, AMoveWithinThePageIsAStepBackAndForward)
{
    VLWebViewController *web = openPage(origin.url("/links.html"));
    ASSERT_TRUE(web);
    ASSERT_FALSE(browser->chrome()->backButton()->isEnabled());
    // The enabled back button is the sign that the jump became a history step. A second click on
    // the same fragment adds no further step, so a retry does no harm.
    ASSERT_TRUE(
        clickUntil(web->webView(), "part", [&] { return browser->chrome()->backButton()->isEnabled(); }));
    EXPECT_EQ(web->url(), origin.url("/links.html#later"));
    EXPECT_EQ(browser->addressTextField()->text(), origin.url("/links.html#later"));
    browser->chrome()->backButton()->click();
    ASSERT_TRUE(waitFor([&] { return web->url() == origin.url("/links.html"); }));
    // One step back turns the button off again, so the jump added exactly one entry.
    ASSERT_TRUE(waitFor([&] { return !browser->chrome()->backButton()->isEnabled(); }));
    EXPECT_TRUE(browser->chrome()->forwardButton()->isEnabled());
}

TEST_F(WebPagesEndToEndTest, FindInPageCountsAndStepsThroughTheMatches)
{
    VLWebViewController *web = openPage(origin.url("/links.html"));
    ASSERT_TRUE(web);
    QStringList counters;
    QObject::connect(
        web, &VLWebViewController::searchCounterChanged, [&](int passed, int total, const QString &) {
            counters << QStringLiteral("%1/%2").arg(passed).arg(total);
        });
    web->beginSearch("abc");
    ASSERT_TRUE(waitFor([&] { return counters.size() >= 2; })) << counters.join(" ").toStdString();
    // A search reports twice: first the total with no match passed, then the first match as the
    // current one.
    EXPECT_EQ(counters, QStringList({ "0/3", "1/3" }));
    web->searchGoAhead("abc");
    ASSERT_TRUE(waitFor([&] { return counters.size() >= 3; }));
    EXPECT_EQ(counters.last(), "2/3");
    web->searchGoBack("abc");
    ASSERT_TRUE(waitFor([&] { return counters.size() >= 4; }));
    EXPECT_EQ(counters.last(), "1/3");
    // Emptied so that the next wait sees the new search and not the four earlier reports. Without
    // a match there is one report, hence the wait for a single entry.
    counters.clear();
    web->beginSearch("nowhere");
    ASSERT_TRUE(waitFor([&] { return !counters.isEmpty(); }));
    EXPECT_EQ(counters, QStringList({ "0/0" }));
}

TEST_F(WebPagesEndToEndTest, AMarkedDownloadNeverShowsItsMarkAndAsksFirstWhenThePageFoundIt)
{
    VLWebViewController *web = openPage(origin.url("/links.html"));
    ASSERT_TRUE(web);
    origin.clearRequests();
    // An address the page's menu did not name, downloaded without a question: the download
    // manager asks for it once, the identifier sent, the mark not.
    web->downloadResourceAtURLWithIdentifier(origin.url("/download/report.pdf"), "id-1");
    // Waits for at least one request, so that a duplicate shows up as a wrong size below and not
    // as a timeout.
    ASSERT_TRUE(waitFor([&] { return origin.requestCount("/download/") >= 1; }));
    QList<VLFakeHttpRequest> sent;
    for (const auto &request : origin.requests()) {
        if (request.path.startsWith("/download/"))
            sent << request;
    }
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent.first().header(VLURLProtocolHeaderFieldIdentifier.toLatin1()), "id-1");
    // As the page's link would send it.
    for (const auto &request : std::as_const(sent))
        EXPECT_EQ(request.header("referer"), origin.url("/links.html").toUtf8());
    for (const auto &request : std::as_const(sent))
        EXPECT_TRUE(request.header(VLURLProtocolHeaderFieldAction.toLatin1()).isNull());
    EXPECT_TRUE(web->openDialogs().isEmpty());

    // A page load carrying a mark: the server never sees it.
    VLWebRequest marked;
    // The main document is the request's own address, which makes this a load of the whole page
    // and not of a frame.
    marked.url = QUrl(origin.url("/echo"));
    marked.mainDocumentUrl = marked.url;
    marked.headers = { { VLURLProtocolHeaderFieldAction.toLatin1(), "auth" } };
    web->webView()->loadRequest(marked);
    ASSERT_TRUE(waitFor([&] { return origin.requestCount("/echo") == 1; }));
    // Going back waits until the load has settled, so that the step starts from the finished echo
    // page. The links page is needed again for the click below.
    ASSERT_TRUE(waitFor([&] { return web->url() == origin.url("/echo") && !web->isLoading(); }));
    web->goBack();
    ASSERT_TRUE(waitFor([&] { return web->url() == origin.url("/links.html") && !web->isLoading(); }));

    // A file the page links to: the engine does not keep it, the user is asked, with the name the
    // file would be stored under (the first download holds "report.pdf").
    ASSERT_TRUE(clickUntil(web->webView(), "file", [&] { return !web->openDialogs().isEmpty(); }));
    auto *question = qobject_cast<QMessageBox *>(web->openDialogs().value(0));
    ASSERT_TRUE(question);
    EXPECT_TRUE(question->text().contains("report(1).pdf")) << question->text().toStdString();
    // The record has not been cleared since the start of the test, so this covers the marked page
    // load as well as the downloads.
    for (const auto &request : origin.requests())
        EXPECT_TRUE(request.header(VLURLProtocolHeaderFieldAction.toLatin1()).isNull());
    for (QAbstractButton *button : question->buttons()) {
        if (button->text() == "Cancel")
            button->click();
    }
    ASSERT_TRUE(waitFor([&] { return web->url() == origin.url("/links.html"); }));

    // A server's error answer is no file: no question, the row says it failed, nothing is kept.
    origin.injectStatus("/download/", 404, 1);
    web->downloadResourceAtURLWithIdentifier(origin.url("/download/missing.pdf"), "id-2");
    VLDownloadManager *manager = VLDownloadManager::sharedInstance();
    // The row is looked up by name because the list also holds the first download. A row that has
    // not failed yet gives false, and the wait polls again.
    ASSERT_TRUE(waitFor([&] {
        for (const VLDownloadFileMsg &row : manager->allDownloadFileMsgs()) {
            if (row.downloadFileName == QLatin1String("missing.pdf"))
                return row.downloadStatus == VLDownloadStatusFailed;
        }
        return false;
    }));
    EXPECT_TRUE(web->openDialogs().isEmpty());
    EXPECT_FALSE(QFile::exists(VLDownloadManager::defaultDownloadPath() + QStringLiteral("/missing.pdf")));
}

} // namespace
