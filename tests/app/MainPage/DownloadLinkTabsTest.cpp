// A page's link to a file, clicked in the browser or downloaded from its long-press menu: the site is
// asked once, by the engine, whose answer is the file, sent as the page's link would be; a link that
// opens a new window for it leaves no empty tab once the person answered the question.
#include "app/Base/VLContextMenu.h"
#include "app/Base/VLMenuItem.h"
#include "app/MainPage/VLAuthAlertView.h"
#include "app/MainPage/VLBrowserController.h"
#include "app/MainPage/VLWebViewController.h"
#include "core/Download/VLDownloadManager.h"
#include "core/Web/VLWebView.h"
#include "tests/app/Support/BrowserOriginFixture.h"
#include "tests/app/Support/PageMenus.h"
#include "tests/app/Support/WebPageInput.h"
#include "tests/fakes/VLFakeDownloadOrigin.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include "platform/VLLocalization.h"

namespace {

class DownloadLinkTabsTest : public BrowserOriginTest<VLFakeDownloadOrigin> {
protected:
    static QMessageBox *question(VLWebViewController *web)
    {
        for (QWidget *dialog : web ? web->openDialogs() : QList<QWidget *>()) {
            if (dialog->objectName() == QLatin1String("VLDownloadQuestion") && dialog->isVisible())
                return qobject_cast<QMessageBox *>(dialog);
        }
        return nullptr;
    }
    // Once its OK takes clicks (a moment after the question shows).
    static bool answerYes(QMessageBox *asked)
    {
        for (QAbstractButton *button : asked->buttons()) {
            if (asked->buttonRole(button) == QMessageBox::AcceptRole) {
                const QPointer<QAbstractButton> ok(button);
                if (!waitFor([&] { return !ok || ok->isEnabled(); }) || !ok)
                    return false;
                ok->click();
                return true;
            }
        }
        return false;
    }
};

TEST_F(DownloadLinkTabsTest, ALinkForANewWindowLeavesNoEmptyTab)
{
    const QString name = QStringLiteral("report.pdf");
    const QByteArray body(300 * 1024, 'r');
    origin.setFile(name, body);
    VLFakeDownloadOrigin::Rules rules;
    rules.once = true;
    rules.linkInNewWindow = true;
    origin.setRules(name, rules);
    VLWebViewController *web = openPage(origin.pageUrl(name));
    ASSERT_TRUE(web);

    // Clicked until the new tab opens (the page it leaves takes no more clicks).
    ASSERT_TRUE(WebPageInput::clickUntil(
        web->webView(), QStringLiteral("#file"), [&] { return tabUrls().size() >= 2; }));
    QPointer<VLWebViewController> opened;
    ASSERT_TRUE(waitFor([&] {
        opened = qobject_cast<VLWebViewController *>(browser->selectedController());
        return question(opened) != nullptr;
    }));
    EXPECT_TRUE(question(opened)->text().contains(name));
    ASSERT_TRUE(answerYes(question(opened)));
    // The tab opened for the file goes; the page that offered it stays.
    ASSERT_TRUE(waitFor([&] { return !opened && tabUrls().size() == 1; }))
        << tabUrls().join(' ').toStdString();
    EXPECT_EQ(tabUrls(), QStringList { origin.pageUrl(name) });
    const QString saved = VLDownloadManager::defaultDownloadPath() + QLatin1Char('/') + name;
    ASSERT_TRUE(waitFor([&] { return QFile::exists(saved); }));
    QFile file(saved);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), body);
    EXPECT_EQ(origin.fileRequestCount(name), 1);
}

// "Download link" in a link's long-press menu: no question (the person chose it), one request of the
// engine, sent as the page's own link would be (its Referer, its cookies, the sign-in the person
// gave the page), and the file whole and private.
TEST_F(DownloadLinkTabsTest, TheLinkMenuDownloadsWithOneRequestAsThePagesLink)
{
    using Rules = VLFakeDownloadOrigin::Rules;
    const struct {
        const char *name;
        std::function<void(Rules &)> rules;
        int signIns; // the page's, which covers the file too
        int fileRequests;
    } sites[] = {
        { "plain.bin", [](Rules &) {}, 0, 1 },
        { "once.bin", [](Rules &r) { r.once = true; }, 0, 1 },
        { "referer.bin", [](Rules &r) { r.refererPrefix = "http://127.0.0.1:"; }, 0, 1 },
        { "single.bin", [](Rules &r) { r.oneConnection = true; }, 0, 1 },
        { "signed.bin", [](Rules &r) { r.basicCredentials = "user:secret"; }, 1, 2 },
    };
    for (const auto &site : sites) {
        SCOPED_TRACE(site.name);
        const QString name = QString::fromLatin1(site.name);
        QByteArray body(400 * 1024, Qt::Uninitialized);
        for (int i = 0; i < body.size(); ++i)
            body[i] = char((i * 13 + i / 253) & 0xff);
        origin.setFile(name, body);
        Rules rules;
        site.rules(rules);
        origin.setRules(name, rules);
        origin.clearRequests();
        // The person signs in where the page asks (in a nested loop of the engine's).
        int signIns = 0;
        QPointer<VLWebViewController> web;
        QTimer answer;
        answer.setInterval(50);
        QObject::connect(&answer, &QTimer::timeout, [&] {
            auto *dialog = web ? qobject_cast<VLAuthAlertView *>(web->openDialogs().value(0)) : nullptr;
            if (!dialog || !dialog->isVisible())
                return;
            ++signIns;
            dialog->userNameField()->setText(QStringLiteral("user"));
            dialog->passwordField()->setText(QStringLiteral("secret"));
            dialog->loginButton()->click();
        });
        answer.start();
        // A browser of its own, that opens no tab of the site before.
        closeBrowser();
        writeOpeningTabs({});
        setPreference(VLPrefKeyHomePage, origin.pageUrl(name));
        startBrowser();
        web = qobject_cast<VLWebViewController *>(browser->selectedController());
        ASSERT_TRUE(web);
        ASSERT_TRUE(waitFor([&] { return web->url() == origin.pageUrl(name) && !web->isLoading(); }));
        ASSERT_TRUE(
            web->webView()->evaluateJavaScript(QStringLiteral("document.cookie = 'visit=1; path=/'; 1")));

        // A right click on the link shows its menu; "Download link".
        const VLContextMenu::Item download
            = PageMenus::itemOf(web, QStringLiteral("#file"), VLLocalizedString("ctm_download_link"));
        ASSERT_TRUE(download);
        download->performSelector();

        const QString saved = VLDownloadManager::defaultDownloadPath() + QLatin1Char('/') + name;
        ASSERT_TRUE(waitFor([&] {
            for (const VLDownloadFileMsg &row : VLDownloadManager::sharedInstance()->allDownloadFileMsgs()) {
                if (row.downloadFilePath == saved)
                    return row.downloadStatus == VLDownloadStatusFinished;
            }
            return false;
        }));
        answer.stop();
        EXPECT_FALSE(question(web));
        QFile file(saved);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256),
            QCryptographicHash::hash(body, QCryptographicHash::Sha256));
        EXPECT_EQ(QFileInfo(saved).permissions() & 0x7777,
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser
                | QFileDevice::WriteUser);
        EXPECT_EQ(signIns, site.signIns);
        EXPECT_EQ(origin.fileRequestCount(name), site.fileRequests);
        QList<VLFakeHttpRequest> sent;
        for (const VLFakeHttpRequest &request : origin.requests()) {
            if (request.path == "/files/" + name.toUtf8())
                sent.append(request);
        }
        ASSERT_FALSE(sent.isEmpty());
        EXPECT_EQ(sent.last().header("referer"), origin.pageUrl(name).toUtf8());
        EXPECT_TRUE(sent.last().header("cookie").contains("visit=1"))
            << sent.last().header("cookie").constData();
    }
}

} // namespace
