#include "core/Sync/Bookmarks/SynDelegate.h"
#include "core/Databases/VLDatabaseUtils.h"
#include "core/Library/Database/VLDatabase.h"
#include "core/Library/Database/VLDatabaseQueue.h"
#include "core/Sync/Utils/SynUtils.h"
#include "platform/VLNotificationCenter.h"
#include "platform/VLUserDefaults.h"
#include "tests/support/VLCoreTestHome.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QStringList>

namespace {

using SynDelegateTest = VLCoreTestHome;

// The guest cannot sync: the run is refused at its start, later, on the main thread, once however
// often it is asked for meanwhile.
TEST_F(SynDelegateTest, GuestRunIsRefusedOnceAndLater)
{
    QStringList posted;
    int owner = 0;
    for (const QString &name : { VLSynStartNotification, VLSynSuccessNotification, VLSynFailNotification,
             VLSynUserErrorNotification, VLSynNetworkErrorNotification }) {
        VLNotificationCenter::defaultCenter().addObserver(
            &owner, name, [&posted](const VLNotification &n) { posted << n.name; });
    }
    SynDelegate client;
    client.startToSyn();
    client.startToSyn();
    EXPECT_TRUE(posted.isEmpty());
    QCoreApplication::processEvents();
    EXPECT_EQ(posted, QStringList { QStringLiteral("vlcmd:syn_user_error") });
    client.startToSyn();
    QCoreApplication::processEvents();
    EXPECT_EQ(posted.size(), 2);
    EXPECT_EQ(client.synRequests(), 3);
    VLNotificationCenter::defaultCenter().removeObserver(&owner);
}

// Each user's file that opens while the client lives marks that user's bookmarks as changed; the
// guest's file marks nobody.
TEST_F(SynDelegateTest, UserDatabasesGetTheModifiedHook)
{
    SynDelegate client;
    const auto insert = [](VLDatabase *db) {
        EXPECT_TRUE(db->executeUpdate(QStringLiteral("insert into bookmarks (title, type) values ('a', 1)")));
    };
    ASSERT_TRUE(VLDatabaseUtils::userDatabaseQueueWithUserID(42)->inDatabase(insert));
    ASSERT_TRUE(VLDatabaseUtils::guestUserDatabaseQueue()->inDatabase(insert));
    EXPECT_TRUE(SynUtils::isBMModifiedForUser(QStringLiteral("42")));
    EXPECT_FALSE(SynUtils::isBMModifiedForUser(QStringLiteral("default")));
    for (const char *key : { "bookmark_modified_default", "bookmark_modified_" })
        EXPECT_FALSE(VLUserDefaults::standardUserDefaults().objectForKey(QString::fromLatin1(key)).isValid())
            << key;
}

} // namespace
