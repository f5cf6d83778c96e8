// Links to other programs (mail, phone, text messages, file sharing): one question per click, the
// address shown as plain text, and nothing handed on unless the user agrees.
#include "app/MainPage/VLWebViewController.h"
#include "core/Web/VLWebView.h"
#include "tests/app/Support/BrowserOriginFixture.h"
#include "tests/fakes/VLFakeWebOrigin.h"

#include <QApplication>
#include <QDesktopServices>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

namespace {

// Takes the addresses the browser hands to the desktop.
class ExternalLinkDesktop : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl &url) { opened.append(url); }
};

const char *const kExternalLinkSchemes[] = { "mailto", "tel", "sms", "magnet", "http", "https" };

class ExternalLinkQuestionTest : public BrowserOriginTest<VLFakeWebOrigin> {
protected:
    void SetUp() override
    {
        BrowserOriginTest::SetUp();
        VLWebViewController::setExternalOpener({});
        for (const char *scheme : kExternalLinkSchemes)
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &desktop, "open");
    }
    void TearDown() override
    {
        for (const char *scheme : kExternalLinkSchemes)
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
        if (QMessageBox *box = question())
            delete box;
        BrowserOriginTest::TearDown();
    }
    static QMessageBox *question()
    {
        for (QWidget *widget : QApplication::allWidgets()) {
            if (widget->objectName() == QLatin1String("VLExternalApplicationQuestion") && widget->isVisible())
                return qobject_cast<QMessageBox *>(widget);
        }
        return nullptr;
    }
    // A person's click on a link to url that fills the page shown, repeated until done() holds:
    // the page may not take input yet when it first reports the load finished. (Only a person's
    // click may start another program at all.)
    bool clickLinkUntil(VLWebViewController *web, const QString &url, const std::function<bool()> &done)
    {
        VLWebView *view = web->webView();
        const auto made = view->evaluateJavaScript(
            QStringLiteral("(function(){ var a = document.getElementById('extlink');"
                           " if (!a) { a = document.createElement('a'); a.id = 'extlink';"
                           " a.textContent = 'link'; a.style.cssText = 'display:block;position:fixed;"
                           "left:0;top:0;width:100%;height:100%'; document.body.appendChild(a); }"
                           " a.href = %1; return a.href; })()")
                .arg(QStringLiteral("'") + url + QStringLiteral("'")));
        if (!made)
            return false;
        const QPoint centre = view->rect().center();
        for (int attempt = 0; attempt < 4; ++attempt) {
            QWidget *input = view->focusProxy();
            QTest::mouseMove(input, centre);
            QTest::mousePress(input, Qt::LeftButton, {}, centre);
            QTest::mouseRelease(input, Qt::LeftButton, {}, centre, 20);
            if (waitFor(done, 6000))
                return true;
        }
        return false;
    }

    ExternalLinkDesktop desktop;
};

TEST_F(ExternalLinkQuestionTest, AskedOncePerClickAndCancellingOpensNothing)
{
    const struct {
        const char *url;
        const char *kind;
    } cases[] = {
        { "mailto:someone@example.com?subject=%3Cb%3Ehi%3C%2Fb%3E", "an e-mail program" },
        { "tel:+4930123456", "a phone program" },
        { "sms:+4930123456", "a text-message program" },
        { "magnet:?xt=urn:btih:0123456789abcdef0123456789abcdef01234567", "a file-sharing program" },
    };
    startBrowserOn("/blank.html");
    auto *web = qobject_cast<VLWebViewController *>(browser->selectedController());
    ASSERT_NE(web, nullptr);
    ASSERT_TRUE(waitFor([&] { return web->url() == origin.url("/blank.html") && !web->isLoading(); }));

    for (const auto &c : cases) {
        SCOPED_TRACE(c.url);
        const QUrl target(QString::fromLatin1(c.url));
        desktop.opened.clear();

        // Cancelled: nothing goes out.
        ASSERT_TRUE(clickLinkUntil(web, target.toString(), [&] { return question() != nullptr; }));
        QMessageBox *box = question();
        EXPECT_EQ(box->textFormat(), Qt::PlainText);
        EXPECT_TRUE(box->text().contains(QString::fromLatin1(c.kind))) << box->text().toStdString();
        EXPECT_TRUE(box->text().contains(target.toDisplayString())) << box->text().toStdString();
        box->button(QMessageBox::Cancel)->click();
        ASSERT_TRUE(waitFor([&] { return question() == nullptr; }));

        // Agreed: the program gets it, once.
        ASSERT_TRUE(clickLinkUntil(web, target.toString(), [&] { return question() != nullptr; }));
        question()->button(QMessageBox::Open)->click();
        ASSERT_TRUE(waitFor([&] { return !desktop.opened.isEmpty(); }));
        EXPECT_EQ(desktop.opened, QList<QUrl>({ target }));
        EXPECT_EQ(question(), nullptr);
    }

    // A web link asks nothing and loads in the page.
    ASSERT_TRUE(clickLinkUntil(web, origin.url("/echo"), [&] { return web->url() == origin.url("/echo"); }));
    EXPECT_EQ(question(), nullptr);
    EXPECT_TRUE(desktop.opened.size() == 1);
}

} // namespace

#include "ExternalLinkQuestionTest.moc"
