// The visits of many pages loaded at once (a start that opens a dozen tabs) reach the disk together,
// and the person hears when the disk refuses them.
#include "core/Databases/VLDatabaseUtils.h"
#include "core/History/VLBrowsingHistory.h"
#include "core/Library/Database/VLDatabaseQueue.h"
#include "platform/VLFileSaveNotice.h"
#include "platform/VLNotificationCenter.h"
#include "platform/VLWorker.h"
#include "tests/support/VLCoreTestHome.h"
#include "tests/support/VLWaitFor.h"
#include "tests/support/core/VLFullDatabaseDisk.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

// Made the process's file system for the databases before any of them opens.
const bool kFullDatabaseDiskInstalled = VLFullDatabaseDisk::install();

constexpr int kBurst = 13;

class HistoryBurstTest : public VLCoreTestHome {
protected:
    void SetUp() override
    {
        VLCoreTestHome::SetUp();
        ASSERT_TRUE(kFullDatabaseDiskInstalled);
        history = VLDatabaseUtils::guestUserDatabaseQueue();
        ASSERT_TRUE(history && history->isOpen());
        addCleanup([] {
            VLFullDatabaseDisk::setFull(QString());
            VLBrowsingHistory::backgroundWrites().setHeldForTesting(false);
        });
    }
    // The visits recorded in the background while the worker was held, once it is released.
    void visitWhileHeld(int count)
    {
        VLBrowsingHistory::backgroundWrites().setHeldForTesting(true);
        for (int i = 0; i < count; ++i)
            VLBrowsingHistory::recordVisitInBackground(
                QStringLiteral("http://tab%1.test/").arg(i), QStringLiteral("Tab %1").arg(i));
        VLBrowsingHistory::backgroundWrites().setHeldForTesting(false);
        ASSERT_TRUE(VLBrowsingHistory::backgroundWrites().drainUnlessStalled(std::chrono::seconds(60)));
    }
    int rows() { return history->intForQuery(QStringLiteral("SELECT COUNT(*) FROM history")); }

    std::shared_ptr<VLDatabaseQueue> history;
};

// Each commit writes the pages it changed to the disk again (and where the file has no log, waits
// for its syncs): a burst of visits given while the worker was busy costs about what one visit
// costs, where a commit each cost thirteen times as much.
TEST_F(HistoryBurstTest, ABurstOfVisitsIsWrittenInOneCommit)
{
    const int before = VLFullDatabaseDisk::writesOf(history->path());
    visitWhileHeld(1);
    const int oneVisit = VLFullDatabaseDisk::writesOf(history->path()) - before;
    ASSERT_GT(oneVisit, 0);
    visitWhileHeld(kBurst);
    EXPECT_LE(VLFullDatabaseDisk::writesOf(history->path()) - before - oneVisit, 2 * oneVisit);
    EXPECT_EQ(rows(), kBurst);
}

// On a full disk the visits are kept nowhere: the person hears it once for the burst, as for the
// settings, and the strip shows the history's own sentence.
TEST_F(HistoryBurstTest, VisitsAFullDiskRefusesAreAnnouncedOnce)
{
    QList<QVariantMap> notices;
    VLNotificationCenter::defaultCenter().addObserver(
        this, VLFileNotSavedNotification, [&](const VLNotification &note) { notices.append(note.userInfo); });
    addCleanup([this] { VLNotificationCenter::defaultCenter().removeObserver(this); });
    VLFullDatabaseDisk::setFull(history->path());
    visitWhileHeld(kBurst);
    ASSERT_TRUE(VLWait::waitFor([&] { return !notices.isEmpty(); }));
    // Nothing else is on its way.
    QCoreApplication::sendPostedEvents();
    ASSERT_EQ(notices.size(), 1);
    EXPECT_EQ(notices[0].value(VLFileSaveNoticeWhatKey).toInt(), int(VLFileSaveNotice::What::History));
    EXPECT_TRUE(notices[0].value(VLFileSaveNoticeDiskFullKey).toBool());
    EXPECT_EQ(VLFileSaveNotice::message(notices[0]),
        QStringLiteral("The pages you visited could not be added to the history: the disk is full"));
    VLFullDatabaseDisk::setFull(QString());
    EXPECT_EQ(rows(), 0);
}

} // namespace
