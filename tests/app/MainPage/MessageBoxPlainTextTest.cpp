// The browser's message boxes show text from outside (a site's download name, the configuration
// service's version text) as written, and never follow a link in it.
#include "app/MainPage/VLWebViewController.h"
#include "core/Core/VLWebPageInterface.h"
#include "core/QuickAccess/QDConfigManager.h"
#include "core/Security/VLURLResponse.h"
#include "platform/VLNotificationCenter.h"
#include "tests/app/Support/BrowserControllerFixture.h"
#include "tests/support/VLWaitFor.h"

#include <QApplication>
#include <QDesktopServices>
#include <QLabel>
#include <QMessageBox>
#include <QNetworkRequest>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Brings up two of the browser's message boxes with text that holds a link to a file, and checks
// that the markup is displayed and not acted on. Each test waits for its box, checks the labels
// with expectShownPlain, then clicks all over them. Activated links are watched in two ways: by
// the labels' linkActivated signal, and by MessageBoxDesktopScope, which records addresses that
// would otherwise go to the desktop. That scope is set up first, before a box can exist.
const QString kMarkupName = QStringLiteral("<a href=\"file:///etc/hostname\">report.pdf</a>");

// Takes what would be handed to the desktop for file and web addresses.
class MessageBoxDesktopCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    // Found by its name in the string "open", so it has to remain a slot taking one QUrl; a new
    // name must be changed in MessageBoxDesktopScope too.
    void open(const QUrl &url) { opened.append(url); }
};

// Catches the desktop's addresses for as long as it lives.
struct MessageBoxDesktopScope {
    MessageBoxDesktopScope()
    {
        for (const char *scheme : { "file", "http", "https" })
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &catcher, "open");
    }
    // Names the same schemes as the constructor, since handlers hold for the whole process and
    // later tests need the default ones back.
    ~MessageBoxDesktopScope()
    {
        for (const char *scheme : { "file", "http", "https" })
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    }
    MessageBoxDesktopCatcher catcher;
};

// Clicks along every line of every text label of box: a link anywhere in the text is hit.
int messageBoxLinksActivatedByClicks(QMessageBox *box)
{
    int activated = 0;
    for (QLabel *label : box->findChildren<QLabel *>()) {
        if (label->text().isEmpty() || !label->isVisible())
            continue;
        QObject::connect(label, &QLabel::linkActivated, label, [&activated] { ++activated; });
        const QRect area = label->contentsRect();
        const int line = label->fontMetrics().height();
        // Starts half a line down to hit the middle of each line: with a top of 0 and a line
        // height of 16, y runs 8, 24, 40. Steps of 4 pixels across are too small to jump over a
        // link's words.
        for (int y = area.top() + line / 2; y < area.bottom(); y += line) {
            for (int x = area.left() + 2; x < area.right(); x += 4)
                QTest::mouseClick(label, Qt::LeftButton, {}, QPoint(x, y));
        }
        // The lambda counts into a local of this function while the label lives on, so the
        // connection must not outlast the call.
        QObject::disconnect(label, &QLabel::linkActivated, label, nullptr);
    }
    return activated;
}

// The label of box showing text, checked to show it as plain text.
void expectShownPlain(QMessageBox *box, const QString &text)
{
    bool found = false;
    for (QLabel *label : box->findChildren<QLabel *>()) {
        if (label->text().isEmpty())
            continue;
        // Checked on each label that has text, not just the one looked for. QLabel::text() returns
        // the string as it was set in any format, so finding the text below would not show by
        // itself that it is drawn plain.
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
        EXPECT_FALSE(label->openExternalLinks()) << label->text().toStdString();
        found = found || label->text() == text;
    }
    EXPECT_TRUE(found) << text.toStdString();
}

// Stands in for the web engine's page, so the controller makes no web view.
class MessageBoxQuietPage : public VLWebPageInterface {
public:
    void loadPageRequest(const VLWebRequest &) override { }
    VLWebRequest currentPageRequest() const override { return {}; }
    QUrl pageUrl() const override { return {}; }
    QString pageTitle() const override { return {}; }
    bool isPageLoading() const override { return false; }
    void stopPage() override { }
    void reloadPage() override { }
    bool canPageGoBack() const override { return false; }
    bool canPageGoForward() const override { return false; }
    void pageGoBack() override { }
    void pageGoForward() override { }
    void runPageScript(const QString &, std::function<void(const QVariant &)>) override { }
    void findInPage(const QString &, bool, std::function<void(int, int)> callback) override
    {
        // Answers at once with zeros, so a caller that waits for the result is not left waiting.
        if (callback)
            callback(0, 0);
    }
};

using MessageBoxPlainTextWebTest = VLCoreTestHome;

TEST_F(MessageBoxPlainTextWebTest, AFailedDownloadsMarkupNameShowsLiterally)
{
    MessageBoxDesktopScope desktop;
    // Declared before the controller and so destroyed after it, because the controller is given
    // its address.
    MessageBoxQuietPage page;
    VLWebViewController controller(QString(), QString(), nullptr, nullptr);
    controller.setPage(&page);
    VLURLResponse response;
    response.url = QUrl(QStringLiteral("http://127.0.0.1:1/download/report.pdf"));
    response.statusCode = 404;
    response.suggestedFilename = kMarkupName;
    // Hands over a ready-made answer in place of a real download. The status 404 makes it a
    // failure, and the box must name suggestedFilename, not the report.pdf of the address.
    controller.urlProtocolDidReceiveDownloadForRequestResponse(
        nullptr, QNetworkRequest(response.url), response);

    QMessageBox *box = nullptr;
    ASSERT_TRUE(VLWait::waitFor([&] {
        // The test is given no pointer to the box, so each turn of the wait searches the top-level
        // widgets by object name; box stays null until a visible one turns up.
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->objectName() == "VLWebPageMessage" && w->isVisible())
                box = qobject_cast<QMessageBox *>(w);
        return box != nullptr;
    }));
    // The clicks are placed by the labels' geometry, so the box has to be on screen first.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(box));
    expectShownPlain(box, QStringLiteral("The download of %1 failed: HTTP 404").arg(kMarkupName));
    EXPECT_EQ(messageBoxLinksActivatedByClicks(box), 0);
    EXPECT_TRUE(desktop.catcher.opened.isEmpty()) << desktop.catcher.opened.value(0).toString().toStdString();
    box->close();
    controller.willBeDestroyed();
}

using MessageBoxPlainTextBrowserTest = BrowserControllerTest;

TEST_F(MessageBoxPlainTextBrowserTest, TheNewVersionsMarkupTextShowsLiterally)
{
    MessageBoxDesktopScope desktop;
    startBrowser();
    const QString text = QStringLiteral("Version 9 <a href=\"file:///etc/hostname\">notes</a>");
    // The text travels through the default notification center, so the browser must already be
    // running to receive it.
    VLNotificationCenter::defaultCenter().post(VLHasNewVersionToUpdateNotification, {},
        { { QStringLiteral("message"), text },
            { QStringLiteral("browser-url"), QStringLiteral("https://example.com/") } });

    QMessageBox *box = nullptr;
    ASSERT_TRUE(waitFor([&] {
        for (QMessageBox *candidate : window->findChildren<QMessageBox *>())
            if (candidate->isVisible() && candidate->informativeText() == text)
                box = candidate;
        return box != nullptr;
    }));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(box));
    expectShownPlain(box, text);
    EXPECT_EQ(messageBoxLinksActivatedByClicks(box), 0);
    EXPECT_TRUE(desktop.catcher.opened.isEmpty()) << desktop.catcher.opened.value(0).toString().toStdString();
}

} // namespace

#include "MessageBoxPlainTextTest.moc"
