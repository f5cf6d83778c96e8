// The snapshot's reading of answers and its persistence, without the service: answers are handed
// to the parsers as the service would send them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "App/CAppNode.h"
#include "DB/CKeyedDB.h"
#include "TempDir.h"
#include "Utils/CTimeThread.h"
#include "Utils/base64.h"

namespace {

std::string entry(uint32_t rn, const std::string &path, const char *op = "0", const char *size = "1")
{
    const std::string fh
        = base64_encode_b2s(reinterpret_cast<const unsigned char *>(std::string(32, 'h').data()), 32);
    const std::string path64
        = base64_encode_b2s(reinterpret_cast<const unsigned char *>(path.data()), path.size());
    return "{\"rn\":\"" + std::to_string(rn) + "\",\"path\":\"" + path64 + "\",\"op\":\"" + op
        + "\",\"fh\":\"" + fh + "\",\"ft\":\"0\",\"mt\":\"100\",\"rev_time\":\"200\",\"size\":\"" + size
        + "\"}";
}

class SnapshotFixture : public ::testing::Test {
protected:
    void SetUp() override { open(); }
    void open()
    {
        const std::string root = dir / "root";
        SAppAtrribute attribute = { root.c_str(), false, false, VL_CS_NOTIFY_NONE, nullptr, nullptr, nullptr,
            nullptr, nullptr, nullptr };
        app.reset(new CAppNode("u1", "disk", dir / "data", attribute));
    }
    CSnapshot &snapshot() { return *app->Snapshot(); }
    // The saved server map and its revision, read from the file alone (the app's own save on
    // close is kept out of the way); false when it cannot be read.
    bool savedServerMap(uint32_t &rn, SnapshotMap &map) { return savedMap(0, rn, map); }
    // Saved: "a" and "b" on the service (the cursor at 3), "a" here.
    void saveFirstPicture()
    {
        ASSERT_EQ(snapshot().ParseRevLog("{\"revs\":[" + entry(1, "a") + "," + entry(2, "b") + "]}"), 2);
        SnapshotNode local;
        local.state = SnapshotNode::Present;
        snapshot().AddLocal("a", local);
        snapshot().SaveDB(true);
    }
    bool savedMap(int localFlag, uint32_t &header, SnapshotMap &map)
    {
        DBOperation fresh(dir / "data", "u1", "disk");
        SnapshotData stored;
        return fresh.getSnapshot(stored, "disk", localFlag) == 0 && stored.unpack(header, map);
    }

    TempDir dir;
    std::unique_ptr<CAppNode> app;
};

} // namespace

TEST_F(SnapshotFixture, CursorIsTheHighestRevisionPlusOneAndNeverMovesBack)
{
    EXPECT_EQ(snapshot().ParseRevLog(
                  "{\"revs\":[" + entry(5, "a") + "," + entry(7, "b") + "," + entry(6, "c") + "]}"),
        3);
    EXPECT_EQ(snapshot().Revision(), 8u);
    // Entries left out still move the cursor past them.
    EXPECT_EQ(snapshot().ParseRevLog("{\"revs\":[" + entry(9, "../x") + "," + entry(10, "y", "5") + "]}"), 2);
    EXPECT_EQ(snapshot().Revision(), 11u);
    EXPECT_EQ(snapshot().FindSerSnapshot("../x"), nullptr);
    EXPECT_EQ(snapshot().FindSerSnapshot("y"), nullptr);
    EXPECT_EQ(snapshot().ParseRevLog("{\"revs\":[" + entry(3, "old") + "]}"), 1);
    EXPECT_EQ(snapshot().Revision(), 11u);
    EXPECT_EQ(snapshot().ParseRevLog("{\"revs\":[]}"), 0);
    EXPECT_EQ(snapshot().ParseRevLog("not json"), -1);
    EXPECT_EQ(snapshot().Revision(), 11u);
}

TEST_F(SnapshotFixture, NewerRevisionWinsAndDeletionsClearPresence)
{
    snapshot().ParseRevLog("{\"revs\":[" + entry(4, "a", "0", "4") + "," + entry(2, "a", "2", "2") + "]}");
    ASSERT_NE(snapshot().FindSerSnapshot("a"), nullptr);
    EXPECT_EQ(snapshot().FindSerSnapshot("a")->meta.size, 4u);
    snapshot().ParseRevLog("{\"revs\":[" + entry(5, "a", "1") + "]}");
    EXPECT_FALSE(snapshot().FindSerSnapshot("a")->state & SnapshotNode::Present);

    CSnapshot::TaskMap map;
    std::unique_ptr<TaskNode> low(snapshot().CreateTaskByLog(entry(3, "p"), false));
    std::unique_ptr<TaskNode> high(snapshot().CreateTaskByLog(entry(6, "p"), false));
    CSnapshot::AddDoTask(high.release(), map);
    CSnapshot::AddDoTask(low.release(), map);
    ASSERT_EQ(map.size(), 1u);
    EXPECT_EQ(map["p"]->_info.revision, 6u);
}

TEST_F(SnapshotFixture, SnapshotListsTheWholeTreeAndSurvivesAReopen)
{
    snapshot().ParseRevLog("{\"revs\":[" + entry(1, "gone") + "," + entry(2, "kept") + "]}");
    // A full snapshot at revision 3 no longer lists "gone": it was deleted while the log was lost.
    EXPECT_EQ(snapshot().ParseSnapshot(
                  "{\"rn\":\"3\",\"items\":[" + entry(2, "kept") + "," + entry(3, "new") + "]}"),
        2);
    EXPECT_FALSE(snapshot().FindSerSnapshot("gone")->state & SnapshotNode::Present);
    EXPECT_EQ(snapshot().Revision(), 4u);
    EXPECT_EQ(snapshot().ParseSnapshot("{\"rn\":\"\",\"items\":[]}"), -1);
    EXPECT_EQ(snapshot().ParseSnapshot("{\"rn\":\"5\"}"), -1);

    app.reset(); // saves
    open();
    EXPECT_EQ(snapshot().Revision(), 4u);
    EXPECT_FALSE(snapshot().SnapshotNeeded());
    ASSERT_EQ(snapshot().ServerMap().size(), 2u); // the deleted entry is not loaded back
    EXPECT_NE(snapshot().FindSerSnapshot("kept"), nullptr);
    EXPECT_NE(snapshot().FindSerSnapshot("new"), nullptr);
}

// A save that fails (the file is locked by another connection) leaves the snapshot dirty: the next
// pass writes it, and nothing read from the service meanwhile is lost.
TEST_F(SnapshotFixture, FailedSaveIsRetried)
{
    ASSERT_EQ(snapshot().ParseSnapshot("{\"rn\":\"3\",\"items\":[" + entry(3, "new") + "]}"), 1);
    sqlite3 *lock = nullptr;
    ASSERT_EQ(CKeyedDB::open(app->DB()->snapshotPath(), "u1disk", &lock), SQLITE_OK);
    ASSERT_EQ(CKeyedDB::exec(lock, "BEGIN EXCLUSIVE"), SQLITE_OK);
    snapshot().SaveDB(true);
    CKeyedDB::rollback(lock);
    CKeyedDB::close(lock);
    snapshot().SaveDB(true);

    uint32_t rn = 0;
    SnapshotMap map;
    ASSERT_TRUE(savedServerMap(rn, map));
    EXPECT_EQ(rn, 4u);
    EXPECT_EQ(map.count("new"), 1u);
}

// A saved snapshot whose read fails is neither taken for none nor saved over: the maps stay empty
// and the app holds until a later read brings it back whole.
TEST_F(SnapshotFixture, AFailedReadIsNotAnEmptySnapshot)
{
    ASSERT_EQ(snapshot().ParseSnapshot("{\"rn\":\"3\",\"items\":[" + entry(3, "kept") + "]}"), 1);
    snapshot().SaveDB(true);

    CKeyedDB::failStatement(1);
    EXPECT_FALSE(snapshot().LoadDB());
    CKeyedDB::failStatement(0);
    EXPECT_TRUE(snapshot().Unread());
    EXPECT_TRUE(snapshot().ServerMap().empty());
    SnapshotNode other;
    other.state = SnapshotNode::Present;
    snapshot().AddServ("other", other);
    snapshot().SaveDB(true);

    EXPECT_TRUE(snapshot().LoadDB());
    EXPECT_FALSE(snapshot().Unread());
    EXPECT_EQ(snapshot().Revision(), 4u);
    EXPECT_EQ(snapshot().ServerMap().count("kept"), 1u);
    EXPECT_EQ(snapshot().ServerMap().count("other"), 0u);
}

// Unforced saves wait for the save interval (which a costly save makes longer, within its bounds);
// what a crash before the next save finds is the older picture, whole, and the log read again from
// its revision brings back every entry that came after it.
TEST_F(SnapshotFixture, ACrashBetweenSavesFindsAnOlderWholePictureThatTheLogCompletes)
{
    ASSERT_NO_FATAL_FAILURE(saveFirstPicture());
    SnapshotNode local;
    local.state = SnapshotNode::Present;
    EXPECT_FALSE(snapshot().Dirty());
    EXPECT_GE(snapshot().SaveIntervalMs(), CSnapshot::kSaveIntervalMs);
    EXPECT_LE(snapshot().SaveIntervalMs(), CSnapshot::kMaxSaveIntervalMs);

    // A batch goes on: the changes wait for the interval.
    ASSERT_EQ(
        snapshot().ParseRevLog("{\"revs\":[" + entry(3, "c") + "," + entry(4, "a", "0", "9") + "]}"), 2);
    snapshot().AddLocal("c", local);
    snapshot().SaveDB(false);
    EXPECT_TRUE(snapshot().Dirty());

    // The engine dies here: the next run starts from a copy of the files as they are now.
    const std::string crashed = dir / "crashed";
    ASSERT_EQ(
        system(("mkdir -p '" + crashed + "' && cp -a '" + (dir / "data") + "/.' '" + crashed + "/'").c_str()),
        0);
    {
        // The attribute keeps a pointer: the path lives as long as the app.
        const std::string root = dir / "root";
        SAppAtrribute attribute = { root.c_str(), false, false, VL_CS_NOTIFY_NONE, nullptr, nullptr, nullptr,
            nullptr, nullptr, nullptr };
        CAppNode next("u1", "disk", crashed, attribute);
        CSnapshot &restarted = *next.Snapshot();
        // Both maps of the one save, nothing of the batch after it.
        EXPECT_EQ(restarted.Revision(), 3u);
        EXPECT_EQ(restarted.ServerMap().size(), 2u);
        EXPECT_EQ(restarted.LocalMap().size(), 1u);
        ASSERT_NE(restarted.FindSerSnapshot("a"), nullptr);
        EXPECT_EQ(restarted.FindSerSnapshot("a")->meta.size, 1u);
        // The log from the saved revision on gives the batch back.
        ASSERT_EQ(
            restarted.ParseRevLog("{\"revs\":[" + entry(3, "c") + "," + entry(4, "a", "0", "9") + "]}"), 2);
        EXPECT_EQ(restarted.Revision(), 5u);
        EXPECT_EQ(restarted.ServerMap().size(), 3u);
        EXPECT_EQ(restarted.FindSerSnapshot("a")->meta.size, 9u);
    }

    // Once the interval has passed, the batch is saved without being forced.
    CTimeThread::advanceForTest(snapshot().SaveIntervalMs());
    CTimeThread::updateTime();
    snapshot().SaveDB(false);
    EXPECT_FALSE(snapshot().Dirty());
    uint32_t rn = 0;
    SnapshotMap map;
    ASSERT_TRUE(savedServerMap(rn, map));
    EXPECT_EQ(rn, 5u);
    EXPECT_EQ(map.size(), 3u);
}

// A save writes only the map that changed (the other row already holds it), and a cursor that
// moved over entries left out is saved too: the rows read back are the picture in memory.
TEST_F(SnapshotFixture, ASaveWritesTheChangedMapsAndTheRowsHoldTheWholePicture)
{
    ASSERT_NO_FATAL_FAILURE(saveFirstPicture());
    SnapshotNode local;
    local.state = SnapshotNode::Present;

    const auto expectSaved = [&](uint32_t rn, size_t servers, size_t locals) {
        uint32_t header = 0;
        SnapshotMap map;
        ASSERT_TRUE(savedMap(0, header, map));
        EXPECT_EQ(header, rn);
        EXPECT_EQ(map.size(), servers);
        ASSERT_TRUE(savedMap(1, header, map));
        EXPECT_EQ(map.size(), locals);
    };
    struct Step {
        const char *what;
        std::function<void()> change;
        uint32_t rn;
        size_t servers, locals;
    };
    const Step steps[] = {
        { "a local change alone", [&] { snapshot().AddLocal("c", local); }, 3, 2, 2 },
        { "a server change alone",
            [&] { ASSERT_EQ(snapshot().ParseRevLog("{\"revs\":[" + entry(3, "d") + "]}"), 1); }, 4, 3, 2 },
        { "a cursor moved over an entry left out",
            [&] { ASSERT_EQ(snapshot().ParseRevLog("{\"revs\":[" + entry(6, "../x") + "]}"), 1); }, 7, 3, 2 },
        { "both maps",
            [&] {
                snapshot().AddLocal("d", local);
                ASSERT_EQ(snapshot().ParseRevLog("{\"revs\":[" + entry(7, "e") + "]}"), 1);
            },
            8, 4, 3 },
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        EXPECT_TRUE(snapshot().Dirty());
        snapshot().SaveDB(true);
        EXPECT_FALSE(snapshot().Dirty());
        expectSaved(step.rn, step.servers, step.locals);
    }
    app.reset();
    open();
    EXPECT_EQ(snapshot().Revision(), 8u);
    EXPECT_EQ(snapshot().ServerMap().size(), 4u);
    EXPECT_EQ(snapshot().LocalMap().size(), 3u);
}
