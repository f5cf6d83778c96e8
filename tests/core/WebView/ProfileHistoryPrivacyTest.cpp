// The web profile's traces of browsing: the visited-link marks go with the history, and the
// engine's files in the application home are the owner's only.
#include "core/Web/VLWebProfile.h"
#include "platform/VLAppHome.h"
#include "platform/VLNotificationCenter.h"
#include "tests/core/WebView/WebViewTestSupport.h"
#include "tests/fakes/VLFakeWebOrigin.h"
#include "tests/support/VLCoreTestHome.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>

#include <gtest/gtest.h>

namespace {

class ProfileHistoryPrivacyTest : public VLCoreTestHome {
protected:
    void SetUp() override
    {
        VLCoreTestHome::SetUp();
        ASSERT_TRUE(origin.start());
        // A profile of this home's own, gone before the home is.
        VLWebProfile::releaseSharedProfile();
        addCleanup([] { VLWebProfile::releaseSharedProfile(); });
    }
    void TearDown() override
    {
        origin.stop();
        VLCoreTestHome::TearDown();
    }

    // The entries below the engine's storage folder, the folder included, that others may use.
    static QStringList openToOthers()
    {
        const QString root = VLAppHome::libraryPath() + QStringLiteral("/WebEngine");
        QStringList open;
        const auto check = [&](const QFileInfo &info) {
            const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup
                | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::WriteOther
                | QFileDevice::ExeOther;
            if (!info.isSymLink() && (info.permissions() & others))
                open << info.filePath().mid(root.size());
        };
        check(QFileInfo(root));
        QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
            QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            check(it.fileInfo());
        }
        return open;
    }

    VLFakeWebOrigin origin;
};

TEST_F(ProfileHistoryPrivacyTest, ClearingTheHistoryForgetsTheVisitedLinks)
{
    QWebEngineProfile *profile = VLWebProfile::sharedProfile();
    const QUrl visited(origin.url("/page.html"));
    {
        QWebEnginePage page(profile);
        bool loaded = false;
        QObject::connect(&page, &QWebEnginePage::loadFinished, [&](bool) { loaded = true; });
        page.load(visited);
        ASSERT_TRUE(waitFor([&] { return loaded; }));
    }
    ASSERT_TRUE(waitFor([&] { return profile->visitedLinksContainsUrl(visited); }));

    VLNotificationCenter::defaultCenter().post(VLWebHistoryClearedNotification);
    EXPECT_FALSE(profile->visitedLinksContainsUrl(visited));
}

TEST_F(ProfileHistoryPrivacyTest, TheEnginesFilesAreTheOwnersOnlyAfterARun)
{
    QWebEngineProfile *profile = VLWebProfile::sharedProfile();
    {
        QWebEnginePage page(profile);
        bool loaded = false;
        QObject::connect(&page, &QWebEnginePage::loadFinished, [&](bool) { loaded = true; });
        page.load(QUrl(origin.url("/page.html")));
        ASSERT_TRUE(waitFor([&] { return loaded; }));
    }
    VLWebProfile::releaseSharedProfile();
    const QStringList open = openToOthers();
    EXPECT_TRUE(open.isEmpty()) << open.join(QStringLiteral(", ")).toStdString();
    EXPECT_TRUE(QFileInfo::exists(VLAppHome::libraryPath() + QStringLiteral("/WebEngine/Visited Links")));
}

// The desktop's data folder is the test program's own (its main sets XDG_DATA_HOME before any
// thread), and stays empty through every profile this program makes, this case's among them.
TEST_F(ProfileHistoryPrivacyTest, TheEngineWritesNothingOutsideTheHome)
{
    const QString desktopData = qEnvironmentVariable("XDG_DATA_HOME");
    ASSERT_FALSE(desktopData.isEmpty());
    QWebEngineProfile *profile = VLWebProfile::sharedProfile();
    {
        QWebEnginePage page(profile);
        bool loaded = false;
        QObject::connect(&page, &QWebEnginePage::loadFinished, [&](bool) { loaded = true; });
        page.load(QUrl(origin.url("/page.html")));
        ASSERT_TRUE(waitFor([&] { return loaded; }));
    }
    VLWebProfile::releaseSharedProfile();
    QStringList outside;
    QDirIterator it(
        desktopData, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
        outside << it.next();
    EXPECT_TRUE(outside.isEmpty()) << outside.join(QStringLiteral(", ")).toStdString();
    EXPECT_TRUE(openToOthers().isEmpty());
}

} // namespace
