// A download continued by the browser's own transfer (after a restart, without its page) whose
// server asks for a sign-in: the browser answers with the credential the person kept for that
// protection space this session, or asks them in a sign-in dialog; either way the file lands whole.
#include "app/MainPage/VLAuthAlertView.h"
#include "app/MainPage/VLBrowserController.h"
#include "app/MainPage/VLWebViewController.h"
#include "core/Databases/VLDatabaseTables.h"
#include "core/Databases/VLDatabaseUtils.h"
#include "core/Download/VLDownloadManager.h"
#include "core/Library/Database/VLDatabaseQueue.h"
#include "tests/app/Support/BrowserControllerFixture.h"
#include "tests/fakes/VLFakeDownloadOrigin.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkProxy>
#include <QNetworkRequest>
#include <QPushButton>

#include <memory>

namespace {

class DownloadSignInTest : public BrowserControllerTest {
protected:
    void SetUp() override
    {
        BrowserControllerTest::SetUp();
        ASSERT_TRUE(origin.start());
        ASSERT_TRUE(startBrowser());
        browser->becomeActive();
    }
    void TearDown() override
    {
        VLWebViewController::clearSessionCredentials();
        VLDownloadManager::sharedInstance()->setSignInHandler({});
        BrowserControllerTest::TearDown();
        origin.stop();
    }

    quint32 download(const QString &name)
    {
        VLFakeDownloadOrigin::Rules rules;
        rules.basicCredentials = "user:secret";
        origin.setFile(name, QByteArray(20000, 'f'));
        origin.setRules(name, rules);
        return VLDownloadManager::sharedInstance()->addDownloadTaskWithRequest(
            QNetworkRequest(QUrl(origin.fileUrl(name))), QString(), QString(), -1, name);
    }
    static bool finished(quint32 id)
    {
        return VLDatabaseUtils::databaseQueueWithName(VLCommonDatabase)
                   ->intForQuery(QStringLiteral("SELECT status FROM download WHERE id=?"), { id })
            == VLDownloadStatusFinished;
    }
    static VLAuthAlertView *signInDialog()
    {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (widget->objectName() == QLatin1String("VLDownloadSignIn") && widget->isVisible())
                return qobject_cast<VLAuthAlertView *>(widget);
        }
        return nullptr;
    }

    VLFakeDownloadOrigin origin;
};

TEST_F(DownloadSignInTest, AKeptCredentialAnswersElseThePersonIsAsked)
{
    // Kept for the file's space: answered without a question.
    VLWebViewController::keepSessionCredential(
        QStringLiteral("127.0.0.1"), origin.port(), VLFakeDownloadOrigin::realm, "user", "secret");
    const quint32 kept = download(QStringLiteral("kept.bin"));
    ASSERT_TRUE(waitFor([&] { return finished(kept); }));
    EXPECT_FALSE(signInDialog());
    EXPECT_EQ(origin.fileRequestCount(QStringLiteral("kept.bin")), 2);

    // Kept for another realm of the host only: the person is asked.
    VLWebViewController::clearSessionCredentials();
    VLWebViewController::keepSessionCredential(
        QStringLiteral("127.0.0.1"), origin.port(), QStringLiteral("elsewhere"), "user", "secret");
    const quint32 asked = download(QStringLiteral("asked.bin"));
    ASSERT_TRUE(waitFor([&] { return signInDialog() != nullptr; }));
    VLAuthAlertView *dialog = signInDialog();
    EXPECT_TRUE(dialog->messageLabel()->text().contains(QString::fromLatin1(VLFakeDownloadOrigin::realm)));
    EXPECT_TRUE(dialog->messageLabel()->text().contains(QStringLiteral("asked.bin")));
    dialog->userNameField()->setText(QStringLiteral("user"));
    dialog->passwordField()->setText(QStringLiteral("secret"));
    dialog->loginButton()->click();
    ASSERT_TRUE(waitFor([&] { return finished(asked); }));
    EXPECT_EQ(
        origin.requests().last().header("authorization"), "Basic " + QByteArray("user:secret").toBase64());
    EXPECT_TRUE(QFile::exists(VLDownloadManager::defaultDownloadPath() + QStringLiteral("/asked.bin")));
}

// The question names the server as the address field would: a host whose letters read as another
// name ("xn--80ak6aa92e.com" is Cyrillic for "apple.com") in its ASCII form. The fake answers as a
// proxy on loopback, so the name need not resolve.
TEST_F(DownloadSignInTest, TheQuestionNamesALookAlikeHostInItsAsciiForm)
{
    const QNetworkProxy before = QNetworkProxy::applicationProxy();
    QNetworkProxy::setApplicationProxy(
        QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), origin.port()));
    const std::shared_ptr<void> restore(
        nullptr, [before](void *) { QNetworkProxy::setApplicationProxy(before); });
    VLFakeDownloadOrigin::Rules rules;
    rules.basicCredentials = "user:secret";
    origin.setFile(QStringLiteral("lookalike.bin"), QByteArray(2000, 'l'));
    origin.setRules(QStringLiteral("lookalike.bin"), rules);
    QUrl address(origin.fileUrl(QStringLiteral("lookalike.bin")));
    address.setHost(QStringLiteral("xn--80ak6aa92e.com"));
    VLDownloadManager::sharedInstance()->addDownloadTaskWithRequest(
        QNetworkRequest(address), QString(), QString(), -1, QStringLiteral("lookalike.bin"));
    ASSERT_TRUE(waitFor([&] { return signInDialog() != nullptr; }));
    const QString message = signInDialog()->messageLabel()->text();
    EXPECT_TRUE(message.startsWith(QStringLiteral("xn--80ak6aa92e.com "))) << message.toStdString();
    signInDialog()->close();
}

} // namespace
