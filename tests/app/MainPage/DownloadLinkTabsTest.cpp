// A page's link to a file, clicked in the browser: the site is asked once, by the engine, whose
// answer is the file; a link that opens a new window for it leaves no empty tab once the person
// answered the question.
#include "app/MainPage/VLBrowserController.h"
#include "app/MainPage/VLWebViewController.h"
#include "core/Download/VLDownloadManager.h"
#include "core/Web/VLWebView.h"
#include "tests/app/Support/BrowserOriginFixture.h"
#include "tests/app/Support/WebPageInput.h"
#include "tests/fakes/VLFakeDownloadOrigin.h"

#include <QFile>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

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
    static void answerYes(QMessageBox *asked)
    {
        for (QAbstractButton *button : asked->buttons()) {
            if (asked->buttonRole(button) == QMessageBox::AcceptRole)
                button->click();
        }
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
    answerYes(question(opened));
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

} // namespace
