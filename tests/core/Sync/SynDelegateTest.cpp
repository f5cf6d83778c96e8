#include "core/Sync/Bookmarks/SynDelegate.h"
#include "core/Databases/VLDatabaseUtils.h"
#include "core/Library/Database/VLDatabase.h"
#include "core/Library/Database/VLDatabaseQueue.h"
#include "core/Library/Database/VLResultSet.h"
#include "core/Settings/VLPreferences.h"
#include "core/Sync/Utils/SynUtils.h"
#include "core/Utils/AppUtils.h"
#include "platform/VLNotificationCenter.h"
#include "platform/VLServiceSettings.h"
#include "platform/VLUserDefaults.h"
#include "tests/core/Account/AccountFakeFixture.h"
#include "tests/fakes/VLFakeBookmarkSyncService.h"
#include "tests/support/VLCoreTestHome.h"
#include "tests/support/VLWaitFor.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QStringList>
#include <QTest>

namespace {

QByteArray document(const QByteArray &links)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<v2fav v=\"123\" b=\"1\" fr=\"\">\n<favorites>\n"
        + links + "</favorites></v2fav>";
}

const QByteArray kServiceDocument = document("<e t=\"Service one\" u=\"http://one.test/\" />"
                                             "<e t=\"Service two\" u=\"http://two.test/\" />");

// The names a run ends with (a function: the names live in another translation unit).
QStringList outcomes()
{
    return { VLSynSuccessNotification, VLSynFailNotification, VLSynUserErrorNotification,
        VLSynNetworkErrorNotification };
}

// A signed-in user of the fake account service, a client pointed at the fake bookmark sync
// service (both over loopback TLS), and the sync notifications in the order they were posted.
class SynDelegateTest : public AccountFakeFixture {
protected:
    void SetUp() override
    {
        AccountFakeFixture::SetUp();
        ASSERT_TRUE(sync.startTlsAs(service, service.certificatePem()));
        VLServiceSettings::setOverride(QStringLiteral("bookmarkSyncHost"), sync.baseUrl());
        for (const QString &name : outcomes() + QStringList { VLSynStartNotification }) {
            VLNotificationCenter::defaultCenter().addObserver(
                &posted, name, [this](const VLNotification &n) { posted << n.name; });
        }
        addCleanup([this] { VLNotificationCenter::defaultCenter().removeObserver(&posted); });
        client = std::make_unique<SynDelegate>(SynDelegate::Timing { 300, 3000 });
        addCleanup([this] { client.reset(); });
    }
    void TearDown() override
    {
        sync.stop();
        AccountFakeFixture::TearDown();
    }

    // Signs a new account in; the sync service knows it with version and document.
    void signInUser(int version, const QByteArray &doc = kServiceDocument)
    {
        uid = service.addAccount(QStringLiteral("reader@example.com"), QStringLiteral("secret-1"));
        ASSERT_TRUE(signIn(QStringLiteral("reader@example.com"), QStringLiteral("secret-1"))
                        .value(QStringLiteral("result"))
                        .toBool());
        sync.setUser(uid, service.account(QStringLiteral("reader@example.com"))->key, version, doc);
    }
    QString user() const { return QString::number(uid); }
    std::shared_ptr<VLDatabaseQueue> queue() const { return VLDatabaseUtils::currentUserDatabaseQueue(); }

    void addBookmark(const QString &title)
    {
        ASSERT_TRUE(queue()->inDatabase([&](VLDatabase *db) {
            EXPECT_TRUE(db->executeUpdate(
                QStringLiteral("insert into bookmarks (title, url, type, parent) values (?, ?, 1, 0)"),
                { title, QStringLiteral("http://local.test/") + title }));
        }));
    }
    QStringList titles() const
    {
        QStringList out;
        queue()->inDatabase([&](VLDatabase *db) {
            auto set = db->executeQuery(QStringLiteral("select title from bookmarks order by _id"));
            while (set && set->next())
                out << set->stringForColumnIndex(0);
        });
        return out;
    }
    // As a run leaves it: only for a user whose file is there (a new file forgets the version).
    void storeSyncedVersion(int version)
    {
        ASSERT_TRUE(queue()->isOpen());
        VLUserDefaults::standardUserDefaults().setObjectForKey(
            version, QStringLiteral("bookmark_sync_version_") + user());
    }

    // Runs one sync and answers the outcome it posted.
    QString runSync()
    {
        posted.clear();
        client->startToSyn();
        EXPECT_TRUE(VLWait::waitFor([&] {
            const QStringList ends = outcomes();
            return std::any_of(
                posted.cbegin(), posted.cend(), [&](const QString &n) { return ends.contains(n); });
        }));
        EXPECT_TRUE(VLWait::waitFor([&] { return !client->isRunning(); }));
        return posted.isEmpty() ? QString() : posted.last();
    }
    QStringList stepsSeen() const
    {
        QStringList out;
        for (const VLFakeHttpRequest &request : sync.requests())
            out << QString::fromUtf8(request.path.split('/').value(2));
        return out;
    }

    VLFakeBookmarkSyncService sync;
    std::unique_ptr<SynDelegate> client;
    QStringList posted;
    qint64 uid = 0;
};

// The three ways a run can go, by the stored version, the service's and the modified flag.
TEST_F(SynDelegateTest, VersionsAndTheFlagDecideWhatMoves)
{
    signInUser(5);
    ASSERT_EQ(titles(), QStringList());

    // Same version, nothing changed here: one request, nothing stored.
    storeSyncedVersion(5);
    EXPECT_EQ(runSync(), VLSynSuccessNotification);
    EXPECT_EQ(posted.first(), VLSynStartNotification);
    EXPECT_EQ(stepsSeen(), QStringList { "ver" });
    EXPECT_EQ(SynDelegate::lastSyncTimestamp(user()), 0.0);

    // The service moved on: its document replaces local changes, whose flag is cleared.
    addBookmark(QStringLiteral("local"));
    ASSERT_TRUE(SynUtils::isBMModifiedForUser(user()));
    sync.setUser(uid, service.account(QStringLiteral("reader@example.com"))->key, 7, kServiceDocument);
    sync.clearRequests();
    EXPECT_EQ(runSync(), VLSynSuccessNotification);
    EXPECT_EQ(stepsSeen(), (QStringList { "ver", "pre_dl", "dl_blk" }));
    EXPECT_EQ(titles(), (QStringList { "Service one", "Service two" }));
    EXPECT_EQ(SynDelegate::syncedVersion(user()), 7);
    EXPECT_GT(SynDelegate::lastSyncTimestamp(user()), 0.0);
    EXPECT_FALSE(SynUtils::isBMModifiedForUser(user()));

    // Same version, changed here: the local document goes up and the version grows by one.
    addBookmark(QStringLiteral("mine"));
    sync.clearRequests();
    EXPECT_EQ(runSync(), VLSynSuccessNotification);
    EXPECT_EQ(stepsSeen(), (QStringList { "ver", "pre_up", "up_blk" }));
    EXPECT_EQ(sync.version(uid), 8);
    EXPECT_EQ(SynDelegate::syncedVersion(user()), 8);
    EXPECT_TRUE(sync.document(uid).contains("t=\"mine\""));
    EXPECT_FALSE(SynUtils::isBMModifiedForUser(user()));

    // What each request carried: the application, the plain device id and, where asked, the key.
    for (const VLFakeHttpRequest &request : sync.requests()) {
        SCOPED_TRACE(request.path.constData());
        if (request.path.startsWith("/v1/up_blk/")) {
            EXPECT_EQ(request.header("content-type"), "text/xml");
            continue;
        }
        EXPECT_EQ(request.header("content-type"), "application/json");
        const QVariantMap body = VLFakeBookmarkSyncService::jsonBody(request);
        EXPECT_EQ(body.value("device").toString(), AppUtils::deviceId());
        EXPECT_FALSE(body.value("app").toString().isEmpty());
    }
}

// Every failure ends in "vlcmd:syn_fail" and leaves the table, the stored version, the time and
// the flag as they were.
TEST_F(SynDelegateTest, AnyFailedStepFailsTheRunAndChangesNothing)
{
    signInUser(5);
    const auto json
        = [](const QByteArray &body) { return VLFakeHttpResponse::text(200, body, "application/json"); };
    using Fault = VLFakeBookmarkSyncService::DownloadFault;
    const struct {
        const char *name;
        int serviceVersion; // 5: upload path, 9: download path
        QByteArray prefix;
        std::optional<VLFakeHttpResponse> answer;
        Fault fault;
    } cases[] = {
        { "version refused", 5, "/v1/ver/", VLFakeHttpResponse::text(500, ""), Fault::None },
        { "version without member", 5, "/v1/ver/", json("{\"v\":5}"), Fault::None },
        { "version not a number", 5, "/v1/ver/", json("{\"version\":\"five\"}"), Fault::None },
        { "version not JSON", 5, "/v1/ver/", json("<html>"), Fault::None },
        { "pre-download refused", 9, "/v1/pre_dl/", VLFakeHttpResponse::text(403, ""), Fault::None },
        { "pre-download without session", 9, "/v1/pre_dl/", json("{\"file_key\":\"ab\"}"), Fault::None },
        { "download refused", 9, "/v1/dl_blk/", VLFakeHttpResponse::text(404, ""), Fault::None },
        { "download not packed", 9, "/v1/dl_blk/", VLFakeHttpResponse::text(200, "<v2fav/>"), Fault::None },
        { "wrong digest", 9, "/none", std::nullopt, Fault::WrongDigest },
        { "damaged stream", 9, "/none", std::nullopt, Fault::DamagedStream },
        { "not a document", 9, "/none", std::nullopt, Fault::None },
        { "pre-upload refused", 5, "/v1/pre_up/", VLFakeHttpResponse::text(500, ""), Fault::None },
        { "pre-upload without session", 5, "/v1/pre_up/", json("{}"), Fault::None },
        { "upload refused", 5, "/v1/up_blk/", VLFakeHttpResponse::text(400, ""), Fault::None },
    };
    storeSyncedVersion(5);
    addBookmark(QStringLiteral("kept"));
    const QString key = service.account(QStringLiteral("reader@example.com"))->key;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray doc
            = QByteArray(c.name) == "not a document" ? QByteArray("<v2fav><e t=") : kServiceDocument;
        sync.setUser(uid, key, c.serviceVersion, doc);
        sync.setAnswer(c.prefix, c.answer);
        sync.setDownloadFault(c.fault);
        EXPECT_EQ(runSync(), VLSynFailNotification);
        sync.setAnswer(c.prefix, std::nullopt);
        EXPECT_EQ(titles(), QStringList { "kept" });
        EXPECT_EQ(SynDelegate::syncedVersion(user()), 5);
        EXPECT_EQ(SynDelegate::lastSyncTimestamp(user()), 0.0);
        EXPECT_TRUE(SynUtils::isBMModifiedForUser(user()));
        EXPECT_EQ(sync.uploads(uid), 0);
    }
    sync.setDownloadFault(Fault::None);

    // A digest in capitals is the same digest.
    sync.setUser(uid, key, 9, kServiceDocument);
    sync.setDownloadFault(Fault::UpperCaseDigest);
    EXPECT_EQ(runSync(), VLSynSuccessNotification);
    EXPECT_EQ(titles(), (QStringList { "Service one", "Service two" }));
}

// A change made while the document travels is neither lost nor taken as sent: the flag stays and
// the next run sends it.
TEST_F(SynDelegateTest, AChangeDuringAnUploadGoesWithTheNextRun)
{
    signInUser(5);
    storeSyncedVersion(5);
    addBookmark(QStringLiteral("first"));
    sync.injectDelay("/v1/up_blk/", 600);
    client->startToSyn();
    ASSERT_TRUE(VLWait::waitFor([&] { return sync.requestCount("/v1/pre_up/") == 1; }));
    addBookmark(QStringLiteral("during"));
    ASSERT_TRUE(VLWait::waitFor([&] { return posted.contains(VLSynSuccessNotification); }));
    ASSERT_TRUE(VLWait::waitFor([&] { return !client->isRunning(); }));
    EXPECT_FALSE(sync.document(uid).contains("t=\"during\""));
    EXPECT_TRUE(SynUtils::isBMModifiedForUser(user()));

    sync.clearFaults();
    EXPECT_EQ(runSync(), VLSynSuccessNotification);
    EXPECT_TRUE(sync.document(uid).contains("t=\"during\""));
    EXPECT_EQ(sync.version(uid), 7);
    EXPECT_FALSE(SynUtils::isBMModifiedForUser(user()));
}

// Runs do not overlap, a hung request does not block sync for good, and the user key never
// travels over plain http.
TEST_F(SynDelegateTest, OneRunAtATimeTimeOutAndNoPlainHttp)
{
    signInUser(5);
    storeSyncedVersion(5);
    client->startToSyn();
    client->startToSyn();
    ASSERT_TRUE(VLWait::waitFor([&] { return posted.contains(VLSynSuccessNotification); }));
    ASSERT_TRUE(VLWait::waitFor([&] { return !client->isRunning(); }));
    EXPECT_EQ(sync.requestCount("/v1/ver/"), 1);
    EXPECT_EQ(client->synRequests(), 2);

    sync.injectDelay("/v1/ver/", 5000);
    EXPECT_EQ(runSync(), VLSynFailNotification);
    sync.clearFaults();
    EXPECT_EQ(runSync(), VLSynSuccessNotification);

    VLFakeHttpServer plain;
    ASSERT_TRUE(plain.start());
    VLServiceSettings::setOverride(QStringLiteral("bookmarkSyncHost"), plain.baseUrl());
    addBookmark(QStringLiteral("secret"));
    EXPECT_EQ(runSync(), VLSynFailNotification);
    EXPECT_EQ(plain.requestCount(), 0);
}

// The guest is refused at the start, without a request, and the client is free again.
TEST_F(SynDelegateTest, GuestIsRefusedWithoutARequest)
{
    EXPECT_EQ(runSync(), VLSynUserErrorNotification);
    EXPECT_EQ(posted, QStringList { VLSynUserErrorNotification });
    EXPECT_EQ(sync.requestCount(), 0);
}

// The automatic sync is armed by the sync settings (or a reload of every setting) when the mode is
// not 0 and a user is signed in; its ticks sync that user and pass over the guest in silence.
TEST_F(SynDelegateTest, AutomaticSyncArmsOnTheSyncSettingsOnly)
{
    VLPreferences *preferences = VLPreferences::sharedInstance();
    preferences->setPreferenceForKey(1, VLPrefKeyAutoFavSyn);
    client->preferencesValueDidChangeForKey(preferences, VLPrefKeySyncSettings);
    EXPECT_FALSE(client->isAutoSyncArmed()); // the guest

    signInUser(5);
    storeSyncedVersion(5);
    preferences->setPreferenceForKey(0, VLPrefKeyAutoFavSyn);
    client->preferencesValueDidChangeForKey(preferences, VLPrefKeySyncSettings);
    EXPECT_FALSE(client->isAutoSyncArmed());
    preferences->setPreferenceForKey(1, VLPrefKeyAutoFavSyn);
    client->preferencesValueDidChangeForKey(preferences, VLPrefKeyAutoFavSyn);
    EXPECT_FALSE(client->isAutoSyncArmed()); // the mode's own key arms nothing
    client->preferencesValueDidChangeForKey(preferences, VLPrefKeySyncSettings);
    EXPECT_TRUE(client->isAutoSyncArmed());
    client->preferencesValueDidChangeForKey(preferences, QString());
    EXPECT_TRUE(client->isAutoSyncArmed());

    EXPECT_TRUE(VLWait::waitFor([&] { return sync.requestCount("/v1/ver/") >= 2; }));

    manager()->logoutAndClearUserData(false);
    ASSERT_TRUE(VLWait::waitFor([&] { return !client->isRunning(); }));
    posted.clear();
    QTest::qWait(900); // three ticks
    EXPECT_TRUE(client->isAutoSyncArmed());
    EXPECT_FALSE(posted.contains(VLSynUserErrorNotification));
}

// Each user's file that opens while the client lives marks that user's bookmarks as changed; the
// guest's file marks nobody.
using SynModifiedHookTest = VLCoreTestHome;

TEST_F(SynModifiedHookTest, UserDatabasesGetTheModifiedHook)
{
    SynDelegate client;
    const auto insert = [](VLDatabase *db) {
        EXPECT_TRUE(db->executeUpdate(QStringLiteral("insert into bookmarks (title, type) values ('a', 1)")));
    };
    const quint64 before = SynUtils::modificationGeneration();
    ASSERT_TRUE(VLDatabaseUtils::userDatabaseQueueWithUserID(42)->inDatabase(insert));
    ASSERT_TRUE(VLDatabaseUtils::guestUserDatabaseQueue()->inDatabase(insert));
    EXPECT_TRUE(SynUtils::isBMModifiedForUser(QStringLiteral("42")));
    EXPECT_FALSE(SynUtils::isBMModifiedForUser(QStringLiteral("default")));
    for (const char *key : { "bookmark_modified_default", "bookmark_modified_" })
        EXPECT_FALSE(VLUserDefaults::standardUserDefaults().objectForKey(QString::fromLatin1(key)).isValid())
            << key;
    EXPECT_EQ(SynUtils::modificationGeneration(), before + 1);
    EXPECT_FALSE(SynUtils::clearBMModifiedForUserUnlessChangedSince(QStringLiteral("42"), before));
    EXPECT_TRUE(SynUtils::isBMModifiedForUser(QStringLiteral("42")));
    EXPECT_TRUE(SynUtils::clearBMModifiedForUserUnlessChangedSince(QStringLiteral("42"), before + 1));
    EXPECT_FALSE(SynUtils::isBMModifiedForUser(QStringLiteral("42")));
}

} // namespace
