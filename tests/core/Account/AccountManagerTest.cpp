/*
 * Checks the account manager while nobody is signed in, the form of the cloud device id, and how
 * two user records compare. In a fresh home the automatic sign-in has no user to work with, so its
 * outcome is the guest. That outcome is posted as a notification on a later turn of the event
 * loop.
 */
#include "core/Account/VLAccountManager.h"
#include "core/CloudApp/CloudServicesUtils.h"
#include "core/Utils/AppUtils.h"
#include "platform/VLNotificationCenter.h"
#include "tests/support/VLCoreTestHome.h"

#include <QCoreApplication>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

class AccountManagerTest : public VLCoreTestHome { };

TEST_F(AccountManagerTest, AnswersForTheGuest)
{
    VLAccountManager *manager = VLAccountManager::sharedInstance();
    manager->initlizedWithVersionAppIdDeviceDeviceTokenPkgType("1.0", "dozodi", "ABC", QString(), VLPkgType);
    EXPECT_TRUE(manager->isDefaultUser());
    EXPECT_FALSE(manager->currentUser());
    // The guest has no uid at all: the optional is empty, not 0.
    EXPECT_FALSE(manager->currentUserID());
    EXPECT_TRUE(manager->currentUserKey().isNull());
    EXPECT_FALSE(manager->isLogining());
    EXPECT_EQ(manager->appVer(), "1.0");
    EXPECT_EQ(manager->pkgType(), "intl");
    manager->setApplePushDeviceToken("00ff");
    EXPECT_EQ(manager->applePushDeviceToken(), "00ff");
    EXPECT_TRUE(AppUtils::currentUserPath().endsWith("/user_default"));
}

TEST_F(AccountManagerTest, AutoLoginAnnouncesTheGuestOnALaterTurn)
{
    // As at start-up: the observer comes after autoLogin() and still hears its outcome.
    int changes = 0;
    VLAccountManager::sharedInstance()->autoLogin();
    VLNotificationCenter::defaultCenter().addObserver(
        this, VLAccountChangedNotification, [&](const VLNotification &) { ++changes; });
    addCleanup([this] { VLNotificationCenter::defaultCenter().removeObserver(this); });
    // Still zero, because autoLogin() only queues its announcement; processEvents() below delivers
    // it, and exactly once.
    EXPECT_EQ(changes, 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(VLAccountManager::sharedInstance()->isDefaultUser());
    EXPECT_FALSE(VLAccountManager::sharedInstance()->isLogining());
}

TEST_F(AccountManagerTest, TheCloudDeviceIdIsFortyHexDigits)
{
    // What start-up hands the manager: the same text at every start.
    const QString id = CloudServicesUtils::formateDeviceID(AppUtils::deviceId());
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{40}$")).match(id).hasMatch())
        << id.toStdString();
    EXPECT_EQ(CloudServicesUtils::formateDeviceID(AppUtils::deviceId()), id);
    // The id is derived from the device's own text and must not pass it on unchanged.
    EXPECT_NE(id, AppUtils::deviceId());
}

TEST(UserRecord, EqualityByUid)
{
    VLUser a, b, none;
    a.uid = 7;
    b.uid = 7;
    b.nickName = QStringLiteral("other");
    EXPECT_TRUE(a.isEqual(&b));
    // A record without a uid equals nothing, not even itself; otherwise two unset users would
    // count as the same person.
    EXPECT_FALSE(none.isEqual(&none));
    EXPECT_FALSE(a.isEqual(nullptr));
    b.uid = 8;
    EXPECT_FALSE(a.isEqual(&b));
}

} // namespace
