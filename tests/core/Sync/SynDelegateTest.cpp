#include "core/Sync/Bookmarks/SynDelegate.h"
#include "platform/VLNotificationCenter.h"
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

} // namespace
