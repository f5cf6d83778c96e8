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
#include "core/Core/VLViewControllerNavigator.h"
#include "core/Download/VLDownloadManager.h"
#include "core/Library/Network/VLServiceRequest.h"
#include "core/Security/VLURLResponse.h"
#include "core/Settings/VLPreferences.h"
#include "core/Web/VLWebDownload.h"
#include "core/Web/VLWebView.h"
#include "platform/VLKeyboardReturn.h"
#include "platform/VLLocalization.h"
#include "platform/VLServiceSettings.h"
#include "platform/VLStringFormat.h"
#include "tests/app/Support/BrowserControllerFixture.h"
#include "tests/app/Support/WebPageInput.h"
#include "tests/fakes/LoopbackTlsOrigin.h"
#include "tests/fakes/VLFakeDownloadOrigin.h"
#include "tests/fakes/VLFakeWebOrigin.h"

#include <QApplication>
#include <QAtomicInt>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QNetworkRequest>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QUrlQuery>

#include <xcb/xcb.h>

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
        // The server names the file as the query says.
        origin.route("GET", "/named", [](const VLFakeHttpRequest &request) {
            VLFakeHttpResponse r = VLFakeHttpResponse::text(200, "x", "application/octet-stream");
            r.headers.append({ "Content-Disposition",
                "attachment; filename*=UTF-8''"
                    + request.query.queryItemValue("name", QUrl::FullyEncoded).toUtf8() });
            return r;
        });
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
    // A download the page offers, as the web view hands it over: by default one the person asked
    // for (a click of theirs in the page just before).
    // name: what the engine read from the server's answer (by default the address's).
    static void offerDownload(
        VLWebViewController *web, const QString &url, bool asked = true, const QString &name = QString())
    {
        VLWebDownload download;
        download.response.url = QUrl(url);
        download.response.suggestedFilename = name.isEmpty() ? QUrl(url).fileName() : name;
        download.site = QUrl(url).host();
        download.askedByThePerson = asked;
        web->webViewDidReceiveDownloadResponse(web->webView(), download);
    }
    // The address of a file the server names as given.
    QString namedFile(const QString &name) const
    {
        QUrl url(origin.url("/named"));
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("name"), name);
        url.setQuery(query);
        return url.toString();
    }
    static QPushButton *buttonOf(QMessageBox *box, QMessageBox::ButtonRole role)
    {
        for (QAbstractButton *button : box->buttons()) {
            if (box->buttonRole(button) == role)
                return qobject_cast<QPushButton *>(button);
        }
        return nullptr;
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
    // What the person did not ask for (a second download of the same click) gets no question.
    offerDownload(web, origin.url("/download/first.pdf"));
    offerDownload(web, origin.url("/download/second.pdf"), false);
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
    offerDownload(web, origin.url("/download/third.pdf"));
    offerDownload(web, origin.url("/download/fourth.pdf"));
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
    offerDownload(web, origin.url("/download/fifth.pdf"));
    ASSERT_TRUE(waitFor([&] { return question(web) && question(web)->isVisible(); }));
    QPointer<QMessageBox> open(question(web));
    QPointer<VLWebViewController> page(web);
    browser->loadUrlOrSearchKeywordInNewTabSetSelected(origin.url("/plain.html"), true);
    ASSERT_TRUE(waitFor([&] { return tabUrls().size() == 2 && !open->isVisible(); }));
    browser->setTabSelectedAtIndex(0);
    ASSERT_TRUE(waitFor([&] { return open && open->isVisible(); }));
    // Back on its tab the question has the keyboard: Escape answers it (once the question has
    // been there a moment), though the window has a shortcut of its own for the key; the page
    // under it has the keyboard then.
    ASSERT_TRUE(waitFor([&] {
        return open->isAncestorOf(QApplication::focusWidget())
            && buttonOf(open, QMessageBox::AcceptRole)->isEnabled();
    }));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    ASSERT_TRUE(waitFor([&] { return !open; }));
    EXPECT_TRUE(waitFor([&] {
        QWidget *focus = QApplication::focusWidget();
        return focus && (focus == web->webView() || web->webView()->isAncestorOf(focus));
    })) << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "none");

    offerDownload(web, origin.url("/download/sixth.pdf"));
    ASSERT_TRUE(waitFor([&] { return question(web) && question(web)->isVisible(); }));
    open = question(web);
    browser->closeSelectedTab();
    ASSERT_TRUE(waitFor([&] { return !open && !page; }));
    EXPECT_EQ(tabUrls(), QStringList({ origin.url("/plain.html") }));
    EXPECT_TRUE(VLDownloadManager::sharedInstance()->allDownloadFileMsgs().isEmpty());
}

// The question and the notice after it name the file as it will be stored, and the question the
// site that offers it (the server that sends it): a server's name with
// direction controls, control characters or reserved characters is shown cleaned, never as it
// would read on screen ("invoice\u202Efdp.sh" reads "invoicehs.pdf").
TEST_F(PageQuestionsTest, TheQuestionShowsTheNameThatWillBeStored)
{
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
        VLWebDownload download;
        download.response.url = QUrl(namedFile(c.suggested));
        download.response.suggestedFilename = c.suggested;
        download.askedByThePerson = true;
        web->webViewDidReceiveDownloadResponse(web->webView(), download);
        ASSERT_TRUE(waitFor([&] { return question(web) && question(web)->isVisible(); }));
        QMessageBox *asked = question(web);
        EXPECT_EQ(asked->text(),
            VLStringWithFormat(VLLocalizedString("browser_alert_message_download_from"),
                { QStringLiteral("127.0.0.1"), c.stored }));
        QPushButton *ok = buttonOf(asked, QMessageBox::AcceptRole);
        ASSERT_TRUE(ok);
        QPointer<QMessageBox> open(asked);
        ASSERT_TRUE(waitFor([&] { return ok->isEnabled(); }));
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

// Nothing the person does without reading the download question takes the file: Cancel is its
// default (Return and Escape refuse), and OK takes no key and no click for a moment each time the
// question shows; the keys that come meanwhile are dropped, whatever they would have done.
TEST_F(PageQuestionsTest, TheDownloadQuestionTakesNoAnswerByChance)
{
    VLWebViewController *web = openPage(origin.url("/plain.html"));
    ASSERT_TRUE(web);
    const auto rows = [] { return VLDownloadManager::sharedInstance()->allDownloadFileMsgs().size(); };

    offerDownload(web, origin.url("/download/first.pdf"));
    ASSERT_TRUE(waitFor([&] { return question(web) && question(web)->isVisible(); }));
    QPointer<QMessageBox> asked = question(web);
    QPushButton *ok = buttonOf(asked, QMessageBox::AcceptRole);
    QPushButton *cancel = buttonOf(asked, QMessageBox::RejectRole);
    ASSERT_TRUE(ok && cancel);
    EXPECT_EQ(asked->defaultButton(), cancel);
    // The person looks at another tab and comes back: the question shows anew as the tab does, and
    // no event has been handled since, so its moment runs.
    browser->loadUrlOrSearchKeywordInNewTabSetSelected(origin.url("/plain.html"), true);
    ASSERT_TRUE(waitFor([&] { return tabUrls().size() == 2 && !asked->isVisible(); }));
    browser->setTabSelectedAtIndex(0);
    ASSERT_TRUE(asked && asked->isVisible());
    EXPECT_FALSE(ok->isEnabled());
    for (const Qt::Key key : { Qt::Key_Return, Qt::Key_Space, Qt::Key_Escape })
        QTest::keyClick(asked->focusWidget() ? asked->focusWidget() : asked.data(), key);
    QTest::mouseClick(ok, Qt::LeftButton);
    EXPECT_TRUE(asked && asked->isVisible());
    EXPECT_EQ(rows(), 0);
    // Once the moment is over, Return refuses.
    ASSERT_TRUE(waitFor([&] { return ok->isEnabled() && asked->isAncestorOf(QApplication::focusWidget()); }));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return !asked; }));
    EXPECT_EQ(rows(), 0);

    // OK takes the file once its moment is over.
    offerDownload(web, origin.url("/download/second.pdf"));
    ASSERT_TRUE(waitFor([&] { return question(web) && question(web)->isVisible(); }));
    asked = question(web);
    ok = buttonOf(asked, QMessageBox::AcceptRole);
    ASSERT_TRUE(waitFor([&] { return ok->isEnabled(); }));
    QTest::mouseClick(ok, Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return !asked && rows() == 1; }));
}

// A long name shows its start and its extension, its middle elided: the question stays within its
// tab however narrow the window.
TEST_F(PageQuestionsTest, TheQuestionShowsALongNameElidedWithItsExtension)
{
    VLWebViewController *web = openPage(origin.url("/plain.html"));
    ASSERT_TRUE(web);
    // 297 characters: stored cut to what a file name may hold, its extension kept.
    const QString name
        = QStringLiteral("Quarterly report ") + QString(270, QChar('x')) + QStringLiteral(" final.pdf");
    const QString stored = VLDownloadManager::cleanFileName(name);
    ASSERT_TRUE(stored.endsWith(QStringLiteral("x.pdf")));
    for (const int width : { 1366, 1024, 800 }) {
        SCOPED_TRACE(width);
        window->resize(width, 600);
        ASSERT_TRUE(waitFor([&] { return web->view()->width() <= width; }));
        offerDownload(web, namedFile(name), true, name);
        ASSERT_TRUE(waitFor([&] { return question(web) && question(web)->isVisible(); }));
        QPointer<QMessageBox> asked = question(web);
        const QString text = asked->text();
        EXPECT_TRUE(text.contains(stored.left(18))) << text.toStdString();
        EXPECT_TRUE(text.contains(stored.right(10))) << text.toStdString();
        EXPECT_TRUE(text.contains(QChar(0x2026))) << text.toStdString();
        // The sheet's panel has all the room it asks for, and the text all it needs.
        VLTabSheet *sheet = VLTabSheet::sheetOf(asked);
        ASSERT_TRUE(sheet);
        auto *panel = sheet->findChild<QFrame *>(QStringLiteral("VLTabSheetPanel"));
        ASSERT_TRUE(panel);
        EXPECT_LE(panel->sizeHint().width(), sheet->width() - 24);
        auto *label = asked->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
        ASSERT_TRUE(label);
        EXPECT_GE(label->width(), label->minimumSizeHint().width());
        asked->reject();
        ASSERT_TRUE(waitFor([&] { return !asked; }));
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

// A file offered by its address alone, which the browser fetches once the person says yes, follows
// its redirects under the rule of every door: at most 20 hops for the whole chain, and never on to
// an address that may not be used; its row stops.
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
        const char *sentBelow;
        int sent; // the first request and every hop followed
    } cases[] = {
        { "a chain without end", "/loop/0", "/loop/", 1 + VLServiceRequest::maxRedirects },
        { "on to a service over plain http", "/to-service", "/to-service", 1 },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        origin.clearRequests();
        other.clearRequests();
        offerDownload(web, origin.url(QString::fromLatin1(c.path)));
        ASSERT_TRUE(waitFor([&] { return question(web) && question(web)->isVisible(); }));
        QPushButton *ok = buttonOf(question(web), QMessageBox::AcceptRole);
        ASSERT_TRUE(ok);
        ASSERT_TRUE(waitFor([&] { return ok->isEnabled(); }));
        ok->click();
        // The row stops.
        VLDownloadManager *manager = VLDownloadManager::sharedInstance();
        quint32 task = 0;
        ASSERT_TRUE(waitFor([&] {
            const QList<VLDownloadFileMsg> rows = manager->allDownloadFileMsgs();
            task = rows.isEmpty() ? 0 : rows.last().downloadFileId;
            return task && rows.last().downloadStatus == VLDownloadStatusFailed;
        }));
        // The hop refused was never sent: what was sent is all there is, and nothing was kept.
        EXPECT_EQ(origin.requestCount(c.sentBelow), c.sent);
        EXPECT_EQ(other.requestCount(), 0);
        EXPECT_FALSE(QFile::exists(manager->getDownldPathFromDownldID(task)));
        manager->removeTask(task);
    }
}

// A download goes to the tab and the frame whose navigation asked for it, never to another tab
// that merely fetched its address, and only on a click of the person in the document that asked
// (for a few seconds, forgotten once the tab moves to another page); when the owner cannot be told
// or had no click, it is refused with the notice. A tab closed while the site's answer waits takes
// its navigation along: nothing is asked or kept, and the site was asked once.
TEST_F(PageQuestionsTest, ADownloadGoesToTheTabAndFrameThatAskedOrSaysWhyNot)
{
    // A page made of the query's "h"; a file whose answer waits while held.
    origin.route("GET", "/made.html", [](const VLFakeHttpRequest &request) {
        return htmlAnswer(
            QUrl::fromPercentEncoding(request.query.queryItemValue("h", QUrl::FullyEncoded).toUtf8())
                .toUtf8());
    });
    QAtomicInt hold = 0;
    const auto attachment = [](const QByteArray &path) {
        VLFakeHttpResponse r = VLFakeHttpResponse::text(200, "the file", "application/pdf");
        r.headers.append({ QByteArray("Content-Disposition"),
            "attachment; filename=" + path.mid(path.lastIndexOf('/') + 1) });
        return r;
    };
    // Only navigations wait: what a page fetches of it must not take up the engine's few
    // connections to the site meanwhile.
    origin.route("GET", "/held/", [&](const VLFakeHttpRequest &request) {
        VLFakeHttpResponse r = attachment(request.path);
        if (request.header("sec-fetch-mode") == "navigate")
            r.holdWhile = [&] { return hold.loadRelaxed() != 0; };
        return r;
    });
    const auto made = [&](const QByteArray &html, bool otherSite = false) {
        const QString path
            = "/made.html?h=" + QString::fromLatin1(QUrl::toPercentEncoding(QString::fromUtf8(html)));
        return otherSite ? origin.otherSiteUrl(path) : origin.url(path);
    };
    const QByteArray wholePage = "style=\"display:block;position:fixed;left:0;top:0;width:100%;height:100%\"";
    const auto linkTo = [&](const QByteArray &target, const QByteArray &onclick = QByteArray()) {
        return made("<!DOCTYPE html><html><body><a id=\"file\" href=\"" + target + "\" " + wholePage
            + (onclick.isEmpty() ? QByteArray() : " onclick=\"" + onclick + "\"")
            + ">file</a></body></html>");
    };
    const QByteArray here = origin.url("").toUtf8();
    const auto navigationsTo = [&](const QByteArray &path) {
        int count = 0;
        for (const VLFakeHttpRequest &request : origin.requests())
            count += request.path == path && request.header("sec-fetch-mode") == "navigate";
        return count;
    };
    // The tab shows an address as the engine gives it back, escaped its own way.
    const auto sameAddress = [](const QString &shown, const QString &loaded) {
        return QUrl(shown).toString(QUrl::FullyEncoded) == QUrl(loaded).toString(QUrl::FullyEncoded);
    };

    struct Tabs {
        QPointer<VLWebViewController> clicked; // the tab in front (closed by a case)
        VLWebViewController *other = nullptr; // a tab in the background
    };
    struct Case {
        const char *name;
        QString clickedPage;
        QString otherPage; // none: one tab
        std::function<bool(Tabs &)> act;
        QString askedFor; // the file the clicked tab asks about; empty: no question anywhere
        bool told; // the notice that a download was refused
        bool closesItsTab; // the case closes the clicked tab (opened as a tab of its own)
    };
    const auto clickFile = [&](Tabs &tabs, const std::function<bool()> &done) {
        return WebPageInput::clickUntil(tabs.clicked->webView(), QStringLiteral("#file"), done);
    };
    // The tab's page has the keyboard, in its field of the id, as after the page's own focus call:
    // no click of the person's.
    const auto giveKeyboard = [&](Tabs &tabs, const QString &id) {
        VLWebView *view = tabs.clicked->webView();
        view->setFocus();
        return waitFor([&] {
            const auto focused = view->evaluateJavaScript(
                QStringLiteral("document.getElementById('%1').focus(); document.activeElement.id === '%1'")
                    .arg(id));
            return focused && focused->toBool() && QApplication::focusWidget() == view->focusProxy()
                && view->focusProxy()->inputMethodQuery(Qt::ImEnabled).toBool();
        });
    };
    // A key the page got (the page counts its keydowns): a page that has just loaded may not take
    // keys yet, and drops them.
    const auto press = [&](Tabs &tabs, Qt::Key key) {
        const auto keys = [&] {
            const auto count = tabs.clicked->webView()->evaluateJavaScript("window.keys || 0");
            return count ? count->toInt() : -1;
        };
        const int before = keys();
        for (int attempt = 0; attempt < 4; ++attempt) {
            QTest::keyClick(QApplication::focusWidget(), key);
            if (waitFor([&] { return keys() > before; }, 3000))
                return true;
        }
        return false;
    };
    const auto askedOrTold = [&](Tabs &tabs) {
        return (question(tabs.clicked) && question(tabs.clicked)->isVisible()) || downloadNoticeShown();
    };
    // A page that counts its keydowns, and whose first keydown of the key (any, when empty) to the
    // target starts a download.
    const auto startsOnKeyDown = [&](const QByteArray &body, const QByteArray &target, const QByteArray &key,
                                     const QByteArray &path) {
        return made("<!DOCTYPE html><html><body>" + body
            + "<script>document.addEventListener('keydown', function () {"
              " window.keys = (window.keys || 0) + 1; }, true); "
            + target + ".addEventListener('keydown', function (e) { if (window.started || ('" + key
            + "' && e.key !== '" + key + "')) return; window.started = 1; location.href = '" + path
            + "'; });</script></body></html>");
    };
    const QByteArray dataLinkClicked = "var a = document.createElement('a'); a.href = "
                                       "'data:text/plain,invoice'; a.download = 'invoice.pdf';"
                                       " document.body.appendChild(a); a.click();";
    // The page leaves for the address on its link, and asks for a file as it goes.
    const auto leavingWith = [&](const QByteArray &event, const QByteArray &address) {
        return made("<!DOCTYPE html><html><body><a id=\"file\" href=\"" + address + "\" " + wholePage
            + ">leave</a><script>addEventListener('" + event
            + "', function () { var a = document.createElement('a'); a.href = '/download/leaving.pdf';"
              " a.download = ''; document.body.appendChild(a); a.click(); });</script></body></html>");
    };
    const Case cases[] = {
        { "another tab fetches the address in a loop while the clicked tab waits", linkTo("/held/loop.pdf"),
            made("<!DOCTYPE html><html><body><script>function fetchIt() { fetch('" + here
                    + "/held/loop.pdf', { mode: 'no-cors', cache: 'no-store' }); }</script></body></html>",
                true),
            [&](Tabs &tabs) {
                hold.storeRelaxed(1);
                if (!clickFile(tabs, [&] { return navigationsTo("/held/loop.pdf") >= 1; }))
                    return false;
                // The other tab asks for the address again and again after the click (a hidden
                // tab's own timers are slowed down, so the test runs its loop; past the engine's
                // cache, which would hold each request back behind the first).
                for (int i = 1; i <= 5; ++i) {
                    tabs.other->webView()->runJavaScript(QStringLiteral("fetchIt()"));
                    if (!waitFor([&] { return origin.requestCount("/held/loop.pdf") >= 1 + i; }))
                        return false;
                }
                hold.storeRelaxed(0);
                return true;
            },
            "loop.pdf", false, false },
        { "two tabs asked once", linkTo("/held/twice.pdf"),
            made("<!DOCTYPE html><html><body><script>function frame() { var f = "
                 "document.createElement('iframe');"
                 " f.src = '"
                + here + "/held/twice.pdf'; document.body.appendChild(f); }</script></body></html>"),
            [&](Tabs &tabs) {
                hold.storeRelaxed(1);
                if (!clickFile(tabs, [&] { return navigationsTo("/held/twice.pdf") >= 1; }))
                    return false;
                // The other tab asks once too, after the click, with no click of its own. (Its
                // request waits in the engine's cache behind the first until that is answered.)
                const quint32 started = tabs.other->webView()->totalResourceCount();
                tabs.other->webView()->runJavaScript(QStringLiteral("frame()"));
                const bool asked
                    = waitFor([&] { return tabs.other->webView()->totalResourceCount() > started; });
                hold.storeRelaxed(0);
                return asked && waitFor([&] { return navigationsTo("/held/twice.pdf") >= 2; });
            },
            "twice.pdf", true, false },
        { "300 requests before the answer", linkTo("/held/many.pdf"), QString(),
            [&](Tabs &tabs) {
                hold.storeRelaxed(1);
                if (!clickFile(tabs, [&] { return navigationsTo("/held/many.pdf") >= 1; }))
                    return false;
                // The page goes on asking for pictures while the answer waits.
                tabs.clicked->webView()->runJavaScript(QStringLiteral(
                    "window.kept = []; for (var i = 0; i < 300; ++i) {"
                    " var image = new Image(); image.src = '/echo?' + i; window.kept.push(image); }"));
                const bool requested = waitFor([&] { return origin.requestCount("/echo") >= 300; });
                hold.storeRelaxed(0);
                return requested;
            },
            "many.pdf", false, false },
        { "a cross-site frame after a click on the main document",
            made("<!DOCTYPE html><html><body><div id=\"file\" " + wholePage
                + " onclick=\"frames[0].postMessage('go', '*')\">page</div><iframe src=\""
                + made("<!DOCTYPE html><html><body><script>onmessage = function () {"
                       " location.href = '/download/frame.pdf'; };</script></body></html>",
                    true)
                      .toUtf8()
                + "\"></iframe></body></html>"),
            QString(),
            [&](Tabs &tabs) {
                return clickFile(tabs, [&] { return origin.requestCount("/download/frame.pdf") >= 1; });
            },
            QString(), true, false },
        { "a cross-site frame's own file after a click on the main document",
            made("<!DOCTYPE html><html><body><div id=\"file\" " + wholePage
                + " onclick=\"frames[0].postMessage('go', '*')\">page</div><iframe src=\""
                + made("<!DOCTYPE html><html><body><script>onmessage = function () {"
                       " var a = document.createElement('a'); a.href = URL.createObjectURL(new Blob(['x']));"
                       " a.download = 'frame.txt'; document.body.appendChild(a); a.click(); };</script>"
                       "</body></html>",
                    true)
                      .toUtf8()
                + "\"></iframe></body></html>"),
            QString(), [&](Tabs &tabs) { return clickFile(tabs, [&] { return downloadNoticeShown(); }); },
            QString(), true, false },
        { "a click, a navigation to another site, then that site's download",
            linkTo(made("<!DOCTYPE html><html><body><script>setTimeout(function () {"
                        " location.href = '/download/later.pdf'; }, 300);</script></body></html>",
                true)
                       .toUtf8()),
            QString(),
            [&](Tabs &tabs) {
                return clickFile(tabs, [&] { return origin.requestCount("/download/later.pdf") >= 1; });
            },
            QString(), true, false },
        // Typing is no consent: keys into a search box whose keydown starts a download, then
        // Return as the question would come up.
        { "keys typed into a search box",
            startsOnKeyDown(
                "<input id=\"box\">", "document.getElementById('box')", "", "/download/typed.pdf"),
            QString(),
            [&](Tabs &tabs) {
                if (!giveKeyboard(tabs, QStringLiteral("box")) || !press(tabs, Qt::Key_A)
                    || !press(tabs, Qt::Key_B) || !press(tabs, Qt::Key_C)
                    || !waitFor([&] { return askedOrTold(tabs); }))
                    return false;
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
                return true;
            },
            QString(), true, false },
        { "a lone Shift", startsOnKeyDown("<input id=\"probe\">", "document", "Shift", "/download/shift.pdf"),
            QString(),
            [&](Tabs &tabs) {
                // Once the page takes keys (a key into its field tells), the field lets go of the
                // keyboard and the person presses Shift.
                if (!giveKeyboard(tabs, QStringLiteral("probe")) || !press(tabs, Qt::Key_X))
                    return false;
                VLWebView *view = tabs.clicked->webView();
                view->evaluateJavaScript("document.activeElement.blur()");
                return waitFor([&] { return !view->focusProxy()->inputMethodQuery(Qt::ImEnabled).toBool(); })
                    && press(tabs, Qt::Key_Shift) && waitFor([&] { return askedOrTold(tabs); });
            },
            QString(), true, false },
        // A data: address names no site: only the click on the link to it asks for it, and the
        // question names the page that holds that link.
        { "a click on the page's own data: link",
            made("<!DOCTYPE html><html><body><a id=\"file\" href=\"data:text/plain,note\" "
                 "download=\"note.txt\" "
                + wholePage + ">file</a></body></html>"),
            QString(), [&](Tabs &tabs) { return clickFile(tabs, [&] { return askedOrTold(tabs); }); },
            "note.txt", false, false },
        { "a cross-site frame's data: file after a click on the main document",
            made("<!DOCTYPE html><html><body><div id=\"file\" " + wholePage
                + " onclick=\"frames[0].postMessage('go', '*')\">page</div><iframe src=\""
                + made("<!DOCTYPE html><html><body><script>onmessage = function () { " + dataLinkClicked
                        + " };</script></body></html>",
                    true)
                      .toUtf8()
                + "\"></iframe></body></html>"),
            QString(), [&](Tabs &tabs) { return clickFile(tabs, [&] { return askedOrTold(tabs); }); },
            QString(), true, false },
        { "a background tab's data: file after a click in the front tab",
            made("<!DOCTYPE html><html><body><div id=\"file\" " + wholePage
                + " onclick=\"window.clicked = 1\">page</div></body></html>"),
            made("<!DOCTYPE html><html><body><script>function offer() { " + dataLinkClicked
                    + " }</script></body></html>",
                true),
            [&](Tabs &tabs) {
                if (!clickFile(tabs, [&] {
                        const auto clicked = tabs.clicked->webView()->evaluateJavaScript("!!window.clicked");
                        return clicked && clicked->toBool();
                    }))
                    return false;
                tabs.other->webView()->runJavaScript(QStringLiteral("offer()"));
                return waitFor([&] { return askedOrTold(tabs); });
            },
            QString(), true, false },
        // Once the navigation the click started is under way, the click is spent on it.
        { "a page left through beforeunload", leavingWith("beforeunload", origin.url("/plain.html").toUtf8()),
            QString(), [&](Tabs &tabs) { return clickFile(tabs, [&] { return askedOrTold(tabs); }); },
            QString(), true, false },
        // (To its own address, as a form posted back to its page: the next page has the same one.)
        { "a page left through pagehide", leavingWith("pagehide", ""), QString(),
            [&](Tabs &tabs) { return clickFile(tabs, [&] { return askedOrTold(tabs); }); }, QString(), true,
            false },
        { "a tab closed right after the click", linkTo("/held/closed.pdf"), QString(),
            [&](Tabs &tabs) {
                hold.storeRelaxed(1);
                // The tab goes once the engine asked for the file, before the answer.
                if (!clickFile(tabs, [&] { return navigationsTo("/held/closed.pdf") >= 1; }))
                    return false;
                QPointer<VLWebViewController> closing(tabs.clicked);
                browser->closeSelectedTab();
                const bool closed = waitFor([&] { return !closing; });
                hold.storeRelaxed(0);
                return closed;
            },
            QString(), false, true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A browser of its own, that opens no tab of the case before.
        closeBrowser();
        writeOpeningTabs({});
        VLDownloadManager::sharedInstance()->cancelAllTask();
        for (const VLDownloadFileMsg &row : VLDownloadManager::sharedInstance()->allDownloadFileMsgs())
            VLDownloadManager::sharedInstance()->removeTask(row.downloadFileId);
        origin.clearRequests();
        Tabs tabs;
        tabs.clicked = openPage(origin.url("/plain.html"));
        ASSERT_TRUE(tabs.clicked);
        if (!c.otherPage.isEmpty()) {
            browser->loadUrlOrSearchKeywordInNewTabSetSelected(c.otherPage, false);
            ASSERT_TRUE(waitFor([&] {
                auto *other = navigatorAt(1)
                    ? qobject_cast<VLWebViewController *>(navigatorAt(1)->currentController())
                    : nullptr;
                tabs.other = other;
                return other && sameAddress(other->url(), c.otherPage) && !other->isLoading();
            }));
        }
        if (c.closesItsTab) {
            // A tab of its own, so that closing it leaves the browser open.
            browser->loadUrlOrSearchKeywordInNewTabSetSelected(c.clickedPage, true);
            ASSERT_TRUE(waitFor([&] {
                tabs.clicked = qobject_cast<VLWebViewController *>(browser->selectedController());
                return tabs.clicked && sameAddress(tabs.clicked->url(), c.clickedPage)
                    && !tabs.clicked->isLoading();
            }));
        } else {
            tabs.clicked->loadRequest(c.clickedPage);
            ASSERT_TRUE(waitFor([&] {
                return sameAddress(tabs.clicked->url(), c.clickedPage) && !tabs.clicked->isLoading();
            }));
        }

        ASSERT_TRUE(c.act(tabs));

        if (!c.askedFor.isEmpty()) {
            ASSERT_TRUE(
                waitFor([&] { return question(tabs.clicked) && question(tabs.clicked)->isVisible(); }));
            EXPECT_EQ(question(tabs.clicked)->text(),
                VLStringWithFormat(VLLocalizedString("browser_alert_message_download_from"),
                    { QStringLiteral("127.0.0.1"), c.askedFor }));
        }
        if (c.told) {
            ASSERT_TRUE(waitFor([&] { return downloadNoticeShown(); }));
            EXPECT_EQ(VLTipViewManager::sharedInstance()->tipDownloadView()->message(),
                VLLocalizedString("download_blocked_msg"));
        }
        // Whatever else was on its way has arrived by the time a page answers a script.
        if (tabs.clicked && tabs.clicked->webView()) {
            ASSERT_TRUE(tabs.clicked->webView()->evaluateJavaScript("1"));
        }
        if (c.askedFor.isEmpty() && tabs.clicked) {
            EXPECT_FALSE(question(tabs.clicked));
        }
        if (tabs.other) {
            EXPECT_FALSE(question(tabs.other));
        }
        EXPECT_TRUE(VLDownloadManager::sharedInstance()->allDownloadFileMsgs().isEmpty());
        if (c.closesItsTab) {
            // The engine's one request, which its tab took along.
            EXPECT_EQ(navigationsTo("/held/closed.pdf"), 1);
        }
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

// Without a window manager a window has the X server's keyboard only while nothing takes it away:
// once Escape has answered a question (over the tab: a certificate, a download, a sign-in; in a
// dialog of its own: the sign-in a download continued without its page asks for) the window has
// it again, and Ctrl+L and typing reach the address field without a click.
TEST_F(PageQuestionsTest, EscapeAnswersAQuestionAndTheWindowKeepsTheKeyboardUnderX11)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs an X server without a window manager";
    LoopbackTlsOrigin untrusted("<!DOCTYPE html><html><body>untrusted</body></html>");
    ASSERT_TRUE(untrusted.start());
    origin.route("GET", "/file-link.html", [](const VLFakeHttpRequest &) {
        return htmlAnswer("<!DOCTYPE html><html><head><title>File</title></head><body>"
                          "<a id=\"file\" style=\"display:block;font-size:40px\" download=\"note.txt\" "
                          "href=\"data:text/plain,hello\">file</a></body></html>");
    });
    origin.route("GET", "/guarded", [](const VLFakeHttpRequest &) { return askForSignIn("here", "no"); });
    // As the browser's own window does (this one is a plain widget).
    VLKeyboardReturn::install();
    VLWebViewController *web = openPage(origin.url("/plain.html"));
    ASSERT_TRUE(web);
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    ASSERT_TRUE(x11);
    // The window the X server gives typed keys to.
    const auto keyboardWindow = [&] {
        xcb_get_input_focus_reply_t *reply
            = xcb_get_input_focus_reply(x11->connection(), xcb_get_input_focus(x11->connection()), nullptr);
        const quint32 focus = reply ? reply->focus : 0;
        free(reply);
        return focus;
    };
    ASSERT_TRUE(waitFor([&] { return keyboardWindow() == quint32(window->winId()); }));
    const auto question = [&]() -> QWidget * {
        for (QWidget *dialog : web->openDialogs()) {
            if (dialog->isVisible())
                return dialog;
        }
        for (QWidget *dialog : QApplication::topLevelWidgets()) {
            if (dialog->objectName() == QLatin1String("VLDownloadSignIn") && dialog->isVisible())
                return dialog;
        }
        return nullptr;
    };
    VLFakeDownloadOrigin files;
    ASSERT_TRUE(files.start());
    VLFakeDownloadOrigin::Rules guarded;
    guarded.basicCredentials = "user:secret";
    files.setFile(QStringLiteral("guarded.bin"), QByteArray(2000, 'g'));
    files.setRules(QStringLiteral("guarded.bin"), guarded);
    browser->becomeActive();
    const std::shared_ptr<void> forget(
        nullptr, [](void *) { VLDownloadManager::sharedInstance()->setSignInHandler({}); });
    const struct {
        const char *name;
        std::function<void()> open;
    } cases[] = {
        { "certificate", [&] { web->loadRequest(untrusted.url("/")); } },
        { "download",
            [&] {
                WebPageInput::clickUntil(
                    web->webView(), QStringLiteral("#file"), [&] { return question() != nullptr; });
            } },
        { "sign-in", [&] { web->loadRequest(origin.url("/guarded")); } },
        { "a download's sign-in",
            [&] {
                VLDownloadManager::sharedInstance()->addDownloadTaskWithRequest(
                    QNetworkRequest(QUrl(files.fileUrl(QStringLiteral("guarded.bin")))), QString(), QString(),
                    -1, QStringLiteral("guarded.bin"));
            } },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        web->loadRequest(origin.url("/file-link.html"));
        ASSERT_TRUE(waitFor([&] { return !web->isLoading() && tabTitles() == QStringList({ "File" }); }));
        web->webView()->setFocus(Qt::OtherFocusReason);
        // A sign-in waits for its answer in a loop of its own: the question is answered from a
        // timer, whichever loop runs.
        int answered = 0;
        QTimer answer;
        QObject::connect(&answer, &QTimer::timeout, [&] {
            QWidget *asked = question();
            if (!asked || !asked->isAncestorOf(QApplication::focusWidget()))
                return;
            ++answered;
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        });
        answer.start(50);
        c.open();
        ASSERT_TRUE(waitFor([&] { return answered > 0 && !question(); }))
            << "asked: " << (question() ? "yes" : "no") << ", the keyboard in: "
            << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className()
                                            : "nothing");
        answer.stop();
        EXPECT_TRUE(waitFor([&] { return keyboardWindow() == quint32(window->winId()); }))
            << std::hex << keyboardWindow();
        EXPECT_EQ(QGuiApplication::focusWindow(), window->windowHandle());
        QTest::keyClick(window->windowHandle(), Qt::Key_L, Qt::ControlModifier);
        EXPECT_TRUE(waitFor([&] { return browser->addressTextField()->hasFocus(); }));
        QTest::keyClick(window->windowHandle(), Qt::Key_Escape);
        QTest::keyClick(window->windowHandle(), Qt::Key_Escape);
    }
}

} // namespace
