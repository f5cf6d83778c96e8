// The cloud folder follows another device's changes through the push channel: the real engine
// against the file-sync fake, the facade's push channel against the push fake, a user signed in at
// the account fake. The notice ("disk", the user's) makes the facade fetch the changes; notices of
// another user or app do not; a burst of notices fetches once or twice, not once per notice.
#include "core/CloudApp/CloudAppDelegate.h"
#include "core/CloudApp/CloudAppManager.h"
#include "core/CloudApp/FileSyncCloudApp.h"
#include "core/CloudApp/FileSyncCloudAppMessageHandler.h"
#include "core/CloudApp/VLCloudEngine.h"
#include "core/CloudApp/VLDeviceBinding.h"
#include "core/CloudApp/VLEngineCallbacks.h"
#include "core/Core/VLCloudTiming.h"
#include "core/Utils/AppUtils.h"
#include "tests/core/Account/AccountFakeFixture.h"
#include "tests/fakes/VLFakeFileSyncService.h"
#include "tests/fakes/VLFakePushService.h"
#include "tests/support/VLWaitFor.h"

#include <QDir>

#include <memory>
#include <optional>

#include <gtest/gtest.h>

namespace {

using Resource = VLFakeFileSyncService::Resource;

constexpr int kDeadlineMs = VLWait::kEngineDeadlineMs;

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

    // The cloud list's paths, once the engine answered (none when it did not in time).
    static QStringList listed()
    {
        const auto paths = std::make_shared<std::optional<QStringList>>();
        facade()->getCloudFileListWithReturnBlock([paths](const QList<VLCloudFileItem> &items) {
            QStringList answered;
            for (const VLCloudFileItem &item : items)
                answered << item.filePath;
            *paths = answered;
        });
        VLWait::waitFor([&] { return paths->has_value(); }, kDeadlineMs);
        return paths->value_or(QStringList());
    }
    // Waits, without asking the engine for changes, until the cloud list shows path.
    static bool waitListed(const QString &path)
    {
        return VLWait::waitFor([&] { return listed().contains(path); }, kDeadlineMs);
    }

    // Asks the engine for the cloud folder's changes and waits until the cycle that answers this
    // very request has ended (its update-end notice). The request travels through the engine's worker
    // and the engine's command queue, so under load it may be taken long after the engine's own
    // first look at the folder ended: waiting for an up-to-date answer of any request would leave
    // this one to fetch later changes behind the test's back. Once it has ended, only a notice (or
    // the engine's interval of half an hour) makes the engine look again.
    static bool updateToTheEnd()
    {
        struct State {
            bool ended = false;
            std::optional<int> code;
        };
        const auto state = std::make_shared<State>();
        VLEngineCallbacks::Handlers handlers;
        handlers.onChange = [state](const VLEngineCallbacks::Change &change) {
            state->ended = state->ended
                || (change.mode == VL_CS_NOTIFY_UPDATE_END && change.app == FileSyncCloudApp::kAppName);
        };
        const VLEngineCallbacks::Id id
            = VLEngineCallbacks::sharedInstance()->registerHandlers(nullptr, handlers);
        const std::shared_ptr<CloudAppManager> manager = facade()->getCloudAppManager();
        manager->callEngine(
            [user = manager->userID().toUtf8(), app = FileSyncCloudApp::kAppName.toUtf8(),
                context = VLEngineCallbacks::context(id)](const VLCloudEngine &engine) {
                return engine.appUpdate(
                    user.constData(), app.constData(), VLEngineCallbacks::changeTrampoline, context);
            },
            [state](int code) { state->code = code; });
        const bool ended
            = VLWait::waitFor([&] { return state->ended || state->code.value_or(0) != 0; }, kDeadlineMs);
        VLEngineCallbacks::sharedInstance()->release(id);
        EXPECT_EQ(state->code.value_or(0), 0);
        return ended && state->ended;
    }

    // The disk log requests the service has seen.
    int folderLogRequests() const
    {
        int asked = 0;
        for (const VLFakeHttpRequest &request : fileSync.requests()) {
            asked += VLFakeFileSyncService::resourceOf(request.method, request.path) == Resource::RevisionLog
                && request.query.queryItemValue(QStringLiteral("app")) == FileSyncCloudApp::kAppName;
        }
        return asked;
    }

    // A first file from elsewhere, asked for and listed, and the engine done looking at the folder.
    void listFirstFile(const QString &user)
    {
        fileSync.putFile(user, QStringLiteral("disk"), QStringLiteral("first.txt"), "first");
        ASSERT_TRUE(updateToTheEnd());
        ASSERT_TRUE(waitListed(QStringLiteral("first.txt")));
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

    const int logRequestsBeforeNotice = folderLogRequests();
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
    // Nothing but the notice below can bring the file: the engine has not looked at the folder
    // since the file was stored.
    ASSERT_EQ(folderLogRequests(), logRequestsBeforeNotice);
    ASSERT_FALSE(listed().contains(QStringLiteral("from-tablet.txt")));

    notice(user, disk);
    ASSERT_TRUE(waitListed(QStringLiteral("from-tablet.txt")));
    EXPECT_GT(folderLogRequests(), logRequestsBeforeNotice);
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
