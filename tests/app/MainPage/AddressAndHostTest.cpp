// What the window tells the person of where they are, on the real engine against loopback
// origins: the address field names a navigation the page started only once its document is
// there; a host in letters that imitate another name shows in its ASCII form wherever a host or
// an address shows; a certificate the person refused is not asked about again by the same page;
// a question never keeps the person from the address field.
#include "app/MainPage/VLWebViewController.h"
#include "core/Address/VLUrlAddressTextField.h"
#include "core/Web/VLWebView.h"
#include "platform/VLLocalization.h"
#include "tests/app/Support/BrowserControllerFixture.h"
#include "tests/app/Support/WebPageInput.h"
#include "tests/fakes/LoopbackTlsOrigin.h"
#include "tests/fakes/VLFakeWebOrigin.h"

#include <QAbstractButton>
#include <QApplication>
#include <QAtomicInt>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace {

VLFakeHttpResponse html(const QByteArray &body)
{
    VLFakeHttpResponse answer = VLFakeHttpResponse::text(200, body, "text/html; charset=utf-8");
    // Every step back and forth asks the origin again: it is never answered from a cache.
    answer.headers.append(qMakePair(QByteArray("Cache-Control"), QByteArray("no-store")));
    return answer;
}

class AddressAndHostTest : public BrowserControllerTest {
protected:
    void SetUp() override
    {
        BrowserControllerTest::SetUp();
        // "/page/<name>": a page titled <name>, answered once the test lets answers go.
        origin.route("GET", "/page/", [this](const VLFakeHttpRequest &request) {
            const QByteArray name = request.path.mid(int(qstrlen("/page/")));
            VLFakeHttpResponse answer = html("<!DOCTYPE html><html><head><title>" + name
                + "</title></head><body>Sign in to your bank</body></html>");
            answer.holdWhile = [this] { return holding.loadRelaxed() != 0; };
            return answer;
        });
        // A document whose head and first part come, then nothing more.
        origin.route("GET", "/stalled.html", [](const VLFakeHttpRequest &) {
            VLFakeHttpResponse answer = html("<!DOCTYPE html><html><head><title>Stalled</title></head><body>"
                + QByteArray(4096, ' ') + "first part");
            answer.stallAfterBodyBytes = answer.body.size();
            return answer;
        });
        origin.route("GET", "/untitled.html", [](const VLFakeHttpRequest &) {
            return html("<!DOCTYPE html><html><body>untitled</body></html>");
        });
        origin.route("GET", "/file-link.html", [](const VLFakeHttpRequest &) {
            return html("<!DOCTYPE html><html><head><title>File</title></head><body>"
                        "<a id=\"file\" style=\"display:block;font-size:40px\" download=\"note.txt\" "
                        "href=\"data:text/plain,hello\">file</a></body></html>");
        });
        origin.setRecordRequests(true);
        ASSERT_TRUE(origin.start());
        withWebPages();
    }
    void TearDown() override
    {
        holding.storeRelaxed(0);
        BrowserControllerTest::TearDown();
        origin.stop();
    }

    QString page(const char *name) const { return origin.url(QStringLiteral("/page/") + name); }
    QString fieldText() const { return browser->addressTextField()->text(); }
    // The engine has sent all it had for the page so far (a script's round trip).
    static void settle(VLWebViewController *web) { ASSERT_TRUE(web->webView()->evaluateJavaScript("1")); }
    // The trust questions on screen.
    static QList<QMessageBox *> trustQuestions(VLWebViewController *web)
    {
        QList<QMessageBox *> boxes;
        for (QWidget *dialog : web->openDialogs()) {
            if (dialog->objectName() == QLatin1String("VLCertificateDialog") && dialog->isVisible())
                boxes << qobject_cast<QMessageBox *>(dialog);
        }
        return boxes;
    }

    VLFakeWebOrigin origin;
    // Set: the pages below "/page/" are held back.
    QAtomicInt holding = 0;
};

// A page that says "sign in to your bank" and sends itself on to an address that answers slowly
// stays on screen, live, while the answer takes: the field and the tab go on naming it, not the
// address it chose. What the person started (typed, back and forward) shows at once.
TEST_F(AddressAndHostTest, TheFieldNamesANavigationThePageStartedOnlyOnceItsDocumentIsThere)
{
    VLWebViewController *web = openPage(page("bank"));
    ASSERT_TRUE(web);
    VLUrlAddressTextField *field = browser->addressTextField();
    struct Step {
        const char *what;
        std::function<void()> start;
        QString target;
        bool shownWhileWaiting;
    };
    const auto type = [&](const QString &address) {
        QTest::keyClick(window.get(), Qt::Key_L, Qt::ControlModifier);
        QTest::keyClicks(field, address);
        QTest::keyClick(field, Qt::Key_Return);
    };
    // (The steps back and forth come first: the engine's back button skips a page that moved on
    // by itself, without the person's click.)
    const Step steps[] = {
        { "the person types an address", [&] { type(page("next")); }, page("next"), true },
        { "the person steps back", [&] { browser->chrome()->backButton()->click(); }, page("bank"), true },
        { "the person steps forward", [&] { browser->chrome()->forwardButton()->click(); }, page("next"),
            true },
        { "the page sets its location",
            [&] { web->webView()->runJavaScript("location.href = '/page/moved'"); }, page("moved"), false },
        { "the page steps back in its history", [&] { web->webView()->runJavaScript("history.back()"); },
            page("next"), false },
        { "the page replaces itself",
            [&] { web->webView()->runJavaScript("location.replace('/page/replaced')"); }, page("replaced"),
            false },
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        const QString before = web->url();
        const QString beforeTitle = tabTitles().value(0);
        const QByteArray path = QUrl(step.target).path().toUtf8();
        const int asked = origin.requestCount(path);
        holding.storeRelaxed(1);
        browser->updateBackForwardButtons();
        step.start();
        ASSERT_TRUE(waitFor([&] { return origin.requestCount(path) > asked; }));
        settle(web);
        const QString waiting = step.shownWhileWaiting ? step.target : before;
        EXPECT_EQ(fieldText(), waiting);
        EXPECT_EQ(web->url(), waiting);
        EXPECT_EQ(tabTitles().value(0), beforeTitle);
        holding.storeRelaxed(0);
        ASSERT_TRUE(waitFor([&] { return web->url() == step.target && !web->isLoading(); }))
            << web->url().toStdString();
        EXPECT_EQ(fieldText(), step.target);
        EXPECT_EQ(tabTitles().value(0), QUrl(step.target).fileName());
    }
}

// A document the page's navigation brought takes the field as soon as it is there, though the
// rest of it is still coming: its content must not stand under the address it left.
TEST_F(AddressAndHostTest, ADocumentThatKeepsLoadingTakesTheFieldOnceItIsThere)
{
    VLWebViewController *web = openPage(page("bank"));
    ASSERT_TRUE(web);
    web->webView()->runJavaScript("location.href = '/stalled.html'");
    ASSERT_TRUE(waitFor([&] { return fieldText() == origin.url("/stalled.html"); }));
    EXPECT_TRUE(web->isLoading());
    EXPECT_TRUE(waitFor([&] {
        const auto text = web->webView()->evaluateJavaScript("document.body ? document.body.innerText : ''");
        return text && text->toString().trimmed() == "first part";
    }));
}

// A host in letters that read as a name the person knows ("xn--80ak6aa92e.com" is Cyrillic for
// "apple.com") shows in its ASCII form in every place that names a host or an address; an
// ordinary international name shows as it is written.
TEST_F(AddressAndHostTest, AHostShowsInUnicodeOnlyWhenItPassesTheSpoofCheckWhereverItShows)
{
    LoopbackTlsOrigin untrusted("<!DOCTYPE html><html><body>untrusted</body></html>");
    ASSERT_TRUE(untrusted.start());
    const int tlsPort = QUrl(untrusted.url("/")).port();
    VLWebViewController *web = openPage(page("start"));
    ASSERT_TRUE(web);
    const struct {
        const char *what;
        QString ace;
        QString shown;
    } hosts[] = {
        { "Cyrillic letters that read as apple.com", "xn--80ak6aa92e.com", "xn--80ak6aa92e.com" },
        { "a German name", "xn--mller-kva.de", QStringLiteral("müller.de") },
        { "a Chinese name", "xn--fsqu00a.xn--fiqs8s", QStringLiteral("例子.中国") },
    };
    const QString lookAlike = QStringLiteral("аррӏе");
    for (const auto &host : hosts) {
        SCOPED_TRACE(host.what);
        const auto address = [&](const QString &name, const QString &path) {
            return QStringLiteral("http://%1:%2%3").arg(name).arg(origin.port()).arg(path);
        };

        // The address field, the tab of a page without a title, the window.
        web->loadRequest(address(host.ace, "/untitled.html"));
        const QString shown = address(host.shown, "/untitled.html");
        ASSERT_TRUE(waitFor([&] { return !web->isLoading() && fieldText() == shown; }))
            << fieldText().toStdString();
        EXPECT_EQ(tabTitles(), QStringList({ shown }));
        EXPECT_TRUE(window->windowTitle().startsWith(shown)) << window->windowTitle().toStdString();

        // A tab opened on the address as the browser keeps it (QUrl writes the host in Unicode):
        // while it loads, the tab is named after the address.
        const QString kept
            = address(QUrl::fromAce(host.ace.toLatin1(), QUrl::IgnoreIDNWhitelist), "/page/held");
        holding.storeRelaxed(1);
        const int held = origin.requestCount("/page/held");
        browser->loadUrlOrSearchKeywordInNewTabSetSelected(kept, true);
        ASSERT_TRUE(waitFor([&] { return origin.requestCount("/page/held") > held; }));
        EXPECT_EQ(tabTitles().value(1), address(host.shown, "/page/held"));
        holding.storeRelaxed(0);
        ASSERT_TRUE(waitFor([&] { return tabTitles().value(1) == "held"; }));
        browser->removeTabAtIndex(1);
        ASSERT_TRUE(waitFor([&] { return tabTitles().size() == 1; }));

        // The question about a file the page offers names the site.
        web->loadRequest(address(host.ace, "/file-link.html"));
        ASSERT_TRUE(waitFor([&] { return !web->isLoading() && tabTitles() == QStringList({ "File" }); }));
        QPointer<QMessageBox> question;
        ASSERT_TRUE(WebPageInput::clickUntil(web->webView(), "#file", [&] {
            for (QWidget *dialog : web->openDialogs()) {
                if (dialog->objectName() == QLatin1String("VLDownloadQuestion") && dialog->isVisible())
                    question = qobject_cast<QMessageBox *>(dialog);
            }
            return !question.isNull();
        }));
        EXPECT_TRUE(question->text().contains(host.shown)) << question->text().toStdString();
        EXPECT_FALSE(question->text().contains(lookAlike)) << question->text().toStdString();
        for (QAbstractButton *button : question->buttons()) {
            if (question->buttonRole(button) == QMessageBox::RejectRole)
                button->click();
        }
        ASSERT_TRUE(waitFor([&] { return web->openDialogs().isEmpty(); }));

        // A load that fails: the tab is named after the host, the page names the address.
        web->loadRequest(QStringLiteral("http://%1:1/gone").arg(host.ace));
        ASSERT_TRUE(waitFor([&] { return tabTitles() == QStringList({ host.shown }); }))
            << tabTitles().join(' ').toStdString();
        EXPECT_EQ(fieldText(), QStringLiteral("http://%1:1/gone").arg(host.shown));

        // The question about a certificate names the host.
        web->loadRequest(QStringLiteral("https://%1:%2/").arg(host.ace).arg(tlsPort));
        ASSERT_TRUE(waitFor([&] { return trustQuestions(web).size() == 1; }));
        const QString asked = trustQuestions(web).value(0)->text();
        EXPECT_TRUE(asked.contains(host.shown)) << asked.toStdString();
        EXPECT_FALSE(asked.contains(lookAlike)) << asked.toStdString();
        trustQuestions(web).value(0)->defaultButton()->click();
        ASSERT_TRUE(waitFor([&] { return web->openDialogs().isEmpty() && !web->isLoading(); }));
    }
}

// "Continue" trusts the host as the web engine does: on every port, in every tab, until the quit.
// The question says so, in each language.
TEST_F(AddressAndHostTest, TheTrustQuestionSaysWhatContinueTrusts)
{
    const struct {
        const char *language;
        QStringList says;
    } languages[] = {
        { "en", { "every port", "every tab", "quits" } },
        { "zh-Hans", { QStringLiteral("所有端口"), QStringLiteral("所有标签页"), QStringLiteral("退出") } },
    };
    for (const auto &language : languages) {
        SCOPED_TRACE(language.language);
        const QString message
            = VLLocalization::localizedStringForLanguage("browser_ssl_cert_message", language.language);
        for (const QString &part : language.says)
            EXPECT_TRUE(message.contains(part)) << message.toStdString();
    }
    LoopbackTlsOrigin untrusted("<!DOCTYPE html><html><body>untrusted</body></html>");
    ASSERT_TRUE(untrusted.start());
    VLWebViewController *web = openPage(page("start"));
    ASSERT_TRUE(web);
    // The smallest window the browser is made for.
    window->resize(800, 600);
    web->loadRequest(untrusted.url("/"));
    ASSERT_TRUE(waitFor([&] { return trustQuestions(web).size() == 1; }));
    QMessageBox *question = trustQuestions(web).value(0);
    const QString asked = question->text();
    EXPECT_EQ(asked.count("127.0.0.1"), 2) << asked.toStdString();
    for (const char *part : { "every port", "every tab", "until the browser quits" })
        EXPECT_TRUE(asked.contains(part)) << asked.toStdString();
    // The whole question shows: its buttons lie inside its panel, the panel inside the tab.
    QWidget *panel = question->parentWidget();
    ASSERT_TRUE(panel);
    ASSERT_TRUE(waitFor([&] { return question->isVisible() && !question->buttons().isEmpty(); }));
    for (QAbstractButton *button : question->buttons()) {
        const QRect at(button->mapTo(panel, QPoint(0, 0)), button->size());
        EXPECT_TRUE(panel->rect().contains(at)) << button->text().toStdString();
    }
    EXPECT_TRUE(web->view()->rect().contains(panel->geometry()));
}

// A page that sends itself again and again to a host whose certificate is not trusted: once the
// person said no, the same page asks no more (its navigations are refused without a question)
// until the person starts a load. While a question is up, the address field stays the person's:
// a click or Ctrl+L reaches it, and a question that comes meanwhile does not take the keyboard.
TEST_F(AddressAndHostTest, ARefusedCertificateIsNotAskedAboutAgainAndTheFieldStaysReachable)
{
    LoopbackTlsOrigin untrusted("<!DOCTYPE html><html><body>untrusted</body></html>");
    ASSERT_TRUE(untrusted.start());
    origin.route("GET", "/again.html", [&](const VLFakeHttpRequest &) {
        return html("<!DOCTYPE html><html><head><title>Again</title></head><body>again<script>"
                    "setInterval(function(){ location.href = '"
            + untrusted.url("/").toUtf8() + "'; }, 300);</script></body></html>");
    });
    VLWebViewController *web = openPage(origin.url("/again.html"));
    ASSERT_TRUE(web);
    web->webView()->setFocus(Qt::OtherFocusReason);
    VLUrlAddressTextField *field = browser->addressTextField();
    int questions = 0;
    QPointer<QMessageBox> last;
    QTimer count;
    count.setInterval(10);
    QObject::connect(&count, &QTimer::timeout, [&] {
        QMessageBox *now = trustQuestions(web).value(0);
        if (now && now != last) {
            ++questions;
            last = now;
        }
    });
    count.start();
    ASSERT_TRUE(waitFor([&] { return questions >= 1; }));
    // The question holds the keyboard; Ctrl+L takes it to the field.
    ASSERT_TRUE(waitFor([&] { return last && last->isAncestorOf(QApplication::focusWidget()); }));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_L, Qt::ControlModifier);
    EXPECT_TRUE(field->hasFocus());
    // The person types; the page asks anew meanwhile, and the typing goes on in the field.
    QTest::keyClicks(field, "abc");
    const int asked = questions;
    ASSERT_TRUE(waitFor([&] { return questions > asked + 1; }));
    EXPECT_TRUE(field->hasFocus());
    QTest::keyClicks(field, "def");
    EXPECT_EQ(field->text(), "abcdef");
    // A click into the field reaches it while the question has the keyboard.
    ASSERT_TRUE(waitFor([&] { return last && last->isVisible(); }));
    last->defaultButton()->setFocus();
    QTest::mouseClick(field, Qt::LeftButton);
    EXPECT_TRUE(field->hasFocus());

    // The person says no: the page goes on trying, and is refused without a question.
    ASSERT_TRUE(waitFor([&] { return last && last->isVisible(); }));
    last->defaultButton()->click();
    const int refusedAt = questions;
    const int begun = untrusted.connectionsBegun();
    ASSERT_TRUE(waitFor([&] { return untrusted.connectionsBegun() >= begun + 4; }));
    EXPECT_EQ(questions, refusedAt);
    EXPECT_TRUE(trustQuestions(web).isEmpty());
    EXPECT_EQ(web->url(), origin.url("/again.html"));

    // Loading the page again is the person's act: it may ask once more.
    web->reload();
    ASSERT_TRUE(waitFor([&] { return questions > refusedAt; }));
}

} // namespace
