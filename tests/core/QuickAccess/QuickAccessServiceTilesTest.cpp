// The default tiles the configuration service sends: shown with the service's icons (never with a
// page thumbnail in their place), and fetched once per start and once per real change of user.
#include "core/Account/VLAccountManager.h"
#include "core/QuickAccess/QDConfigManager.h"
#include "core/QuickAccess/QDDataBaseUtils.h"
#include "core/Settings/VLNetworkManager.h"
#include "core/Utils/AppUtils.h"
#include "platform/VLFileWriter.h"
#include "platform/VLNotificationCenter.h"
#include "platform/VLServiceSettings.h"
#include "tests/fakes/VLFakeAccountService.h"
#include "tests/fakes/VLFakeQuickDialService.h"
#include "tests/support/VLCoreTestHome.h"
#include "tests/support/VLWaitFor.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTest>

namespace {

// What the service's answers set off reaches the disk (tiles, icons, files), and a disk that other
// programs keep busy takes seconds a sync: a passing case does not wait for this bound.
constexpr int kServiceTilesDeadlineMs = 60000;

// A tile on the grid takes a thumbnail of its page when it has an address but no picture, on disk
// or on its way there (QDItemView::refreshIcon with its fetch flag): what a tile announced with
// this record would do.
bool serviceTileWouldTakeThumbnail(const QDItemInfo &record)
{
    const QString path = record.getPrivateIconPath();
    return !record.url().trimmed().isEmpty() && (path.isEmpty() || !VLFileWriter::exists(path));
}

class QuickAccessServiceTilesTest : public VLCoreTestHome {
protected:
    void SetUp() override
    {
        VLCoreTestHome::SetUp();
        ASSERT_TRUE(quickDial.start());
        VLServiceSettings::setOverride(QStringLiteral("updateConfigHost"), quickDial.baseUrl());
        VLNetworkManager::sharedInstance()->setTimeOutMilliseconds(3000);
        VLNotificationCenter::defaultCenter().addObserver(
            this, VLQDIconsUpdateNotification, [this](const VLNotification &note) {
                const QDItemInfo record = note.userInfo.value(VLItemInfoKey).value<QDItemInfo>();
                announced.append(record);
                // Judged when the grid would see it, not later when the icon may have come.
                if (serviceTileWouldTakeThumbnail(record))
                    thumbnailed.append(record.url());
            });
        QDConfigManager::sharedInstance()->setBuildNumberForTesting(10);
        QDConfigManager::sharedInstance()->setTodayForTesting(QDate(2026, 12, 14));
    }
    void TearDown() override
    {
        VLNotificationCenter::defaultCenter().removeObserver(this);
        quickDial.stop();
        accounts.stop();
        VLCoreTestHome::TearDown();
    }
    static QDConfigManager *manager() { return QDConfigManager::sharedInstance(); }
    // Waits until the fake has seen no new request for a while (the answers have been handled).
    void settleQuickDial()
    {
        int last = -1;
        int stable = 0;
        VLWait::waitFor(
            [&] {
                QTest::qWait(100);
                const int now = quickDial.requestCount();
                stable = now == last ? stable + 1 : 0;
                last = now;
                return stable >= 3;
            },
            15000);
    }
    void expectRowsShowTheServiceIcons()
    {
        const QList<QDItemInfo> rows = QDDataBaseUtils::queryFromQDTable();
        ASSERT_EQ(rows.size(), 8);
        for (const QDItemInfo &row : rows) {
            SCOPED_TRACE(row.url().toStdString());
            const QString expected = AppUtils::configurationIconFilePath() + QLatin1Char('/')
                + QDDataBaseUtils::iconFileName(row.iconUrl());
            EXPECT_EQ(row.getPrivateIconPath(), expected);
            EXPECT_FALSE(serviceTileWouldTakeThumbnail(row));
        }
    }
    void signInAnotherUser()
    {
        ASSERT_TRUE(accounts.startTls());
        const QString ca = homePath() + QStringLiteral("/service-ca.pem");
        ASSERT_TRUE(accounts.writeCertificate(ca));
        const QVariantMap settings = accounts.clientSettings(ca);
        for (auto it = settings.cbegin(); it != settings.cend(); ++it)
            VLServiceSettings::setOverride(it.key(), it.value());
        VLServiceSettings::setOverride("accountCacheKey", "0123456789abcdef");
        VLAccountManager *account = VLAccountManager::sharedInstance();
        account->initlizedWithVersionAppIdDeviceDeviceTokenPkgType(
            "4.0", "dozodi", QString(40, QLatin1Char('a')), QString(), VLPkgType);
        accounts.addAccount(QStringLiteral("tilda"), QStringLiteral("secret1"));
        std::optional<QVariantMap> result;
        account->loginAsAccountPasswordRegionDomainOptionResult(
            "tilda", "secret1", "com", 0, [&](const QVariantMap &r) { result = r; });
        ASSERT_TRUE(VLWait::waitFor([&] { return result.has_value(); }, kServiceTilesDeadlineMs));
        ASSERT_EQ(result->value("result"), true);
        ASSERT_FALSE(account->isDefaultUser());
    }

    VLFakeQuickDialService quickDial;
    VLFakeAccountService accounts;
    QList<QDItemInfo> announced;
    QStringList thumbnailed;
};

TEST_F(QuickAccessServiceTilesTest, ServiceTilesAreAnnouncedWithTheirIconAndKeepItAcrossRestarts)
{
    manager()->checkConfiguration();
    ASSERT_TRUE(VLWait::waitFor([&] { return announced.size() >= 8; }, kServiceTilesDeadlineMs));
    settleQuickDial();
    EXPECT_TRUE(thumbnailed.isEmpty()) << qPrintable(thumbnailed.join(' '));
    for (const QDItemInfo &record : std::as_const(announced))
        EXPECT_FALSE(record.getPrivateIconPath().isEmpty()) << qPrintable(record.url());
    expectRowsShowTheServiceIcons();

    // A restart: new managers over the same home.
    announced.clear();
    QDConfigManager::cleanup();
    manager()->setBuildNumberForTesting(10);
    manager()->checkConfiguration();
    settleQuickDial();
    EXPECT_TRUE(thumbnailed.isEmpty()) << qPrintable(thumbnailed.join(' '));
    expectRowsShowTheServiceIcons();
}

TEST_F(QuickAccessServiceTilesTest, OneStartFetchesOnceAndARealChangeOfUserFetchesAgain)
{
    const struct {
        const char *name;
        bool announcementFirst;
    } orders[] = { { "guest announced before the start-up check", true },
        { "guest announced after the start-up check", false } };
    for (const auto &order : orders) {
        SCOPED_TRACE(order.name);
        // The files of the last start are on disk before they go.
        ASSERT_TRUE(VLFileWriter::flush(QDeadlineTimer(20000)));
        QFile::remove(AppUtils::configurationFilePath() + QStringLiteral("/config.xml"));
        QFile::remove(AppUtils::configurationFilePath() + QStringLiteral("/quickdial.xml"));
        QFile::remove(AppUtils::configurationFilePath() + QStringLiteral("/topsites.json"));
        QFile::remove(AppUtils::configurationIconFilePath() + QStringLiteral("/news.png"));
        quickDial.clearRequests();
        QDConfigManager::cleanup();
        manager()->setBuildNumberForTesting(10);
        // The sign-in at start-up ends with the guest, announced like any change of user.
        if (order.announcementFirst)
            manager()->accountDidChange();
        manager()->checkConfiguration();
        if (!order.announcementFirst)
            manager()->accountDidChange();
        settleQuickDial();
        EXPECT_EQ(quickDial.requestCount(VLFakeQuickDialService::updatePath().toUtf8()), 1);
        EXPECT_EQ(quickDial.requestCount("/res/quickdial.xml"), 1);
        EXPECT_EQ(quickDial.requestCount("/res/topsites.json"), 1);
        EXPECT_EQ(quickDial.requestCount("/icons/news.png"), 1);
    }

    // Another user signs in: the configuration runs for that user, with what is missing fetched.
    signInAnotherUser();
    ASSERT_TRUE(VLFileWriter::flush(QDeadlineTimer(20000)));
    QFile::remove(AppUtils::configurationFilePath() + QStringLiteral("/quickdial.xml"));
    quickDial.clearRequests();
    manager()->accountDidChange();
    settleQuickDial();
    EXPECT_EQ(quickDial.requestCount("/res/quickdial.xml"), 1);
    EXPECT_EQ(QDDataBaseUtils::queryFromQDTable().size(), 8);
}

} // namespace
