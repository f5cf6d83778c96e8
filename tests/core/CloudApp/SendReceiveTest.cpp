// Items sent between two devices of one user, with this device's side on the real engine against
// the file-sync, transfer and push fakes. The other device acts through the fakes: it stores its
// item in its "dsnd" storage and the transfer service lists it for this device and announces it
// over the push channel.
#include "core/CloudApp/CloudAppManager.h"
#include "core/CloudApp/CloudServicesUtils.h"
#include "core/CloudApp/SendFileCloudApp.h"
#include "core/CloudApp/SendFileCloudAppMessageHandler.h"
#include "core/CloudApp/SendFileItem.h"
#include "core/CloudApp/VLPushEngine.h"
#include "core/Core/VLCloudTiming.h"
#include "core/Databases/VLDatabaseTables.h"
#include "core/Databases/VLDatabaseUtils.h"
#include "core/Download/VLDownloadManager.h"
#include "core/Library/Database/VLDatabase.h"
#include "core/Library/Database/VLDatabaseQueue.h"
#include "core/Security/VLURLProtocol.h"
#include "core/Settings/VLPreferences.h"
#include "core/Utils/AppUtils.h"
#include "core/Utils/VLCommons.h"
#include "platform/VLNotificationCenter.h"
#include "platform/VLWorker.h"
#include "tests/core/Account/AccountFakeFixture.h"
#include "tests/fakes/VLFakeFileSyncService.h"
#include "tests/fakes/VLFakePushService.h"
#include "tests/fakes/VLFakeTransferService.h"
#include "tests/support/VLTestFiles.h"
#include "tests/support/VLWaitFor.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>

#include <gtest/gtest.h>

#include <optional>

namespace {

using Item = VLFakeTransferService::Item;
using Script = VLFakeTransferService::Script;

constexpr int kWaitMs = VLWait::kEngineDeadlineMs;

struct Delivery {
    QString path;
    QString type;
    QString fromDevice;
    QString screenName;
};

// What the facade does with the push channel for this app: the waiting list at each binding, and
// the app notices to the handler.
class Router : public VLPushEngineDelegate {
public:
    SendFileCloudAppMessageHandler *handler = nullptr;
    void connectDidSuccess() override { handler->getFileSources(); }
    void connectDidFail() override { }
    void connectDidClose() override { }
    void connectDidReceiveMessage(const QVariantMap &data, const QString &) override
    {
        handler->newMessageFromPushEngine(data);
    }
};

class SendReceiveTest : public AccountFakeFixture {
protected:
    void SetUp() override
    {
        AccountFakeFixture::SetUp();
        ASSERT_TRUE(files.start());
        ASSERT_TRUE(push.start());
        // Over TLS with the account service's certificate, which the client is told to trust.
        ASSERT_TRUE(transfer.startService(service.sslConfiguration()));
        transfer.setPushService(&push);
        VLServiceSettings::setOverride(QStringLiteral("fileSyncHost"), files.baseUrl());
        VLServiceSettings::setOverride(QStringLiteral("pushHost"), push.url());
        VLServiceSettings::setOverride(QStringLiteral("transferHost"), transfer.baseUrl());
        ASSERT_TRUE(QDir().mkpath(AppUtils::VLDownloadFilesPath()));

        user = QString::number(service.addAccount(QStringLiteral("two@example.com"), QStringLiteral("pw-1")));
        const QString key = service.account(QStringLiteral("two@example.com"))->key;
        files.addUser(user, key);
        transfer.addUser(user, key);
        ASSERT_TRUE(
            signIn(QStringLiteral("two@example.com"), QStringLiteral("pw-1")).value("result").toBool());
        me = CloudServicesUtils::formateDeviceID(AppUtils::deviceId());
        cloudManager = std::make_shared<CloudAppManager>(user, key, AppUtils::deviceId(),
            VLCommons::VLAppID(), QDir(homePath()).filePath(QStringLiteral("cloudservice")));
        app = std::make_shared<SendFileCloudApp>(cloudManager.get(), AppUtils::VLDownloadFilesPath());
        app->startApp();
        ASSERT_TRUE(cloudManager->engineStarted());
        newHandler();
    }
    void TearDown() override
    {
        pushEngine.reset();
        handler.reset();
        cloudManager->logout();
        // The sign-out and the stop are queued: the engine is down before the next case.
        CloudAppManager::engineWorker().drain(QDeadlineTimer(20000));
        app.reset();
        cloudManager.reset();
        VLCloudTiming::resetForTesting();
        transfer.stop();
        push.stop();
        files.stop();
        AccountFakeFixture::TearDown();
    }

    // A handler as a new sign-in makes it: nothing delivered yet.
    void newHandler()
    {
        handler = std::make_unique<SendFileCloudAppMessageHandler>(app);
        handler->setSendFileChangeNotifyBlock(
            [this](const QString &path, const QString &type, const QString &from, const QString &screenName) {
                delivered.append({ path, type, from, screenName });
                return 0;
            });
        router.handler = handler.get();
    }
    // Binds this device on the push channel for "dsnd"; the binding fetches the waiting list.
    void bindPush()
    {
        pushEngine = std::make_unique<VLPushEngine>();
        pushEngine->setDelegate(&router);
        VLClient client;
        client.userID = user;
        client.appList = { QStringLiteral("dsnd") };
        client.clientID = me;
        client.clientType = VLCommons::VLAppID();
        client.authToken = cloudManager->userKey();
        pushEngine->startToConnectPushServerWithClientsWithDeviceIDAndApnDeviceToken(
            { client }, me, QString());
        ASSERT_TRUE(VLWait::waitFor([&] { return pushEngine->isOpen(); }, kWaitMs));
    }
    // The other device sends: the item in its storage, then the service told (and, with notify,
    // this device told over the push channel).
    Item otherSends(const QString &path, const QString &type, const QByteArray &content,
        const std::optional<QString> &screenName, bool notify)
    {
        files.putFile(user, SendFileCloudApp::kAppName, stored(path), content);
        const Item item { path, type, other, screenName };
        transfer.addWaiting(user, me, item, notify);
        return item;
    }
    // The service's name of a cloud path: without its leading "/".
    static QString stored(const QString &path) { return path.mid(1); }
    bool waitDelivered(int count) const
    {
        return VLWait::waitFor([&] { return delivered.size() >= count; }, kWaitMs);
    }
    int deleteNotices() const { return int(transfer.forms(QStringLiteral("delete")).size()); }

    VLFakeFileSyncService files;
    VLFakePushService push;
    VLFakeTransferService transfer;
    QString user;
    QString me;
    const QString other = CloudServicesUtils::formateDeviceID(QStringLiteral("the-other-tablet"));
    std::shared_ptr<CloudAppManager> cloudManager;
    std::shared_ptr<SendFileCloudApp> app;
    std::unique_ptr<SendFileCloudAppMessageHandler> handler;
    std::unique_ptr<VLPushEngine> pushEngine;
    Router router;
    QList<Delivery> delivered;
};

// A link, a text and an image from the other device arrive by push, are fetched (the text and the
// image into the downloads folder beside a file of the same name, which stays) and leave the
// waiting list; a link that is no web address is not handed on.
TEST_F(SendReceiveTest, ItemsFromTheOtherDeviceArriveByPush)
{
    // How many links go in a row is another test's subject.
    VLCloudTiming timing;
    timing.receivedLinkWindowMs = 1;
    VLCloudTiming::setForTesting(timing);
    bindPush();
    const QString documents = AppUtils::VLDownloadFilesPath();
    ASSERT_TRUE(VLTestFiles::writeFile(QDir(documents).filePath(QStringLiteral("note.txt")), "mine"));
    const struct {
        const char *path;
        const char *type;
        QByteArray content;
        std::optional<QString> screenName;
        int code;
        const char *result; // the address, or the file's name in the downloads folder
    } rows[] = {
        { "/o/20260101000001", "link", "https://example.com/a?b=c", std::nullopt, 0,
            "https://example.com/a?b=c" },
        { "/o/20260101000002", "link", "vl://bookmarks", std::nullopt, 0, "vl://bookmarks" },
        { "/o/20260101000003", "link", "javascript:alert(1)", std::nullopt,
            SendFileCloudAppMessageHandler::RefusedLink, "" },
        { "/o/20260101000004", "text", "a note\nof two lines", QStringLiteral("note.txt"), 0, "note(1).txt" },
        { "/o/20260101000005", "image", QByteArray(3000, '\x89'), QStringLiteral("../../cat.png"), 0,
            "cat.png" },
    };
    int count = 0;
    for (const auto &row : rows) {
        SCOPED_TRACE(row.path);
        const QString path = QString::fromLatin1(row.path);
        otherSends(path, QString::fromLatin1(row.type), row.content, row.screenName, true);
        ASSERT_TRUE(waitDelivered(++count));
        const Delivery got = delivered.last();
        EXPECT_EQ(got.path, path);
        EXPECT_EQ(got.type, QString::fromLatin1(row.type));
        EXPECT_EQ(got.fromDevice, other);
        EXPECT_EQ(got.screenName, row.screenName.value_or(QString()));

        std::optional<int> code;
        QString result;
        if (got.type == QLatin1String("link")) {
            handler->getURLFromNameFromDeviceIDWithReturnBlock(
                got.path, got.fromDevice, [&](int c, const QString &url) {
                    code = c;
                    result = url;
                });
        } else {
            auto done = [&](int c, const QString &local) {
                code = c;
                result = local;
            };
            if (got.type == QLatin1String("text"))
                handler->getTextFromNameToDownloadsNamedFromDeviceIDWithReturnBlock(
                    got.path, got.screenName, got.fromDevice, done);
            else
                handler->getImageFromNameToDownloadsNamedFromDeviceIDWithReturnBlock(
                    got.path, got.screenName, got.fromDevice, done);
        }
        ASSERT_TRUE(VLWait::waitFor([&] { return code.has_value(); }, kWaitMs));
        EXPECT_EQ(*code, row.code);
        if (got.type == QLatin1String("link")) {
            EXPECT_EQ(result, QString::fromLatin1(row.result));
        } else {
            EXPECT_EQ(result, QDir(documents).filePath(QString::fromLatin1(row.result)));
            EXPECT_EQ(VLTestFiles::readFile(result), row.content);
            // Private to the user, like every file the program writes.
            const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup
                | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::WriteOther
                | QFileDevice::ExeOther;
            EXPECT_FALSE(QFileInfo(result).permissions() & others);
        }
        // The item was fetched either way: the service hears of it and lists it no more.
        EXPECT_TRUE(VLWait::waitFor([&] { return transfer.waiting(user, me).isEmpty(); }, kWaitMs));
    }
    EXPECT_EQ(VLTestFiles::readFile(QDir(documents).filePath(QStringLiteral("note.txt"))), "mine");
    EXPECT_FALSE(QFileInfo::exists(QDir(homePath()).filePath(QStringLiteral("cat.png"))));

    const auto notice = transfer.forms(QStringLiteral("delete")).value(0);
    QStringList names;
    for (const auto &pair : notice)
        names << pair.first;
    EXPECT_EQ(names,
        (QStringList { "action", "user", "authkey", "authapp", "device", "from_device", "path", "type" }));

    // A notice of an item already delivered, and notices of the wrong shape, deliver nothing.
    const int before = int(delivered.size());
    transfer.addWaiting(
        user, me, { QStringLiteral("/o/20260101000001"), QStringLiteral("link"), other, std::nullopt });
    push.sendToAll(QStringLiteral("SyncMessage"),
        { { "user_id", user.toLongLong() }, { "app_id", "dsnd" },
            { "message", R"({"path":"/o/x","type":"link","from_device":"d"})" } });
    push.sendToAll(QStringLiteral("SyncMessage"),
        { { "user_id", user }, { "app_id", "dsnd" },
            { "message", R"({"path":7,"type":"link","from_device":"d"})" } });
    push.sendToAll(QStringLiteral("SyncMessage"),
        { { "user_id", user }, { "app_id", "usnd" },
            { "message", R"({"path":"/o/y","type":"link","from_device":"d"})" } });
    transfer.addWaiting(
        user, me, { QStringLiteral("/o/20260101000009"), QStringLiteral("link"), other, std::nullopt });
    ASSERT_TRUE(waitDelivered(before + 1));
    EXPECT_EQ(delivered.last().path, "/o/20260101000009") << "only the new, well-formed notice is delivered";
    EXPECT_EQ(delivered.size(), before + 1);
}

// The name a received text or image really gets in the downloads folder: the last part of the
// sender's screen name (of the cloud path without one), one safe visible name, ".txt" for a text,
// and a counter beside a file that is there already.
TEST_F(SendReceiveTest, AReceivedFileGetsOneSafeNameBesideWhatIsThere)
{
    const QDir downloads(AppUtils::VLDownloadFilesPath());
    for (const char *mine : { "notes.txt", "notes(1).txt", "photo.png" })
        ASSERT_TRUE(VLTestFiles::writeFile(downloads.filePath(QString::fromLatin1(mine)), "mine"));
    const struct {
        const char *type;
        QString screenName;
        QString expected;
    } rows[] = {
        { "text", "   ", "20260101000100.txt" }, // no screen name: the path's last part
        { "text", "notes.md", "notes(2).txt" },
        { "image", "photo.png", "photo(1).png" },
        { "text", "../../Library/vorlane/user_default/vlbrowser", "vlbrowser.txt" },
        { "image", "a/b.png", "b.png" },
        { "image", "C:\\temp\\x.png", "x.png" },
        { "image", "..", "untitled_image" },
        { "text", ".", "untitled.txt" },
        { "image", ".hidden", "hidden" },
        { "image", "tab\tand\nline.jpg", "tabandline.jpg" },
        { "image", "what?.png", "what_.png" },
        { "text", QStringLiteral("invoice\u202Efdp.sh"), "invoicefdp.txt" },
        // Cut to 239 bytes, room for a counter within the 255 most file systems take.
        { "text", QString(300, 'a') + ".md", QString(235, 'a') + ".txt" },
    };
    int second = 100;
    for (const auto &row : rows) {
        SCOPED_TRACE(row.expected.toStdString());
        const QString path = QStringLiteral("/o/20260101000%1").arg(second++);
        const QString type = QString::fromLatin1(row.type);
        const QByteArray content = "from the other tablet " + path.toUtf8();
        otherSends(path, type, content, row.screenName, false);
        std::optional<int> code;
        QString local;
        auto done = [&](int c, const QString &landed) {
            code = c;
            local = landed;
        };
        if (type == QLatin1String("text"))
            handler->getTextFromNameToDownloadsNamedFromDeviceIDWithReturnBlock(
                path, row.screenName, other, done);
        else
            handler->getImageFromNameToDownloadsNamedFromDeviceIDWithReturnBlock(
                path, row.screenName, other, done);
        ASSERT_TRUE(VLWait::waitFor([&] { return code.has_value(); }, kWaitMs));
        ASSERT_EQ(*code, 0);
        EXPECT_EQ(local.toStdString(), downloads.filePath(row.expected).toStdString());
        EXPECT_EQ(VLTestFiles::readFile(local), content);
    }
    EXPECT_EQ(VLTestFiles::readFile(downloads.filePath("notes.txt")), "mine");
    EXPECT_EQ(VLTestFiles::readFile(downloads.filePath("photo.png")), "mine");
}

// The address a received link opens: web addresses only, the browser's own pages only from the
// user's own devices.
TEST(ReceivedLinksTest, OnlyWebAddressesOpen)
{
    const struct {
        const char *link;
        bool fromOwnDevice;
        const char *expected; // null: not opened
    } rows[] = {
        { "http://a.example/x|y", true, "http://a.example/x%7Cy" },
        // Normalised: it opens as the address it is.
        { "HTTP://A.Example/Path", false, "http://a.example/Path" },
        { "HTTPS://B\u00fccher.example/\u00e4", false, "https://xn--bcher-kva.example/%C3%A4" },
        { "VL://Home", true, "vl://home" },
        { " https://a.example/ ", false, "https://a.example/" },
        { "a.example/path", false, nullptr },
        { "vl://home", false, nullptr },
        { "vl://home", true, "vl://home" },
        { "file:///etc/passwd", true, nullptr },
        { "file:///etc/passwd", false, nullptr },
        { "javascript:alert(1)", true, nullptr },
        { "mailto:someone@example.com", true, nullptr },
        { "tel:123", false, nullptr },
        { "http:///no-host", false, nullptr },
        { "  ", false, nullptr },
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.link);
        const QString address
            = SendFileCloudAppMessageHandler::openableAddress(QString::fromUtf8(row.link), row.fromOwnDevice);
        if (row.expected)
            EXPECT_EQ(address.toStdString(), row.expected);
        else
            EXPECT_TRUE(address.isNull()) << address.toStdString();
    }
}

// Shares from other people are asked one at a time: the next only once the question of the one
// before went; only a few wait, later ones are dropped; what waits is announced.
TEST_F(SendReceiveTest, SharesAreAskedOneAtATimeAndOnlyAFewWait)
{
    QStringList asked;
    handler->setUserSendBlock(
        [&](const SendFileCloudAppMessageHandler::UserSend &share) { asked << share.nickName; });
    QList<int> announced;
    VLNotificationCenter::defaultCenter().addObserver(this,
        SendFileCloudAppMessageHandler::kReceivedItemsWaitingNotification,
        [&](const VLNotification &notification) {
            announced << notification.userInfo.value("shares").toInt();
        });
    addCleanup([this] { VLNotificationCenter::defaultCenter().removeObserver(this); });
    const int waiting = SendFileCloudAppMessageHandler::kMaximumWaitingShares;
    for (int i = 0; i < waiting + 5; ++i)
        handler->receiveUserSend({ {}, QStringLiteral("P%1").arg(i), "link", "look", "https://s.example/" });
    EXPECT_EQ(asked, QStringList { "P0" });
    EXPECT_TRUE(handler->isAskingUserSend());
    EXPECT_EQ(handler->waitingUserSendCount(), waiting);
    EXPECT_EQ(announced.value(announced.size() - 1), waiting);

    QStringList expected { "P0" };
    for (int i = 1; i <= waiting; ++i) {
        handler->userSendAnswered();
        expected << QStringLiteral("P%1").arg(i);
        ASSERT_TRUE(VLWait::waitFor([&] { return asked.size() == i + 1; }, kWaitMs));
        EXPECT_EQ(handler->waitingUserSendCount(), waiting - i);
        EXPECT_EQ(announced.last(), waiting - i);
    }
    EXPECT_EQ(asked, expected);
    handler->userSendAnswered();
    QCoreApplication::processEvents();
    EXPECT_FALSE(handler->isAskingUserSend());
    EXPECT_EQ(asked.size(), waiting + 1) << "the later ones were dropped";

    // Without a block a share waits for one.
    handler->setUserSendBlock({});
    handler->receiveUserSend({ {}, QStringLiteral("Later"), "link", "look", "https://s.example/" });
    QCoreApplication::processEvents();
    EXPECT_EQ(asked.size(), waiting + 1);
    handler->setUserSendBlock(
        [&](const SendFileCloudAppMessageHandler::UserSend &share) { asked << share.nickName; });
    ASSERT_TRUE(VLWait::waitFor([&] { return asked.size() == waiting + 2; }, kWaitMs));
    EXPECT_EQ(asked.last(), "Later");
}

// Links from the user's own devices: a few a minute are delivered (and so open); the others wait
// in order, up to a limit, and all go when the user asks; a notice beyond the limit is not lost,
// the service's list brings it again.
TEST_F(SendReceiveTest, TheUsersOwnLinksGoAFewAMinuteAndTheRestWait)
{
    QList<int> announced;
    VLNotificationCenter::defaultCenter().addObserver(this,
        SendFileCloudAppMessageHandler::kReceivedItemsWaitingNotification,
        [&](const VLNotification &notification) {
            announced << notification.userInfo.value("links").toInt();
        });
    addCleanup([this] { VLNotificationCenter::defaultCenter().removeObserver(this); });
    bindPush();
    constexpr int kLinks = 40;
    QStringList paths;
    for (int i = 0; i < kLinks; ++i) {
        paths << QStringLiteral("/o/link%1").arg(i, 2, 10, QLatin1Char('0'));
        otherSends(paths.last(), QStringLiteral("link"), "https://l.example/", std::nullopt, true);
    }
    // A text behind them goes at once: once it is delivered, every link before it was handled.
    otherSends(QStringLiteral("/o/marker"), QStringLiteral("text"), "marker", QStringLiteral("m.txt"), true);
    ASSERT_TRUE(
        VLWait::waitFor([&] { return !delivered.isEmpty() && delivered.last().type == "text"; }, kWaitMs));
    const auto deliveredLinks = [&] {
        QStringList links;
        for (const Delivery &d : delivered) {
            if (d.type == QLatin1String("link"))
                links << d.path;
        }
        return links;
    };
    const int perWindow = SendFileCloudAppMessageHandler::kLinksPerWindow;
    const int waiting = SendFileCloudAppMessageHandler::kMaximumWaitingLinks;
    EXPECT_EQ(deliveredLinks(), paths.mid(0, perWindow));
    EXPECT_EQ(handler->waitingLinkCount(), waiting);
    EXPECT_EQ(announced.value(announced.size() - 1), waiting);

    // The user asks for them: all that wait go, in order.
    handler->deliverWaitingLinks();
    EXPECT_EQ(deliveredLinks(), paths.mid(0, perWindow + waiting));
    EXPECT_EQ(handler->waitingLinkCount(), 0);
    EXPECT_EQ(announced.last(), 0);

    // The ones beyond the limit come again with the service's list, and wait their turn.
    const int rest = kLinks - perWindow - waiting;
    handler->getFileSources();
    ASSERT_TRUE(VLWait::waitFor([&] { return handler->waitingLinkCount() == rest; }, kWaitMs));
    handler->deliverWaitingLinks();
    QStringList all = deliveredLinks();
    std::sort(all.begin(), all.end());
    EXPECT_EQ(all, paths) << "each link once";
}

// Waiting links go by themselves once the window has room again.
TEST_F(SendReceiveTest, WaitingLinksGoByThemselvesAsTheWindowHasRoom)
{
    VLCloudTiming timing;
    timing.receivedLinkWindowMs = 300;
    VLCloudTiming::setForTesting(timing);
    bindPush();
    QStringList paths;
    for (int i = 0; i < SendFileCloudAppMessageHandler::kLinksPerWindow * 2 + 1; ++i) {
        paths << QStringLiteral("/o/soon%1").arg(i);
        otherSends(paths.last(), QStringLiteral("link"), "https://l.example/", std::nullopt, true);
    }
    ASSERT_TRUE(waitDelivered(int(paths.size())));
    QStringList got;
    for (const Delivery &d : delivered)
        got << d.path;
    EXPECT_EQ(got, paths);
    EXPECT_EQ(handler->waitingLinkCount(), 0);
}

// Three items wait while the push channel is down; one of them was already delivered by its
// notice: the binding's list delivers the other two, once each.
TEST_F(SendReceiveTest, TheWaitingListDeliversWhatPushDidNot)
{
    bindPush();
    otherSends(QStringLiteral("/o/1"), QStringLiteral("link"), "https://one.example/", std::nullopt, true);
    ASSERT_TRUE(waitDelivered(1));
    otherSends(QStringLiteral("/o/2"), QStringLiteral("text"), "two", QStringLiteral("two.txt"), false);
    otherSends(QStringLiteral("/o/3"), QStringLiteral("image"), "three", QStringLiteral("three.png"), false);
    ASSERT_EQ(transfer.waiting(user, me).size(), 3);

    pushEngine->close();
    bindPush();
    ASSERT_TRUE(waitDelivered(3));
    QStringList paths;
    for (const Delivery &d : delivered)
        paths << d.path;
    EXPECT_EQ(paths, (QStringList { "/o/1", "/o/2", "/o/3" }));
    EXPECT_EQ(delivered[2].screenName, "three.png");

    // A list that arrives while nobody takes items waits for the block.
    handler->setSendFileChangeNotifyBlock({});
    otherSends(QStringLiteral("/o/4"), QStringLiteral("link"), "https://four.example/", std::nullopt, false);
    handler->getFileSources();
    // The bindings' own lists may land after this one (or before it, without the fourth item):
    // what waits is known once it holds the fourth.
    ASSERT_TRUE(VLWait::waitFor(
        [&] { return handler->fileSourcePaths().contains(QStringLiteral("/o/4")); }, kWaitMs));
    handler->setSendFileChangeNotifyBlock(
        [this](const QString &path, const QString &type, const QString &from, const QString &screenName) {
            delivered.append({ path, type, from, screenName });
            return 0;
        });
    handler->handleAllCachedMessages();
    ASSERT_EQ(delivered.size(), 4);
    EXPECT_EQ(delivered.last().path, "/o/4");
}

// Two lists wait for the block, and the older one lands last: both are kept, so what only the
// newer one brought is still delivered.
TEST_F(SendReceiveTest, AnOlderListLandingLateTakesNothingAway)
{
    handler->setSendFileChangeNotifyBlock({});
    otherSends(QStringLiteral("/o/old"), QStringLiteral("link"), "https://old.example/", std::nullopt, false);
    Script slow;
    slow.delayMs = 1000;
    slow.times = 1;
    transfer.script(QStringLiteral("get"), slow);
    handler->getFileSources();
    // Its answer is made as it arrives, and leaves a second later.
    ASSERT_TRUE(VLWait::waitFor([&] { return transfer.forms(QStringLiteral("get")).size() == 1; }, kWaitMs));
    // Meanwhile the old item is taken elsewhere and a new one waits.
    transfer.reset();
    otherSends(QStringLiteral("/o/new"), QStringLiteral("link"), "https://new.example/", std::nullopt, false);
    handler->getFileSources();
    ASSERT_TRUE(VLWait::waitFor(
        [&] { return handler->fileSourcePaths().contains(QStringLiteral("/o/new")); }, kWaitMs));
    ASSERT_TRUE(VLWait::waitFor(
        [&] { return handler->fileSourcePaths().contains(QStringLiteral("/o/old")); }, kWaitMs));
    EXPECT_TRUE(handler->fileSourcePaths().contains(QStringLiteral("/o/new")));

    handler->setSendFileChangeNotifyBlock(
        [this](const QString &path, const QString &type, const QString &from, const QString &screenName) {
            delivered.append({ path, type, from, screenName });
            return 0;
        });
    handler->handleAllCachedMessages();
    QStringList paths;
    for (const Delivery &d : delivered)
        paths << d.path;
    paths.sort();
    EXPECT_EQ(paths, (QStringList { "/o/new", "/o/old" }));
}

// The delete notice fails: the item is not delivered again; its next notice, even after a new
// sign-in, repeats the delete notice until the service has it.
TEST_F(SendReceiveTest, AFailedDeleteNoticeIsRepeatedNotRedelivered)
{
    bindPush();
    Script fail;
    fail.status = 500;
    fail.times = 1;
    transfer.script(QStringLiteral("delete"), fail);
    const Item item = otherSends(
        QStringLiteral("/o/kept"), QStringLiteral("link"), "https://kept.example/", std::nullopt, true);
    ASSERT_TRUE(waitDelivered(1));
    std::optional<int> code;
    handler->getURLFromNameFromDeviceIDWithReturnBlock(
        item.path, item.fromDevice, [&](int c, const QString &) { code = c; });
    ASSERT_TRUE(VLWait::waitFor([&] { return code.has_value() && deleteNotices() == 1; }, kWaitMs));
    EXPECT_EQ(*code, 0);
    ASSERT_TRUE(VLWait::waitFor([&] { return SendFileCloudApp::hasReceviedFailedPath(item.path); }, kWaitMs));
    EXPECT_EQ(transfer.waiting(user, me).size(), 1);

    newHandler();
    pushEngine->close();
    bindPush(); // the list names the item again
    ASSERT_TRUE(VLWait::waitFor([&] { return deleteNotices() == 2; }, kWaitMs));
    EXPECT_TRUE(
        VLWait::waitFor([&] { return !SendFileCloudApp::hasReceviedFailedPath(item.path); }, kWaitMs));
    EXPECT_TRUE(transfer.waiting(user, me).isEmpty());
    EXPECT_EQ(delivered.size(), 1) << "the item was not delivered again";
}

// A fetch that fails frees the item: its next notice delivers it again, and then it comes.
TEST_F(SendReceiveTest, AFailedFetchComesAgain)
{
    bindPush();
    const Item item { QStringLiteral("/o/late"), QStringLiteral("text"), other, QStringLiteral("late.txt") };
    transfer.addWaiting(user, me, item, true); // announced before it is stored
    ASSERT_TRUE(waitDelivered(1));
    std::optional<int> code;
    QString local;
    auto fetch = [&] {
        code.reset();
        handler->getTextFromNameToDownloadsNamedFromDeviceIDWithReturnBlock(
            item.path, item.screenName.value(), item.fromDevice, [&](int c, const QString &path) {
                code = c;
                local = path;
            });
        return VLWait::waitFor([&] { return code.has_value(); }, kWaitMs);
    };
    ASSERT_TRUE(fetch());
    EXPECT_NE(*code, 0);
    EXPECT_EQ(deleteNotices(), 0);

    files.putFile(user, SendFileCloudApp::kAppName, stored(item.path), "arrived");
    transfer.addWaiting(user, me, item, true);
    ASSERT_TRUE(waitDelivered(2));
    ASSERT_TRUE(fetch());
    EXPECT_EQ(*code, 0);
    EXPECT_EQ(VLTestFiles::readFile(local), "arrived");
    EXPECT_EQ(QFileInfo(local).fileName(), "late.txt");
}

// Without the push channel the list timer brings the item.
TEST_F(SendReceiveTest, TheTimerDeliversWithoutPush)
{
    VLCloudTiming timing;
    timing.listTimerMs = 200;
    VLCloudTiming::setForTesting(timing);
    handler->startFileSourcesTimer();
    otherSends(
        QStringLiteral("/o/timed"), QStringLiteral("link"), "https://timed.example/", std::nullopt, false);
    ASSERT_TRUE(waitDelivered(1));
    EXPECT_EQ(delivered.last().path, "/o/timed");
    handler->stopFileSourcesTimer();
    EXPECT_FALSE(handler->isFileSourcesTimerActive());
}

// This device sends to the other: the item in its storage under "/<own id>/<second>", the service
// told with the fields in order (a link without a screen name), and the other device announced.
// A second send within the same second answers -39 and sends nothing.
TEST_F(SendReceiveTest, SendsReachTheOtherDevice)
{
    const QDateTime when(QDate(2026, 3, 4), QTime(5, 6, 7));
    app->setClockForTesting([when] { return when; });
    const QString image = QDir(homePath()).filePath(QStringLiteral("cat photo.png"));
    ASSERT_TRUE(VLTestFiles::writeFile(image, QByteArray(5000, 'p')));
    const struct {
        const char *type;
        int second;
        const char *screenName; // null: none
        QByteArray content;
    } rows[] = {
        { "link", 7, nullptr, "https://example.com/x" },
        { "text", 8, "A longer t.txt", "A longer text than ten" },
        { "image", 9, "cat photo.png", QByteArray(5000, 'p') },
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.type);
        const QDateTime at = when.addSecs(row.second - 7);
        app->setClockForTesting([at] { return at; });
        std::optional<int> code;
        auto done = [&](int c) { code = c; };
        const QString type = QString::fromLatin1(row.type);
        if (type == QLatin1String("link"))
            app->sendURLToDeviceIDWithReturnBlock(QString::fromUtf8(row.content), other, done);
        else if (type == QLatin1String("text"))
            app->sendTextToDeviceIDWithReturnBlock(QString::fromUtf8(row.content), other, done);
        else
            app->sendImageAtFilePathToDeviceIDWithReturnBlock(image, other, done);
        ASSERT_TRUE(VLWait::waitFor([&] { return code.has_value(); }, kWaitMs));
        EXPECT_EQ(*code, 0);
        const QString path = QStringLiteral("/%1/2026030405060%2").arg(me).arg(row.second);
        EXPECT_EQ(files.fileContent(user, SendFileCloudApp::kAppName, stored(path)), row.content);
        const Item waiting = transfer.waiting(user, other).last();
        EXPECT_EQ(waiting.path, path);
        EXPECT_EQ(waiting.type, type);
        EXPECT_EQ(waiting.fromDevice, me);
        EXPECT_EQ(waiting.screenName,
            row.screenName ? std::optional<QString>(QString::fromUtf8(row.screenName)) : std::nullopt);

        std::optional<int> again;
        app->sendTextToDeviceIDWithReturnBlock(
            QStringLiteral("same second"), other, [&](int c) { again = c; });
        ASSERT_TRUE(VLWait::waitFor([&] { return again.has_value(); }, kWaitMs));
        EXPECT_EQ(*again, VL_CS_ERROR_CODE_TASK_EXISTS);
    }
    EXPECT_EQ(transfer.waiting(user, other).size(), 3);
    QStringList names;
    for (const auto &pair : transfer.forms(QStringLiteral("send")).value(0))
        names << pair.first;
    EXPECT_EQ(names,
        (QStringList { "action", "user", "authapp", "authkey", "device", "to_device", "path", "type" }));
}

// Shares to people: the verdict is the service's result header, whatever the status.
TEST_F(SendReceiveTest, SharesAnswerByTheResultHeader)
{
    const struct {
        const char *name;
        std::optional<int> status;
        std::optional<QByteArray> header; // empty: no header
        bool noAnswer;
        QStringList targets;
        int expected;
    } rows[] = {
        { "accepted", std::nullopt, std::nullopt, false, { "friend@example.com" }, 0 },
        { "sending limit", 200, QByteArray("420"), false, { "friend@example.com" },
            SendFileCloudApp::SendingLimit },
        { "no header", 200, QByteArray(), false, { "friend@example.com" }, SendFileCloudApp::ServiceRefused },
        { "error status, header 200", 500, QByteArray("200"), false, { "a@example.com", "b@example.com" },
            0 },
        { "no answer", std::nullopt, std::nullopt, true, { "friend@example.com" },
            SendFileCloudApp::NoAnswer },
        { "no targets", std::nullopt, std::nullopt, false, {}, SendFileCloudApp::ServiceRefused },
    };
    int second = 0;
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        transfer.reset();
        Script script;
        script.status = row.status;
        script.resultCode = row.header;
        script.noAnswer = row.noAnswer;
        transfer.script(QStringLiteral("share"), script);
        const QDateTime at = QDateTime(QDate(2026, 1, 1), QTime(0, 0, second++));
        app->setClockForTesting([at] { return at; });
        std::optional<int> code;
        app->sendTextToTargetsWithMessageWithReturnBlock(
            QStringLiteral("shared words"), row.targets, QStringLiteral("for you"), [&](int c) { code = c; });
        ASSERT_TRUE(VLWait::waitFor([&] { return code.has_value(); }, kWaitMs));
        EXPECT_EQ(*code, row.expected);
        if (row.targets.isEmpty()) {
            EXPECT_EQ(transfer.requestCount(), 0);
            continue;
        }
        const QString path = SendFileCloudApp::generatePathToDeviceIDAt(me, at);
        EXPECT_EQ(files.fileContent(user, SendFileCloudApp::kShareAppName, stored(path)), "shared words");
        const auto shares = transfer.shares();
        // A share the service did not answer is not sent again: the people would get it twice.
        ASSERT_EQ(shares.size(), 1);
        const QJsonObject sent = shares.first().request;
        EXPECT_TRUE(sent.value("user_id").isDouble());
        EXPECT_EQ(QString::number(sent.value("user_id").toInteger()), user);
        EXPECT_EQ(sent.value("targets").toArray().toVariantList(), QVariant(row.targets).toList());
        EXPECT_EQ(sent.value("path").toString(), path);
        EXPECT_EQ(sent.value("screen_name").toString(), "shared wor.txt");
        EXPECT_EQ(sent.value("message").toString(), "for you");
    }
}

// Finished downloads: one made for a send-to action goes back to it (finished or failed) and is
// never uploaded; any other is uploaded to the cloud folder only with the setting on and on an
// unmetered link.
TEST_F(SendReceiveTest, FinishedDownloadsGoBackToTheirActionOrUpOnAnUnmeteredLink)
{
    QList<QPair<QString, QString>> uploads;
    SendFileItem::buildSendFileItems([&](const QString &filePath, const QString &name) {
        uploads.append({ filePath, name });
    });
    bool unmetered = true;
    SendFileItem::setUnmeteredLinkTestForTesting([&] { return unmetered; });
    addCleanup([] {
        SendFileItem::stopWatching();
        SendFileItem::setUnmeteredLinkTestForTesting({});
        SendFileItem::removeAllSendFileItems();
    });
    const auto finishedDownload = [](const QString &name) {
        const QString path = QDir(AppUtils::VLDownloadFilesPath()).filePath(name);
        VLDatabaseUtils::databaseQueueWithName(VLCommonDatabase)->inDatabase([&](VLDatabase *db) {
            db->insertIntoTableWithContentValues(VLDownloadTable,
                { { VLDownloadColumnDestFile, path }, { VLDownloadColumnTempFile, path + ".download" },
                    { VLDownloadColumnStatus, int(VLDownloadStatusFinished) },
                    { VLDownloadClolumnCreateTime, 1.0 } });
        });
        return path;
    };
    enum Ending { Finished, Progress, Failed, NotFound };
    const struct {
        const char *name;
        bool forAction;
        Ending ending;
        bool autoUpload;
        bool unmetered;
        bool uploaded;
        const char *actionGets; // null: the action hears nothing
    } rows[] = {
        { "for-action.png", true, Finished, true, true, false, "for-action.png" },
        { "progress.png", true, Progress, true, true, false, nullptr },
        { "failed.png", true, Failed, true, true, false, "" },
        { "not-found.png", true, NotFound, true, true, false, "" },
        { "wifi.bin", false, Finished, true, true, true, nullptr },
        { "cellular.bin", false, Finished, true, false, false, nullptr },
        { "setting-off.bin", false, Finished, false, true, false, nullptr },
        { "unfinished.bin", false, Failed, true, true, false, nullptr },
    };
    int number = 0;
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        uploads.clear();
        VLPreferences::sharedInstance()->setPreferenceForKey(row.autoUpload, VLPrefKeyAutoFileToClould);
        unmetered = row.unmetered;
        const QString path = finishedDownload(QString::fromLatin1(row.name));
        const QString identifier = QStringLiteral("send-to-%1").arg(++number);
        std::optional<QString> actionGot;
        if (row.forAction) {
            auto item = std::make_shared<SendFileItem>();
            item->sendBlock
                = [&](const VLDownloadTransferFacts &, const QString &filePath) { actionGot = filePath; };
            SendFileItem::addSendFileItemAtPath(item, identifier);
        }
        VLDownloadTransferFacts facts;
        facts.complete = row.ending == Finished || row.ending == NotFound;
        facts.destinationPath = row.ending == Failed ? QString() : path;
        facts.responseStatusCode = row.ending == Failed ? 0 : row.ending == NotFound ? 404 : 200;
        facts.requestHeaders.insert(VLURLProtocolHeaderFieldIdentifier.toLatin1(), identifier.toLatin1());
        VLNotificationCenter::defaultCenter().post(VLDownloadedNotification, facts);

        EXPECT_EQ(uploads.size(), row.uploaded ? 1 : 0);
        if (row.uploaded && !uploads.isEmpty()) {
            EXPECT_EQ(uploads.first(), qMakePair(path, QString::fromLatin1(row.name)));
        }
        if (!row.actionGets) {
            EXPECT_FALSE(actionGot.has_value());
        } else {
            ASSERT_TRUE(actionGot.has_value());
            EXPECT_EQ(*actionGot, *row.actionGets ? path : QString());
        }
        EXPECT_EQ(
            SendFileItem::sendFileItemAtPath(identifier) != nullptr, row.forAction && row.ending == Progress);
    }
}

} // namespace
