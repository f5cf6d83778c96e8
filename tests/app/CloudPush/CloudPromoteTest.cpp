// The cloud promotion page at "vl://cloud": its mail ("mailto:" with the subject and the product
// site's address by language, percent-encoded) and the alert when no mail program takes it.
#include "app/CloudPush/VLCloudPromoteController.h"
#include "platform/VLLocalization.h"
#include "platform/VLServiceSettings.h"
#include "platform/VLUserDefaults.h"
#include "tests/app/Support/BrowserControllerFixture.h"

#include <QDesktopServices>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QUrlQuery>

#include <gtest/gtest.h>

namespace {

// QDesktopServices calls its handler by slot name on a QObject, hence a class with Q_OBJECT rather
// than a lambda. A Q_OBJECT class in a source file needs the .moc include at the file's end.
class MailCatcher : public QObject {
    Q_OBJECT
public slots:
    void open(const QUrl &url) { urls.append(url); }

public:
    QList<QUrl> urls;
};

class CloudPromoteTest : public BrowserControllerTest {
protected:
    void SetUp() override
    {
        BrowserControllerTest::SetUp();
        withWebPages();
        // The first address carries "&b=2", which an unescaped mail body would lose as a separate
        // query item; the second has a character outside ASCII.
        VLServiceSettings::setOverride(
            QStringLiteral("productSiteAddressIntl"), QStringLiteral("https://site.test/?a=1&b=2"));
        VLServiceSettings::setOverride(
            QStringLiteral("productSiteAddressHans"), QStringLiteral("https://site.test/\u4e2d"));
    }
    void TearDown() override
    {
        // These settings are global and outlive the fixture. Undoing them here also covers a test
        // left early by an ASSERT, when the handler would still point at a catcher already
        // destroyed.
        QDesktopServices::unsetUrlHandler(QStringLiteral("mailto"));
        VLCloudPromoteController::setMailOpener(nullptr);
        VLUserDefaults::standardUserDefaults().removeObjectForKey(QStringLiteral("AppleLanguages"));
        BrowserControllerTest::TearDown();
    }

    // The home page is set before the browser starts, so the cloud page is the first tab. The
    // result is null when the selected controller is of another class, so callers assert it.
    VLCloudPromoteController *openPage()
    {
        setPreference(VLPrefKeyHomePage, QStringLiteral("vl://cloud"));
        startBrowser();
        return qobject_cast<VLCloudPromoteController *>(browser->selectedController());
    }
};

TEST_F(CloudPromoteTest, TheButtonMailsTheSiteOfTheLanguage)
{
    struct Case {
        const char *language;
        QString body;
    };
    for (const Case &c : { Case { "en", QStringLiteral("https://site.test/?a=1&b=2") },
             Case { "zh-Hans", QStringLiteral("https://site.test/\u4e2d") } }) {
        SCOPED_TRACE(c.language);
        VLUserDefaults::standardUserDefaults().setObjectForKey(
            QStringList { QString::fromUtf8(c.language) }, QStringLiteral("AppleLanguages"));
        // Lives for one turn of the loop, so the handler naming it is unset before the turn ends.
        MailCatcher catcher;
        QDesktopServices::setUrlHandler(QStringLiteral("mailto"), &catcher, "open");
        VLCloudPromoteController *page = openPage();
        ASSERT_TRUE(page);
        EXPECT_EQ(
            browser->selectedController()->title(), VLLocalizedString(QStringLiteral("cloud_promote_title")));
        QTest::mouseClick(page->button(), Qt::LeftButton);
        ASSERT_EQ(catcher.urls.size(), 1);
        const QUrl mail = catcher.urls.first();
        EXPECT_EQ(mail.scheme(), QStringLiteral("mailto"));
        const QUrlQuery query(mail);
        // Full decoding turns "%26" back into "&", so the value can be compared with the plain
        // text.
        EXPECT_EQ(query.queryItemValue(QStringLiteral("subject"), QUrl::FullyDecoded),
            VLLocalizedString(QStringLiteral("cloud_promote_share_title")));
        EXPECT_EQ(query.queryItemValue(QStringLiteral("body"), QUrl::FullyDecoded), c.body);
        EXPECT_TRUE(alertTexts().isEmpty());
        QDesktopServices::unsetUrlHandler(QStringLiteral("mailto"));
        // The next turn needs a browser started afresh under its own language.
        closeBrowser();
    }
}

TEST_F(CloudPromoteTest, NoMailProgramAsksForAMailbox)
{
    // Returning false plays the part of a system where no program accepts the mail.
    VLCloudPromoteController::setMailOpener([](const QUrl &) { return false; });
    VLCloudPromoteController *page = openPage();
    ASSERT_TRUE(page);
    QTest::mouseClick(page->button(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return !alertTexts().isEmpty(); }, 2000));
    EXPECT_EQ(alertTexts().first(),
        VLLocalizedString(QStringLiteral("please_setting_the_mailbox")) + QLatin1Char('|'));
}

} // namespace

#include "CloudPromoteTest.moc"
