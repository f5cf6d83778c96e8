// What a page may ask of the user, on the real engine against loopback origins: downloads only on
// the user's click, one question at a time and only over the page's own tab; sign-ins only for the
// page's own origin and not once the user has refused enough of them; trust in a certificate only
// for the tab's own navigation, one question at a time; a failed load shows why in the tab, with a
// retry.
#include "app/MainPage/VLAuthAlertView.h"
#include "app/MainPage/VLLoadErrorView.h"
#include "app/MainPage/VLTabSheet.h"
#include "app/MainPage/VLWebViewController.h"
#include "app/Utils/VLTipView.h"
#include "app/Utils/VLTipViewManager.h"
#include "core/Download/VLDownloadManager.h"
#include "core/Library/Network/VLServiceRequest.h"
#include "core/Security/VLURLResponse.h"
#include "core/Settings/VLPreferences.h"
#include "core/Web/VLWebView.h"
#include "platform/VLLocalization.h"
#include "platform/VLServiceSettings.h"
#include "platform/VLStringFormat.h"
#include "tests/app/Support/BrowserControllerFixture.h"
#include "tests/app/Support/WebPageInput.h"
#include "tests/fakes/LoopbackTlsOrigin.h"
#include "tests/fakes/VLFakeWebOrigin.h"

#include <QApplication>
#include <QAtomicInt>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QUrlQuery>

namespace {

VLFakeHttpResponse htmlAnswer(const QByteArray &body)
{
    return VLFakeHttpResponse::text(200, body, "text/html; charset=utf-8");
}

VLFakeHttpResponse askForSignIn(const QByteArray &realm, const QByteArray &body)
{
    VLFakeHttpResponse r = VLFakeHttpResponse::text(401, body, "text/html; charset=utf-8");
    r.headers.append({ "WWW-Authenticate", "Basic realm=\"" + realm + "\"" });
    return r;
}

QByteArray hiddenDownloadFrames(int count)
{
    QByteArray page = "<!DOCTYPE html><html><head><title>Frames</title></head><body>";
    for (int i = 0; i < count; ++i)
        page += "<iframe style=\"display:none\" src=\"/download/hidden" + QByteArray::number(i)
            + ".pdf\"></iframe>";
    return page + "</body></html>";
}

class PageQuestionsTest : public BrowserControllerTest {
protected:
    void SetUp() override
    {
        BrowserControllerTest::SetUp();
        origin.route("GET", "/hidden-frames.html",
            [](const VLFakeHttpRequest &) { return htmlAnswer(hiddenDownloadFrames(20)); });
        origin.route("GET", "/plain.html", [](const VLFakeHttpRequest &) {
            return htmlAnswer(
                "<!DOCTYPE html><html><head><title>Plain</title></head><body>plain</body></html>");
        });
        // Every visit asks for a sign-in in a realm of its own, and the refusal page reloads itself.
        origin.route("GET", "/realm-loop", [this](const VLFakeHttpRequest &) {
            if (realmLoopEnded.loadRelaxed()) {
                realmLoopQuiet.fetchAndAddRelaxed(1);
                return VLFakeHttpResponse::text(
                    200, "<!DOCTYPE html><html><body>quiet</body></html>", "text/html");
            }
            return askForSignIn("realm" + QByteArray::number(realmVisits.fetchAndAddRelaxed(1)),
                "<!DOCTYPE "
                "html><html><body>denied<script>setTimeout(function(){location.reload()},50)</script>"
                "</body></html>");
        });
        other.route(
            "GET", "/guarded", [](const VLFakeHttpRequest &) { return askForSignIn("elsewhere", "no"); });
        origin.setRecordRequests(true);
        other.setRecordRequests(true);
        ASSERT_TRUE(origin.start());
        ASSERT_TRUE(other.start());
        withWebPages();
    }
    void TearDown() override
    {
        BrowserControllerTest::TearDown();
        VLWebViewController::clearSessionCredentials();
        origin.stop();
        other.stop();
    }

    // The browser's one-line download notice.
    static bool downloadNoticeShown()
    {
        VLTipView *tip = VLTipViewManager::sharedInstance()->tipDownloadView();
        return tip && tip->isVisible();
    }
    // A download the page started just after a click of the user's.
    static void clickThenDownload(VLWebViewController *web, const QString &url)
    {
        web->webViewDidReceiveTap(web->webView(), QPoint(5, 5));
        VLURLResponse response;
        response.url = QUrl(url);
        response.suggestedFilename = QUrl(url).fileName();
        web->webViewDidReceiveDownloadResponse(web->webView(), response);
    }
    static QMessageBox *question(VLWebViewController *web)
    {
        for (QWidget *dialog : web->openDialogs()) {
            if (dialog->objectName() == QLatin1String("VLDownloadQuestion"))
                return qobject_cast<QMessageBox *>(dialog);
        }
        return nullptr;
    }

    VLFakeWebOrigin origin;
    VLFakeWebOrigin other;
    QAtomicInt realmVisits = 0;
    // Once set, the page stops reloading itself: what it reloads next is a quiet page.
    QAtomicInt realmLoopEnded = 0;
    QAtomicInt realmLoopQuiet = 0;
};

TEST_F(PageQuestionsTest, HiddenFramesGetNoDownloadWithoutAClick)
{
    VLWebViewController *web = openPage(origin.url("/hidden-frames.html"));
    ASSERT_TRUE(web);
    // The engine asked for every frame's file; each was turned into a download and dropped.
    ASSERT_TRUE(waitFor([&] { return origin.requestCount("/download/") >= 20; }));
    ASSERT_TRUE(waitFor([&] { return downloadNoticeShown(); }));
    ASSERT_TRUE(web->webView()->evaluateJavaScript("1"));
    EXPECT_TRUE(web->openDialogs().isEmpty());
    EXPECT_EQ(web->waitingQuestionCount(), 0);
    // Nothing but the engine's own requests went out: no download was fetched again.
    EXPECT_EQ(origin.requestCount("/download/"), 20);
}

TEST_F(PageQuestionsTest, OneQuestionAtATimeOverItsOwnTabAndCancelAllFromThisPage)
{
    VLWebViewController *web = openPage(origin.url("/plain.html"));
    ASSERT_TRUE(web);
    // One click lets one download through: the second asks of the same click get nothing.
    clickThenDownload(web, origin.url("/download/first.pdf"));
    VLURLResponse again;
    again.url = QUrl(origin.url("/download/second.pdf"));
    web->webViewDidReceiveDownloadResponse(web->webView(), again);
    ASSERT_TRUE(waitFor([&] { return question(web) && question(web)->isVisible(); }));
    EXPECT_TRUE(question(web)->text().contains("first.pdf"));
    EXPECT_EQ(web->waitingQuestionCount(), 0);
    EXPECT_FALSE(question(web)->findChild<QPushButton *>("VLCancelAllDownloads"));

    // The question holds its tab only: no window-modal dialog, the page under it covered.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    VLTabSheet *sheet = VLTabSheet::sheetOf(question(web));
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->parentWidget(), web->view());
    EXPECT_EQ(sheet->geometry(), web->view()->rect());

    // Two more clicked downloads wait behind it, and "cancel all" offers itself.
    clickThenDownload(web, origin.url("/download/third.pdf"));
    clickThenDownload(web, origin.url("/download/fourth.pdf"));
    ASSERT_TRUE(waitFor([&] { return web->waitingQuestionCount() == 2; }));
    QPushButton *all = question(web)->findChild<QPushButton *>("VLCancelAllDownloads");
    ASSERT_TRUE(all);
    EXPECT_TRUE(all->isVisible());
    EXPECT_EQ(question(web)->windowTitle(), VLLocalizedString("browser_alert_title_download"));
    all->click();
    ASSERT_TRUE(waitFor([&] { return web->openDialogs().isEmpty(); }));
    QTest::qWait(0);
    EXPECT_TRUE(web->openDialogs().isEmpty());
    EXPECT_EQ(web->waitingQuestionCount(), 0);
    EXPECT_TRUE(VLDownloadManager::sharedInstance()->allDownloadFileMsgs().isEmpty());

    // Another tab can be opened and the asking tab closed; the question goes with it.
    clickThenDownload(web, origin.url("/download/fifth.pdf"));
    ASSERT_TRUE(waitFor([&] { return question(web) && question(web)->isVisible(); }));
    QPointer<QMessageBox> open(question(web));
    QPointer<VLWebViewController> page(web);
    browser->loadUrlOrSearchKeywordInNewTabSetSelected(origin.url("/plain.html"), true);
    ASSERT_TRUE(waitFor([&] { return tabUrls().size() == 2 && !open->isVisible(); }));
    browser->setTabSelectedAtIndex(0);
    ASSERT_TRUE(waitFor([&] { return open && open->isVisible(); }));
    // Back on its tab the question has the keyboard: Escape answers it, though the window has a
    // shortcut of its own for the key; the page under it has the keyboard then.
    ASSERT_TRUE(waitFor([&] { return open->isAncestorOf(QApplication::focusWidget()); }));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    ASSERT_TRUE(waitFor([&] { return !open; }));
    EXPECT_TRUE(waitFor([&] {
        QWidget *focus = QApplication::focusWidget();
        return focus && (focus == web->webView() || web->webView()->isAncestorOf(focus));
    })) << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "none");

    clickThenDownload(web, origin.url("/download/sixth.pdf"));
    ASSERT_TRUE(waitFor([&] { return question(web) && question(web)->isVisible(); }));
    open = question(web);
    browser->closeSelectedTab();
    ASSERT_TRUE(waitFor([&] { return !open && !page; }));
    EXPECT_EQ(tabUrls(), QStringList({ origin.url("/plain.html") }));
    EXPECT_TRUE(VLDownloadManager::sharedInstance()->allDownloadFileMsgs().isEmpty());
}

// The question and the notice after it name the file as it will be stored: a server's name with
// direction controls, control characters or reserved characters is shown cleaned, never as it
// would read on screen ("invoice\u202Efdp.sh" reads "invoicehs.pdf").
TEST_F(PageQuestionsTest, TheQuestionShowsTheNameThatWillBeStored)
{
    // The server names the file as the query says.
    origin.route("GET", "/named", [](const VLFakeHttpRequest &request) {
        VLFakeHttpResponse r = VLFakeHttpResponse::text(200, "x", "application/octet-stream");
        r.headers.append({ "Content-Disposition",
            "attachment; filename*=UTF-8''"
                + request.query.queryItemValue("name", QUrl::FullyEncoded).toUtf8() });
        return r;
    });
    VLWebViewController *web = openPage(origin.url("/plain.html"));
    ASSERT_TRUE(web);
    const struct {
        const char *name;
        QString suggested;
        QString stored;
    } cases[] = {
        { "direction override", QStringLiteral("invoice\u202Efdp.sh"), QStringLiteral("invoicefdp.sh") },
        { "isolate and control", QStringLiteral("no\u2066te\u0007s.txt"), QStringLiteral("notes.txt") },
        { "reserved characters", QStringLiteral("re:port?.pdf"), QStringLiteral("re_port_.pdf") },
        { "taken name", QStringLiteral("invoice\u202Efdp.sh"), QStringLiteral("invoicefdp(1).sh") },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        web->webViewDidReceiveTap(web->webView(), QPoint(5, 5));
        VLURLResponse response;
        response.url = QUrl(origin.url("/named"));
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("name"), c.suggested);
        response.url.setQuery(query);
        response.suggestedFilename = c.suggested;
        web->webViewDidReceiveDownloadResponse(web->webView(), response);
        ASSERT_TRUE(waitFor([&] { return question(web) && question(web)->isVisible(); }));
        QMessageBox *asked = question(web);
        EXPECT_EQ(asked->text(),
            VLStringWithFormat(VLLocalizedString("browser_alert_message_download"), { c.stored }));
        QPushButton *ok = nullptr;
        for (QAbstractButton *button : asked->buttons()) {
            if (asked->buttonRole(button) == QMessageBox::AcceptRole)
                ok = qobject_cast<QPushButton *>(button);
        }
        ASSERT_TRUE(ok);
        QPointer<QMessageBox> open(asked);
        ok->click();
        ASSERT_TRUE(waitFor([&] { return !open; }));
        const QList<VLDownloadFileMsg> records = VLDownloadManager::sharedInstance()->allDownloadFileMsgs();
        ASSERT_FALSE(records.isEmpty());
        EXPECT_EQ(records.last().downloadFileName, c.stored);
        ASSERT_TRUE(waitFor([&] { return downloadNoticeShown(); }));
        EXPECT_EQ(VLTipViewManager::sharedInstance()->tipDownloadView()->message(),
            VLStringWithFormat(VLLocalizedString("download_tip_msg"), { c.stored }));
    }
}

// A person's click counts on whatever widget renders the page: the engine renders another site,
// typed into the tab, with a widget of its own, and a click there still lets a download through.
TEST_F(PageQuestionsTest, AClickCountsAfterTheTabWentToAnotherSite)
{
    origin.route("GET", "/link.html", [](const VLFakeHttpRequest &) {
        return htmlAnswer("<!DOCTYPE html><html><head><title>Link</title></head><body>"
                          "<a id=\"file\" href=\"/download/clicked.pdf\" "
                          "style=\"display:block;width:300px;height:200px\">file</a></body></html>");
    });
    VLWebViewController *web = openPage(origin.url("/plain.html"));
    ASSERT_TRUE(web);
    const QPointer<QWidget> firstRenderer = web->webView()->focusProxy();
    const QString elsewhere = origin.otherSiteUrl("/link.html");
    browser->loadUrlOrSearchKeywordInSelectedTab(elsewhere);
    ASSERT_TRUE(waitFor([&] { return web->url() == elsewhere && !web->isLoading(); }));
    ASSERT_NE(web->webView()->focusProxy(), firstRenderer.data()) << "the engine swapped its render widget";

    EXPECT_TRUE(WebPageInput::clickUntil(web->webView(), QStringLiteral("#file"),
        [&] { return question(web) && question(web)->isVisible(); }));
    EXPECT_TRUE(question(web) && question(web)->text().contains("clicked.pdf"));
    EXPECT_FALSE(downloadNoticeShown()) << "the click was taken for the page's own doing";
}

// A clicked download follows its redirects under the rule of every door: at most 20 hops for the
// whole chain, though each hop starts a fresh load, and never on to an address that may not be
// used; the person is told why it stopped.
TEST_F(PageQuestionsTest, AClickedDownloadFollowsRedirectsOnlyAsFarAsTheRuleAllows)
{
    // "/loop/<n>" sends on to "/loop/<n + 1>" without end.
    origin.route("GET", "/loop/", [](const VLFakeHttpRequest &request) {
        VLFakeHttpResponse r = VLFakeHttpResponse::text(302, "moved");
        r.headers.append({ "Location", "/loop/" + QByteArray::number(request.path.mid(6).toInt() + 1) });
        return r;
    });
    // The other origin stands for one of the maker's services, by a name that is not loopback.
    const QString service = QStringLiteral("http://0.0.0.0:%1").arg(other.port());
    VLServiceSettings::setOverride(QStringLiteral("accountHostCom"), service);
    origin.route("GET", "/to-service", [&](const VLFakeHttpRequest &) {
        VLFakeHttpResponse r = VLFakeHttpResponse::text(302, "moved");
        r.headers.append({ "Location", (service + "/download/secret.pdf").toUtf8() });
        return r;
    });
    VLWebViewController *web = openPage(origin.url("/plain.html"));
    ASSERT_TRUE(web);
    const struct {
        const char *name;
        const char *path;
        const char *reasonKey;
        const char *sentBelow;
        int sent; // the first request and every hop followed
    } cases[] = {
        { "a chain without end", "/loop/0", "redirect_refused_too_many", "/loop/",
            1 + VLServiceRequest::maxRedirects },
        { "on to a service over plain http", "/to-service", "redirect_refused_address", "/to-service", 1 },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        origin.clearRequests();
        other.clearRequests();
        clickThenDownload(web, origin.url(QString::fromLatin1(c.path)));
        const QString reason = VLStringWithFormat(
            VLLocalizedString(c.reasonKey), { QString::number(VLServiceRequest::maxRedirects) });
        ASSERT_TRUE(waitFor([&] {
            const QStringList texts = alertTexts();
            return !texts.isEmpty() && texts.first().contains(reason);
        })) << alertTexts().join('\n').toStdString();
        // The hop refused was never sent: what was sent is all there is.
        EXPECT_EQ(origin.requestCount(c.sentBelow), c.sent);
        EXPECT_EQ(other.requestCount(), 0);
        EXPECT_TRUE(VLDownloadManager::sharedInstance()->allDownloadFileMsgs().isEmpty());
        dismissAlerts();
    }
}

// A page asks the person only about what the person opened: a sign-in for its own origin, trust in
// a certificate for the address of the tab's own navigation, once. A frame asking for a password,
// and images, a frame or an icon from a host whose certificate is not trusted, are refused at once:
// were they asked, a page could keep the person answering for as long as it makes requests, about
// hosts the person never chose, and its load would wait for every answer.
TEST_F(PageQuestionsTest, OnlyTheTabsOwnNavigationAsksForASignInOrForTrust)
{
    LoopbackTlsOrigin untrusted("<!DOCTYPE html><html><body>untrusted</body></html>");
    ASSERT_TRUE(untrusted.start());
    const QByteArray elsewhere = untrusted.url("/").toUtf8();
    const auto page = [](const QByteArray &body) {
        return [body](const VLFakeHttpRequest &) {
            return htmlAnswer("<!DOCTYPE html><html><head><title>Mixed</title>" + body + "</body></html>");
        };
    };
    origin.route("GET", "/framed.html",
        page("</head><body><iframe src=\"" + other.url("/guarded").toUtf8() + "\"></iframe>"));
    origin.route("GET", "/images.html",
        page("</head><body><img src=\"" + elsewhere + "a.png\"><img src=\"" + elsewhere
            + "b.png\"><img src=\"" + elsewhere + "c.png\">"));
    origin.route("GET", "/frame.html", page("</head><body><iframe src=\"" + elsewhere + "\"></iframe>"));
    origin.route("GET", "/icon.html",
        page("<link rel=\"icon\" href=\"/redirect?to=" + elsewhere + "icon.png\"></head><body>"));
    VLWebViewController *web = openPage(origin.url("/plain.html"));
    ASSERT_TRUE(web);

    // Every question that shows is noted and refused, as a careful person would.
    QList<QPointer<QWidget>> seen;
    QStringList asked;
    QTimer refuse;
    refuse.setInterval(20);
    QObject::connect(&refuse, &QTimer::timeout, [&] {
        for (QWidget *dialog : web->openDialogs()) {
            if (!dialog->isVisible() || seen.contains(dialog))
                continue;
            seen.append(dialog);
            if (auto *signIn = qobject_cast<VLAuthAlertView *>(dialog)) {
                asked << QStringLiteral("sign-in");
                signIn->cancelButton()->click();
            } else if (auto *box = qobject_cast<QMessageBox *>(dialog)) {
                asked << box->text();
                box->defaultButton()->click();
            }
        }
    });
    refuse.start();
    const struct {
        const char *name;
        QString address;
        bool meetsTheUntrustedHost; // else the host that asks for a password
        int questions;
    } cases[] = {
        { "a frame of another origin asks for a password", origin.url("/framed.html"), false, 0 },
        { "three images from a host whose certificate is not trusted", origin.url("/images.html"), true, 0 },
        { "a frame of that host", origin.url("/frame.html"), true, 0 },
        { "an icon sent on to that host", origin.url("/icon.html"), true, 0 },
        { "the tab's own address on that host", untrusted.url("/"), true, 1 },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const qsizetype before = asked.size();
        other.clearRequests();
        const int begun = untrusted.connectionsBegun();
        web->loadRequest(c.address);
        // The load ends, once the engine met what would ask and let go of every connection to the
        // host whose certificate it does not trust.
        ASSERT_TRUE(waitFor([&] {
            const bool reached = c.meetsTheUntrustedHost ? untrusted.connectionsBegun() > begun
                                                         : other.requestCount("/guarded") >= 1;
            return reached && !web->isLoading()
                && untrusted.connectionsEnded() == untrusted.connectionsBegun()
                && asked.size() - before >= c.questions;
        })) << asked.join('\n').toStdString();
        ASSERT_TRUE(web->webView()->evaluateJavaScript("1"));
        QTest::qWait(0);
        EXPECT_EQ(asked.size() - before, c.questions) << asked.join('\n').toStdString();
        if (c.questions > 0) {
            EXPECT_TRUE(asked.last().contains(QStringLiteral("127.0.0.1"))) << asked.last().toStdString();
        } else {
            // What was refused leaves the page as it is: it loaded, and is the tab's.
            EXPECT_EQ(web->url(), c.address);
            EXPECT_EQ(tabTitles(), QStringList({ "Mixed" }));
        }
        EXPECT_TRUE(web->openDialogs().isEmpty());
    }
    // A question asked late (the icon is fetched after the load) would show by now: only the tab's
    // own address asked.
    EXPECT_EQ(asked.size(), 1) << asked.join('\n').toStdString();
}

// One trust question per tab: when the tab goes on to another address before the person answered,
// the question about the one before goes, and only the new one's shows.
TEST_F(PageQuestionsTest, ANewNavigationsTrustQuestionReplacesTheOneBefore)
{
    LoopbackTlsOrigin first("<!DOCTYPE html><html><body>first</body></html>");
    LoopbackTlsOrigin second("<!DOCTYPE html><html><body>second</body></html>");
    ASSERT_TRUE(first.start());
    ASSERT_TRUE(second.start());
    VLWebViewController *web = openPage(origin.url("/plain.html"));
    ASSERT_TRUE(web);
    const auto trustQuestions = [&] {
        QList<QMessageBox *> boxes;
        for (QWidget *dialog : web->openDialogs()) {
            if (dialog->objectName() == QLatin1String("VLCertificateDialog") && dialog->isVisible())
                boxes << qobject_cast<QMessageBox *>(dialog);
        }
        return boxes;
    };
    web->loadRequest(first.url("/"));
    ASSERT_TRUE(waitFor([&] { return trustQuestions().size() == 1; }));
    QPointer<QMessageBox> before(trustQuestions().value(0));
    web->loadRequest(second.url("/"));
    ASSERT_TRUE(waitFor([&] { return !before && trustQuestions().size() == 1; }));
    for (QAbstractButton *button : trustQuestions().value(0)->buttons()) {
        if (button->text() == "Continue")
            button->click();
    }
    ASSERT_TRUE(waitFor([&] {
        const auto text = web->webView()->evaluateJavaScript("document.body ? document.body.innerText : ''");
        return text && text->toString() == "second" && !web->isLoading();
    }));
    EXPECT_EQ(web->url(), second.url("/"));
    EXPECT_TRUE(web->openDialogs().isEmpty());
}

TEST_F(PageQuestionsTest, APageThatAsksAgainAndAgainIsRefusedAfterThreeNos)
{
    VLWebViewController *web = openPage(origin.url("/plain.html"));
    ASSERT_TRUE(web);
    int asked = 0;
    QTimer refuse;
    refuse.setInterval(20);
    QObject::connect(&refuse, &QTimer::timeout, [&] {
        auto *dialog = qobject_cast<VLAuthAlertView *>(web->openDialogs().value(0));
        if (!dialog || !dialog->isVisible())
            return;
        ++asked;
        // Over its tab only, like every question of a page.
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
        dialog->cancelButton()->click();
    });
    refuse.start();
    web->loadRequest(origin.url("/realm-loop"));
    // The page reloads itself with a new realm every time; after three refusals it is refused
    // without asking, and goes on reloading on its own.
    ASSERT_TRUE(waitFor([&] { return realmVisits.loadRelaxed() >= 8; }));
    EXPECT_EQ(asked, 3);
    refuse.stop();
    // Asking for the address again is the user's wish: the page may ask once more.
    bool askedAgain = false;
    QTimer watch;
    watch.setInterval(20);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        auto *dialog = qobject_cast<VLAuthAlertView *>(web->openDialogs().value(0));
        if (!dialog || !dialog->isVisible())
            return;
        askedAgain = true;
        dialog->cancelButton()->click();
    });
    watch.start();
    web->loadRequest(origin.url("/realm-loop"));
    ASSERT_TRUE(waitFor([&] { return askedAgain; }));
    watch.stop();
    // The reloading page is let to come to rest first: a reload it has already planned would
    // otherwise race the next load.
    realmLoopEnded.storeRelaxed(1);
    ASSERT_TRUE(waitFor([&] { return realmLoopQuiet.loadRelaxed() >= 1 && !web->isLoading(); }));
    web->loadRequest(origin.url("/plain.html"));
    ASSERT_TRUE(waitFor([&] { return web->url() == origin.url("/plain.html") && !web->isLoading(); }));
}

TEST_F(PageQuestionsTest, AFailedLoadShowsTheAddressTheReasonInWordsAndARetry)
{
    VLWebViewController *web = openPage(origin.url("/plain.html"));
    ASSERT_TRUE(web);
    EXPECT_EQ(tabTitles(), QStringList({ "Plain" }));

    struct Case {
        const char *name;
        std::function<QString()> prepare; // the address that fails
        QString reasonKey;
    };
    VLFakeHttpServer gone;
    const Case cases[] = {
        // Every search typed without a network ends so.
        { "host not found", [] { return QStringLiteral("http://nowhere.invalid/search?q=words"); },
            "load_error_reason_host" },
        { "refused",
            [&] {
                EXPECT_TRUE(gone.start());
                const QString address = QStringLiteral("http://127.0.0.1:%1/nothing").arg(gone.port());
                gone.stop();
                return address;
            },
            "load_error_reason_refused" },
        { "empty answer",
            [&] {
                // Every time: the engine tries a dropped request once more by itself.
                origin.injectDrop("/echo");
                return origin.url("/echo");
            },
            "load_error_reason_response" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString address = c.prepare();
        web->loadRequest(address);
        ASSERT_TRUE(waitFor([&] {
            return web->loadErrorView() && web->loadErrorView()->isVisible()
                && web->loadErrorView()->address() == QUrl(address);
        }));
        VLLoadErrorView *error = web->loadErrorView();
        EXPECT_EQ(error->address(), QUrl(address));
        EXPECT_EQ(error->addressLabel()->text(), QUrl(address).toDisplayString());
        EXPECT_EQ(error->reasonLabel()->text(), VLLocalizedString(c.reasonKey));
        EXPECT_FALSE(error->reasonLabel()->text().contains("ERR_"));
        // Neither the old page's title nor its address stays.
        EXPECT_EQ(tabTitles(), QStringList({ QUrl(address).host() }));
        EXPECT_EQ(web->url(), address);
        // The page says it, once: no box on top says it again.
        EXPECT_EQ(alertTexts(), QStringList());
        dismissAlerts();
    }
    // The empty answer was a passing fault: trying again shows the page.
    origin.clearFaults();
    web->loadErrorView()->retryButton()->click();
    ASSERT_TRUE(waitFor([&] { return !web->loadErrorView()->isVisible() && !web->isLoading(); }));
    const auto text = web->webView()->evaluateJavaScript("document.body ? document.body.innerText : ''");
    ASSERT_TRUE(text);
    EXPECT_EQ(text->toString(), "echo");
}

} // namespace
