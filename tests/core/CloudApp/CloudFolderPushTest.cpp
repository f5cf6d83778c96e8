// The cloud folder follows another device's changes through the push channel: the real engine
// against the file-sync fake, the facade's push channel against the push fake, a user signed in at
// the account fake. The notice ("disk", the user's) makes the facade fetch the changes; notices of
// another user or app do not; a burst of notices fetches once or twice, not once per notice.
#include "core/CloudApp/CloudAppDelegate.h"
#include "core/CloudApp/FileSyncCloudAppMessageHandler.h"
#include "core/CloudApp/VLDeviceBinding.h"
#include "core/Core/VLCloudTiming.h"
#include "core/Utils/AppUtils.h"
#include "tests/core/Account/AccountFakeFixture.h"
#include "tests/fakes/VLFakeFileSyncService.h"
#include "tests/fakes/VLFakePushService.h"

#include <QDir>

#include <gtest/gtest.h>

namespace {

using Resource = VLFakeFileSyncService::Resource;

constexpr int kDeadlineMs = 20000;

class CloudFolderPushTest : public AccountFakeFixture {
protected:
    void SetUp() override
    {
        AccountFakeFixture::SetUp();
        ASSERT_TRUE(fileSync.start());
        ASSERT_TRUE(push.start());
        VLServiceSettings::setOverride(QStringLiteral("fileSyncHost"), fileSync.baseUrl());
        VLServiceSettings::setOverride(QStringLiteral("pushHost"), push.url());
        ASSERT_TRUE(QDir().mkpath(AppUtils::VLDownloadFilesPath()));
        facade()->setPushTimingForTesting({ 5, 130, 300 });
        VLCloudTiming timing;
        timing.pushReconnectMs = 100;
        VLCloudTiming::setForTesting(timing);
    }
    void TearDown() override
    {
        // The engine stops before its service does.
        VLSingleton::cleanup();
        push.stop();
        fileSync.stop();
        VLCloudTiming::resetForTesting();
        AccountFakeFixture::TearDown();
    }
    static CloudAppDelegate *facade() { return CloudAppDelegate::sharedInstance(); }

    // A new account known to both services, signed in, the facade told, the push channel bound
    // for the user; the user id.
    QString signInNew(const QString &email)
    {
        const QString user = QString::number(service.addAccount(email, QStringLiteral("pw-1")));
        fileSync.addUser(user, service.account(email)->key);
        EXPECT_TRUE(signIn(email, QStringLiteral("pw-1")).value("result").toBool());
        facade()->accountChange();
        EXPECT_TRUE(VLWait::waitFor(
            [&] {
                const auto bindings = push.frames("ClientBinding");
                return facade()->isPushEngineOpen() && !bindings.isEmpty()
                    && bindings.last().data.value("client_list").toList().value(0).toMap().value("user_id")
                    == user;
            },
            kDeadlineMs));
        return user;
    }

    static QStringList listed()
    {
        QStringList paths;
        facade()->getCloudFileListWithReturnBlock([&](const QList<VLCloudFileItem> &items) {
            for (const VLCloudFileItem &item : items)
                paths << item.filePath;
        });
        return paths;
    }
    // Waits, without asking the engine for changes, until the cloud list shows path.
    static bool waitListed(const QString &path)
    {
        return VLWait::waitFor([&] { return listed().contains(path); }, kDeadlineMs);
    }

    // Waits until the engine asked for the cloud folder's changes since the latest revision and
    // was told there are none (that answer given before this returns): its own look at the folder
    // is over, and only a request (a notice, or its long interval) makes it look again.
    bool waitEngineUpToDate(const QString &user)
    {
        const quint32 latest = fileSync.latestRevision(user, QStringLiteral("disk"));
        return VLWait::waitFor(
            [&] {
                int asked = 0;
                bool upToDate = false;
                for (const VLFakeHttpRequest &request : fileSync.requests()) {
                    if (VLFakeFileSyncService::resourceOf(request.method, request.path)
                        != Resource::RevisionLog)
                        continue;
                    ++asked;
                    const quint64 from = request.path.mid(request.path.lastIndexOf('/') + 1).toULongLong();
                    upToDate = upToDate
                        || (request.query.queryItemValue(QStringLiteral("app")) == QLatin1String("disk")
                            && from > latest);
                }
                // Every request seen has been answered.
                return upToDate && asked == fileSync.counters(Resource::RevisionLog).requests;
            },
            kDeadlineMs);
    }

    // A first file from elsewhere, asked for and listed, and the engine done looking at the folder.
    void listFirstFile(const QString &user)
    {
        fileSync.putFile(user, QStringLiteral("disk"), QStringLiteral("first.txt"), "first");
        facade()->updateCloudFolder();
        ASSERT_TRUE(waitListed(QStringLiteral("first.txt")));
        ASSERT_TRUE(waitEngineUpToDate(user));
    }

    // The service's notice of a change in an app of a user; what its message says is not read.
    void notice(const QString &user, const QString &app)
    {
        push.sendToAll(QStringLiteral("SyncMessage"),
            { { "user_id", user }, { "app_id", app }, { "message", QStringLiteral("{}") } });
    }
    // Every notice sent before it has reached the facade once the device notice sent after it has
    // been handled (the device list asked for again, and that announced).
    void passMarker(const QString &user)
    {
        bool heard = false;
        const int token = 0;
        VLNotificationCenter::defaultCenter().addObserver(&token, VLDeviceBinding::kDeviceUpdateNotification,
            [&](const VLNotification &) { heard = true; });
        push.sendToAll(QStringLiteral("SyncMessage"),
            { { "user_id", user }, { "app_id", "dmgt" },
                { "message", QStringLiteral(R"({"action":"device_status_changed"})") } });
        EXPECT_TRUE(VLWait::waitFor([&] { return heard; }, kDeadlineMs));
        VLNotificationCenter::defaultCenter().removeObserver(&token);
    }

    VLFakeFileSyncService fileSync;
    VLFakePushService push;
};

// Another device stores a file: notices of another user or app ask for nothing; the user's own
// "disk" notice brings the file into the list within seconds. Another device removes it: the next
// notice takes it away.
TEST_F(CloudFolderPushTest, AnotherDevicesChangeReachesTheListByPush)
{
    const QString disk = QStringLiteral("disk");
    const QString user = signInNew(QStringLiteral("push-folder@example.com"));
    ASSERT_NO_FATAL_FAILURE(listFirstFile(user));

    fileSync.putFile(user, disk, QStringLiteral("from-tablet.txt"), "stored elsewhere");
    // Whether a notice asked for the changes: counted in place of the fetch.
    int asked = 0;
    facade()->setFileSyncNotifyBlockForPush([&] { ++asked; });
    const struct {
        const char *what;
        QString user;
        QString app;
    } ignored[] = {
        { "another user's folder", QString::number(user.toLongLong() + 1), disk },
        { "the user's published tabs", user, QStringLiteral("tbsc") },
        { "the user's received items", user, QStringLiteral("dsnd") },
        { "the guest's", QStringLiteral("0"), disk },
    };
    for (const auto &notAMatch : ignored) {
        SCOPED_TRACE(notAMatch.what);
        notice(notAMatch.user, notAMatch.app);
        passMarker(user);
        EXPECT_FALSE(facade()->fileSyncCloudAppMessageHandler()->isNotifyPending());
        EXPECT_EQ(asked, 0);
    }
    facade()->setFileSyncNotifyBlockForPush({});
    EXPECT_FALSE(listed().contains(QStringLiteral("from-tablet.txt")));

    notice(user, disk);
    ASSERT_TRUE(waitListed(QStringLiteral("from-tablet.txt")));
    EXPECT_EQ(asked, 0);

    fileSync.removeEntry(user, disk, QStringLiteral("from-tablet.txt"));
    notice(user, disk);
    EXPECT_TRUE(
        VLWait::waitFor([&] { return !listed().contains(QStringLiteral("from-tablet.txt")); }, kDeadlineMs));
    EXPECT_TRUE(listed().contains(QStringLiteral("first.txt")));
}

// A burst of notices fetches the changes once at once and once more after the interval, however
// many notices came; the list shows the last change.
TEST_F(CloudFolderPushTest, ABurstOfNoticesFetchesOnlyOnceOrTwice)
{
    const QString disk = QStringLiteral("disk");
    const QString user = signInNew(QStringLiteral("burst@example.com"));
    ASSERT_NO_FATAL_FAILURE(listFirstFile(user));
    int fetches = 0;
    facade()->setFileSyncNotifyBlockForPush([&] {
        ++fetches;
        facade()->updateCloudFolder();
    });

    constexpr int kNotices = 30;
    for (int i = 0; i < kNotices; ++i) {
        fileSync.putFile(user, disk, QStringLiteral("burst-%1.txt").arg(i), QByteArray::number(i));
        notice(user, disk);
    }
    ASSERT_TRUE(waitListed(QStringLiteral("burst-%1.txt").arg(kNotices - 1)));
    ASSERT_TRUE(VLWait::waitFor(
        [&] { return !facade()->fileSyncCloudAppMessageHandler()->isNotifyPending(); }, kDeadlineMs));
    EXPECT_GE(fetches, 1);
    EXPECT_LE(fetches, 3) << "one fetch per interval, not one per notice";
    EXPECT_EQ(listed().filter(QStringLiteral("burst-")).size(), kNotices);

    // Back to the default: the facade fetches by itself again.
    facade()->setFileSyncNotifyBlockForPush({});
    fileSync.putFile(user, disk, QStringLiteral("after.txt"), "after");
    notice(user, disk);
    EXPECT_TRUE(waitListed(QStringLiteral("after.txt")));
    EXPECT_LE(fetches, 3);
}

} // namespace
