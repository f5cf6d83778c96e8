// The published tabs' push handler: notices of its user and app wait until a block is set, then
// each runs it once, in turn; other notices never do.
#include "core/CloudApp/CloudAppManager.h"
#include "core/CloudApp/TabSyncCloudApp.h"
#include "core/CloudApp/TabSyncCloudAppMessageHandler.h"
#include "tests/support/VLCoreTestHome.h"

#include <QTemporaryDir>
#include <QVariantMap>

#include <gtest/gtest.h>

#include <memory>

namespace {

class TabSyncMessageHandlerTest : public VLCoreTestHome { };

QVariantMap notice(const QString &user, const QString &app)
{
    return { { QStringLiteral("user_id"), user }, { QStringLiteral("app_id"), app },
        { QStringLiteral("message"), QStringLiteral("{}") } };
}

TEST_F(TabSyncMessageHandlerTest, NoticesWaitForTheBlockAndEachRunsItOnce)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    CloudAppManager manager(QStringLiteral("u1"), QStringLiteral("key-1"), QStringLiteral("device-1"),
        QStringLiteral("browser"), root.path());
    auto app = std::make_shared<TabSyncCloudApp>(&manager, root.path());
    TabSyncCloudAppMessageHandler handler(app);
    const QVariantMap mine = notice(QStringLiteral("u1"), TabSyncCloudApp::kAppName);

    EXPECT_FALSE(handler.canHandleNewMessageFromPushEngineNow());
    handler.newMessageFromPushEngine(mine);
    handler.newMessageFromPushEngine(notice(QStringLiteral("u2"), TabSyncCloudApp::kAppName));
    handler.newMessageFromPushEngine(notice(QStringLiteral("u1"), QStringLiteral("disk")));
    handler.newMessageFromPushEngine(mine);
    EXPECT_EQ(handler.waitingMessageCount(), 2);

    int calls = 0;
    handler.setTabSyncNotifyBlock([&calls] { ++calls; });
    handler.handleAllCachedMessages();
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(handler.waitingMessageCount(), 0);
    handler.newMessageFromPushEngine(mine);
    EXPECT_EQ(calls, 3);

    // Once the app is gone, nothing is its notice.
    app.reset();
    handler.newMessageFromPushEngine(mine);
    EXPECT_EQ(calls, 3);
}

} // namespace
