#include "core/CloudApp/VLCloudProgressRows.h"
#include "core/Databases/CloudTaskDBItem.h"
#include "core/Databases/FileDBManager.h"
#include "core/Databases/VLDatabaseTables.h"
#include "core/Utils/AppUtils.h"
#include "platform/VLDispatch.h"
#include "tests/support/VLCoreTestHome.h"
#include "tests/support/VLWaitFor.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace {

class CloudProgressRowsTest : public VLCoreTestHome {
protected:
    void SetUp() override
    {
        VLCoreTestHome::SetUp();
        path = AppUtils::documentPath() + QStringLiteral("/t.bin");
        FileDBManager::addCloudTaskAtPathWithDestinationPathWithOperationForUser(
            path, "/cloud/t.bin", VLCloudTaskOperationUpload, "u1");
        // Announcements may run after the test on the main loop: they hold their own list.
        rows = VLCloudProgressRows::make([list = writtenPaths](const QString &written) {
            EXPECT_TRUE(VLDispatch::isMainThread());
            list->append(written);
        });
        addCleanup([] { EXPECT_TRUE(VLWait::drainWorkers()); });
    }
    std::optional<CloudTaskDBItem> row() const
    {
        return FileDBManager::getCloudTaskDBItemAtPathForUser(path, "u1");
    }

    QString path;
    std::shared_ptr<VLCloudProgressRows> rows;
    std::shared_ptr<QStringList> writtenPaths = std::make_shared<QStringList>();
};

// Reports reach the row off the caller's thread, the latest one winning, and the main thread hears
// of each change.
TEST_F(CloudProgressRowsTest, TheLatestReportReachesTheRowAndIsAnnounced)
{
    for (qint64 sent = 1; sent <= 50; ++sent)
        rows->report(path, "u1", sent * 10, 500);
    ASSERT_TRUE(VLWait::waitFor([&] { return row() && row()->currentProgress == 500; }));
    EXPECT_EQ(row()->expectedLength, 500);
    EXPECT_EQ(row()->cloudTaskStatus, VLCloudTaskStatusRunning);
    ASSERT_TRUE(VLWait::waitFor([&] { return !writtenPaths->isEmpty(); }));
    EXPECT_EQ(writtenPaths->first(), path);
    EXPECT_LE(writtenPaths->size(), 50) << "reports that arrive while one is written replace it";
    ASSERT_TRUE(rows->latest(path, "u1"));
    EXPECT_EQ(rows->latest(path, "u1")->sent, 500);
}

// The end takes the last report with it, and a report that arrives after the end (or was still
// waiting for the queue) leaves the finished row as it is; so does one after a pause.
TEST_F(CloudProgressRowsTest, AReportAfterTheEndOrAPauseLeavesTheRowAsItIs)
{
    rows->report(path, "u1", 300, 400);
    const std::optional<VLCloudProgressRows::Report> last = rows->finish(path, "u1");
    ASSERT_TRUE(last);
    EXPECT_EQ(last->sent, 300);
    FileDBManager::updateCloudTaskAtPathWithCurrentProgessExpectedLengthWithStatusForUser(
        path, last->sent, last->total, VLCloudTaskStatusFinished, "u1");
    EXPECT_FALSE(rows->finish(path, "u1")) << "nothing is left to write";

    rows->report(path, "u1", 100, 400); // late
    EXPECT_TRUE(VLWait::drainWorkers());
    EXPECT_EQ(row()->cloudTaskStatus, VLCloudTaskStatusFinished);
    EXPECT_EQ(row()->currentProgress, 300);

    const QString paused = AppUtils::documentPath() + QStringLiteral("/p.bin");
    FileDBManager::addCloudTaskAtPathWithDestinationPathWithOperationForUser(
        paused, "/cloud/p.bin", VLCloudTaskOperationDownload, "u1");
    FileDBManager::updateCloudTaskAtPathWithCurrentProgessExpectedLengthWithStatusForUser(
        paused, 20, 400, VLCloudTaskStatusPaused, "u1");
    rows->report(paused, "u1", 30, 400);
    EXPECT_TRUE(VLWait::drainWorkers());
    const auto pausedRow = FileDBManager::getCloudTaskDBItemAtPathForUser(paused, "u1");
    ASSERT_TRUE(pausedRow);
    EXPECT_EQ(pausedRow->cloudTaskStatus, VLCloudTaskStatusPaused);
    EXPECT_EQ(pausedRow->currentProgress, 20);
}

// Before the rows are paused at sign-out or quit, the reports still waiting are written at once.
TEST_F(CloudProgressRowsTest, FlushWritesWhatIsWaitingOnTheCallersThread)
{
    rows->report(path, "u1", 250, 400);
    rows->flush();
    EXPECT_EQ(row()->currentProgress, 250);
    EXPECT_FALSE(rows->latest(path, "u1"));
}

} // namespace
