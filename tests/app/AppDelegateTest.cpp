#include "app/VLAppDelegate.h"
#include "core/Exception/UncaughtExceptionHandler.h"
#include "core/Settings/VLPreferences.h"
#include "core/Utils/AppUtils.h"
#include "core/Utils/VLSingleton.h"
#include "platform/VLApplicationEvents.h"
#include "platform/VLNotificationCenter.h"
#include "platform/VLUserDefaults.h"
#include "platform/VLWindow.h"
#include "tests/support/VLCoreTestHome.h"
#include "tests/support/VLTestFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

class AppDelegateTest : public VLCoreTestHome { };

TEST_F(AppDelegateTest, StartsInOrderShowsTheWindowAndQuitsCleanly)
{
    // A file left by an older installation in Documents moves into the files folder at start.
    const QString old = AppUtils::documentPath() + "/config/quickdial.xml";
    ASSERT_TRUE(VLTestFiles::writeFile(old, "<quickdial/>"));

    int launched = 0;
    VLNotificationCenter::defaultCenter().addObserver(
        this, VLApplicationDidFinishLaunchingNotification, [&](const VLNotification &) { ++launched; });
    addCleanup([this] {
        VLNotificationCenter::defaultCenter().removeObserver(this);
        UninstallUncaughtExceptionHandler(); // installed one turn after launch
    });

    VLAppDelegate delegate;
    ASSERT_TRUE(delegate.applicationDidFinishLaunching());
    QCoreApplication::processEvents();

    ASSERT_NE(delegate.window(), nullptr);
    EXPECT_TRUE(delegate.window()->isVisible());
    EXPECT_EQ(delegate.window()->size(), QSize(1024, 768));
    EXPECT_EQ(launched, 1);
    // Settings are loaded: the home page has its default.
    EXPECT_EQ(VLPreferences::sharedInstance()->preferenceForkey("advanced_settings.homePage").toString(),
        QStringLiteral("vl://home"));
    EXPECT_EQ(VLUserDefaults::standardUserDefaults().stringForKey("UserAgent"),
        QString::fromLatin1(VLAppDelegate::DefaultUserAgent));
    EXPECT_TRUE(QFileInfo::exists(AppUtils::VLFilesPath() + "/config/quickdial.xml"));
    EXPECT_FALSE(QFileInfo::exists(old));

    delegate.applicationWillTerminate();
    EXPECT_EQ(delegate.window(), nullptr);
    EXPECT_EQ(VLSingleton::registryCount(), 0);
}

} // namespace
