// The menu button's transfer indicator follows the signed-in user's cloud transfers as it follows
// downloads: the browser with a user signed in at the account fake, and the cloud facade's uploads
// on the real engine against the file-sync fake, each row change announced by the facade.
#include "app/Utils/VLFlashLightController.h"
#include "app/Utils/VLFlashLightView.h"
#include "core/CloudApp/CloudAppDelegate.h"
#include "core/Databases/FileDBManager.h"
#include "core/Databases/VLDatabaseTables.h"
#include "core/Utils/AppUtils.h"
#include "tests/app/Support/BrowserControllerFixture.h"
#include "tests/app/Support/CloudServicesFixture.h"
#include "tests/support/VLTestFiles.h"
#include "tests/support/VLWaitFor.h"

#include <QDir>

#include <gtest/gtest.h>

#include <optional>

namespace {

using Resource = VLFakeFileSyncService::Resource;
using Fault = VLFakeFileSyncService::Fault;

const QString kIndicatorEmail = QStringLiteral("indicator@example.com");
const QString kIndicatorPassword = QStringLiteral("pw-indicator");
constexpr int kIndicatorTransferMs = VLWait::kEngineDeadlineMs;

// What the indicator shows, as a person sees it.
enum class IndicatorShows { Hidden, BlueBlinking, BlueSteady, RedSteady };

const char *nameOfShown(IndicatorShows shown)
{
    switch (shown) {
    case IndicatorShows::Hidden:
        return "hidden";
    case IndicatorShows::BlueBlinking:
        return "blue blinking";
    case IndicatorShows::BlueSteady:
        return "blue steady";
    case IndicatorShows::RedSteady:
        return "red steady";
    }
    return "?";
}

class CloudTransferIndicatorTest : public CloudServicesTest<BrowserControllerTest> {
protected:
    CloudTransferIndicatorTest()
        : CloudServicesTest(kIndicatorEmail, kIndicatorPassword)
    { }

    void SetUp() override
    {
        CloudServicesTest::SetUp();
        VLFlashLightController::setcomeFromDownloadManager(false);
        ASSERT_TRUE(startCloudServices());
        ASSERT_TRUE(QDir().mkpath(AppUtils::VLDownloadFilesPath()));
    }
    void TearDown() override
    {
        CloudServicesTest::TearDown();
        VLFlashLightController::setcomeFromDownloadManager(false);
    }

    void signIn() { ASSERT_TRUE(signInWithCloud(kIndicatorTransferMs)); }

    static CloudAppDelegate *facade() { return CloudAppDelegate::sharedInstance(); }
    static QString documents(const QString &name)
    {
        return QDir(AppUtils::VLDownloadFilesPath()).filePath(name);
    }

    IndicatorShows shown() const
    {
        VLFlashLightView *view = browser->chrome()->flashLightView();
        if (!view || view->isHidden())
            return IndicatorShows::Hidden;
        if (view->flashLightState() == 1)
            return view->isBlinking() ? IndicatorShows::Hidden : IndicatorShows::RedSteady;
        return view->isBlinking() ? IndicatorShows::BlueBlinking : IndicatorShows::BlueSteady;
    }
    // Waits until the indicator shows what is expected; what it shows at the deadline otherwise.
    ::testing::AssertionResult waitShown(IndicatorShows expected) const
    {
        if (VLWait::waitFor([&] { return shown() == expected; }, kIndicatorTransferMs))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
            << "shows " << nameOfShown(shown()) << ", not " << nameOfShown(expected);
    }
    static int status(const QString &path, const QString &user)
    {
        const std::optional<CloudTaskDBItem> row = FileDBManager::getCloudTaskDBItemAtPathForUser(path, user);
        return row ? row->cloudTaskStatus : -1;
    }
};

// An upload lights the indicator while it runs, steadies it while paused and once finished, and
// a refused upload turns it red; another user's failed transfer is not this user's business.
TEST_F(CloudTransferIndicatorTest, AnUploadLightsTheIndicatorAsADownloadDoes)
{
    FileDBManager::addCloudTaskAtPathWithDestinationPathWithOperationForUser(
        documents(QStringLiteral("theirs.bin")), QStringLiteral("theirs.bin"), VLCloudTaskOperationUpload,
        QStringLiteral("999"));
    FileDBManager::updateCloudTaskAtPathWithCurrentProgessExpectedLengthWithStatusForUser(
        documents(QStringLiteral("theirs.bin")), -1, -1, VLCloudTaskStatusFailed, QStringLiteral("999"));
    startBrowser();
    signIn();
    ASSERT_TRUE(waitShown(IndicatorShows::Hidden));

    // The service takes the upload's segment only after a minute, unless it is asked again.
    const QString local = documents(QStringLiteral("held.bin"));
    ASSERT_TRUE(VLTestFiles::writeFile(local, QByteArray(5 * 1024 * 1024, 'h')));
    Fault hold;
    hold.times = 1;
    hold.delayMs = 60000;
    fileSync.injectFault(Resource::SegmentUpload, hold);
    QString key;
    facade()->sendFileAtPathNamed(local, QStringLiteral("held.bin"),
        [&key](const QString &started, const QString &) { key = started; });
    ASSERT_TRUE(VLWait::waitFor([&] { return !key.isEmpty(); }, kIndicatorTransferMs));
    EXPECT_TRUE(waitShown(IndicatorShows::BlueBlinking));
    ASSERT_TRUE(VLWait::waitFor(
        [&] { return fileSync.counters(Resource::SegmentUpload).requests >= 1; }, kIndicatorTransferMs));

    facade()->pauseFileSyncCloudTask(key);
    EXPECT_EQ(status(local, uid), VLCloudTaskStatusPaused);
    EXPECT_TRUE(waitShown(IndicatorShows::BlueSteady));
    facade()->continueFileSyncCloudTask(key);
    EXPECT_TRUE(waitShown(IndicatorShows::BlueBlinking));
    ASSERT_TRUE(VLWait::waitFor(
        [&] { return status(local, uid) == VLCloudTaskStatusFinished; }, kIndicatorTransferMs));
    EXPECT_TRUE(waitShown(IndicatorShows::BlueSteady));

    Fault refuse;
    refuse.times = 1;
    refuse.result = 6;
    fileSync.injectFault(Resource::RevisionCommit, refuse);
    const QString refused = documents(QStringLiteral("refused.txt"));
    ASSERT_TRUE(VLTestFiles::writeFile(refused, "refused"));
    facade()->sendFileAtPathNamed(refused, QStringLiteral("refused.txt"));
    ASSERT_TRUE(VLWait::waitFor(
        [&] { return status(refused, uid) == VLCloudTaskStatusFailed; }, kIndicatorTransferMs));
    EXPECT_TRUE(waitShown(IndicatorShows::RedSteady));
}

} // namespace
