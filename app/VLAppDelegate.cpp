#include "app/VLAppDelegate.h"

#include "core/Account/VLAccountManager.h"
#include "core/Databases/VLDatabaseManager.h"
#include "core/Exception/UncaughtExceptionHandler.h"
#include "core/Security/VLMoveFiles.h"
#include "core/Security/VLURLProtocol.h"
#include "core/Settings/VLPreferences.h"
#include "core/Utils/AppUtils.h"
#include "core/Utils/NinePatchImage.h"
#include "core/Utils/VLCommons.h"
#include "core/Utils/VLProjectConfig.h"
#include "core/Utils/VLSingleton.h"
#include "platform/VLApplicationEvents.h"
#include "platform/VLDispatch.h"
#include "platform/VLNotificationCenter.h"
#include "platform/VLUserDefaults.h"
#include "platform/VLWindow.h"

#include <QCoreApplication>
#include <QDir>

const char *const VLAppDelegate::DefaultUserAgent
    = "Mozilla/5.0 (iPad; U; CPU  OS 4_1 like Mac OS X; en-us)AppleWebKit/532.9(KHTML, like Gecko) "
      "Version/4.0.5 Mobile/8B117 Safari/6531.22.7";

VLAppDelegate::VLAppDelegate() = default;

VLAppDelegate::~VLAppDelegate() = default;

bool VLAppDelegate::applicationDidFinishLaunching()
{
    VLProjectConfig::setupProjectType(1);
    // Serialized mode must be in force before the first database opens, and on the first start
    // after an older installation the file move below opens databases.
    VLDatabaseManager::configureSQLite();
    VLMoveFiles::moveFilesFromDocToLib();
    // The files folder may not exist on a fresh installation; every later writer expects it.
    QDir().mkpath(AppUtils::VLFilesPath());

    VLUserDefaults::standardUserDefaults().registerDefaults(
        { { QStringLiteral("UserAgent"), QString::fromLatin1(DefaultUserAgent) } });
    NinePatchImage::deleteDiskCache();
    // Installed on the next turn, once the start-up itself is through.
    VLDispatch::mainAsync([] { InstallUncaughtExceptionHandler(); });

    VLAccountManager *account = VLAccountManager::sharedInstance();
    account->initlizedWithVersionAppIdDeviceDeviceTokenPkgType(AppUtils::currentVersion(),
        VLCommons::VLAppID(), AppUtils::deviceId(),
        VLUserDefaults::standardUserDefaults().stringForKey(QStringLiteral("apple_push_device_token")),
        VLPkgType);
    account->autoLogin();

    VLURLProtocol::registerClass();
    VLPreferences::sharedInstance()->loadPreferences();

    m_window = std::make_unique<VLWindow>();
    m_window->setWindowTitle(QCoreApplication::applicationName());
    m_window->show();
    VLApplicationEvents::applicationDidFinishLaunching();
    return true;
}

void VLAppDelegate::applicationWillTerminate()
{
    m_window.reset();
    VLDispatch::drainGlobal();
    VLSingleton::cleanup();
}
