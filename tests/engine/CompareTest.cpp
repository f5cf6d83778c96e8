// The comparison of an app's local and server maps into sync tasks: which task each pairing of
// local node, server node and local file gives, what is never compared, and when tasks are made.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <initializer_list>
#include <list>
#include <map>
#include <memory>
#include <string>

#include "App/CAppNode.h"
#include "FileSystem/file.h"
#include "LocalAppTest.h"
#include "Snapshot/CSnapshot.h"
#include "Task/TaskNode.h"
#include "Utils/base64.h"
#include "Utils/utils.h"

namespace {

const uint32_t kNone = 0;
const int kAbsent = -1;

SnapshotNode node(uint32_t state, uint32_t revision, uint64_t size = 3)
{
    SnapshotNode made;
    made.state = state;
    made.revision = revision;
    made.meta.size = size;
    made.meta.flags = FileBasicMeta::RegularFile;
    memset(made.hash, int(revision), kHashSize);
    return made;
}

std::string logEntry(uint32_t rn, const std::string &path, const char *op)
{
    const std::string fh
        = base64_encode_b2s(reinterpret_cast<const unsigned char *>(std::string(32, 'h').data()), 32);
    const std::string path64
        = base64_encode_b2s(reinterpret_cast<const unsigned char *>(path.data()), path.size());
    return "{\"rn\":\"" + std::to_string(rn) + "\",\"path\":\"" + path64 + "\",\"op\":\"" + op
        + "\",\"fh\":\"" + fh + "\",\"ft\":\"0\",\"mt\":\"100\",\"rev_time\":\"200\",\"size\":\"1\"}";
}

class Compare : public LocalAppTest {
protected:
    CSnapshot &snapshot() { return *app->Snapshot(); }
};

} // namespace

TEST_F(Compare, DecisionTableOfLocalNodeServerNodeAndLocalFile)
{
    struct Case {
        const char *path;
        int localState; // kAbsent: no local node
        uint32_t localRevision;
        int serverState; // kAbsent: no server node
        uint32_t serverRevision;
        const char *file; // nullptr: nothing at the path; "<dir>", "<link>": a folder, a link
        uint32_t op; // kNone: no task
        uint32_t revision;
        bool fromServer; // the task carries the server node's facts (else the local node's or the file's)
    };
    const Case cases[] = {
        { "no-local-server-present", kAbsent, 0, 2, 5, nullptr, TaskNode::PullAdd, 5, true },
        { "no-local-server-gone", kAbsent, 0, 0, 5, nullptr, TaskNode::PullDelete, 5, true },
        // A file this device never synced is not the one the service deleted: the scan sends it.
        { "no-local-server-gone-file-here", kAbsent, 0, 0, 5, "mine", kNone, 0, false },
        { "local-not-present-server-gone-older", 0, 5, 0, 5, nullptr, kNone, 0, false },
        { "local-not-present-server-gone-newer", 0, 4, 0, 5, nullptr, TaskNode::PullDelete, 5, true },
        { "local-not-present-server-present", 0, 4, 2, 5, nullptr, TaskNode::PullAdd, 5, true },
        { "in-step-server-none", 3, 5, kAbsent, 0, "x", TaskNode::PullDelete, 5, false },
        { "in-step-server-newer", 3, 5, 2, 6, "x", TaskNode::PullAdd, 6, true },
        { "in-step-server-same", 3, 5, 2, 5, "x", kNone, 0, false },
        { "in-step-server-older", 3, 6, 2, 5, "x", kNone, 0, false },
        { "in-step-server-gone", 3, 5, 0, 6, "x", TaskNode::PullDelete, 6, true },
        { "not-in-step-missing-server-present", 2, 5, 2, 6, nullptr, TaskNode::PullAdd, 6, true },
        { "not-in-step-missing-server-none", 2, 5, kAbsent, 0, nullptr, TaskNode::PullDelete, 5, false },
        { "not-in-step-missing-server-gone", 2, 5, 0, 6, nullptr, TaskNode::PullDelete, 5, false },
        { "not-in-step-file-server-present", 2, 5, 2, 6, "edited", TaskNode::PushAdd, 5, false },
        { "not-in-step-file-server-none", 2, 5, kAbsent, 0, "edited", TaskNode::PushAdd, 5, false },
        { "not-in-step-file-server-gone", 2, 5, 0, 6, "edited", TaskNode::PushAdd, 5, false },
        { "not-in-step-folder", 2, 5, 2, 6, "<dir>", TaskNode::PushAdd, 5, false },
        // Never followed, never sent.
        { "not-in-step-link", 2, 5, 2, 6, "<link>", kNone, 0, false },
        // The engine's own folder and names the service cannot carry are never compared.
        { ".cs/0123456789abcdef", kAbsent, 0, 2, 5, nullptr, kNone, 0, false },
        { ".csv", kAbsent, 0, 2, 5, nullptr, kNone, 0, false },
        { "a\\b", kAbsent, 0, 2, 5, nullptr, kNone, 0, false },
    };
    const std::string outside = dir / "outside-target";
    writeFile(outside, "t");
    for (const Case &c : cases) {
        const std::string full = root + "/" + c.path;
        if (c.file && std::string(c.file) == "<dir>") {
            ASSERT_EQ(mkdir(full.c_str(), 0700), 0);
        } else if (c.file && std::string(c.file) == "<link>") {
            ASSERT_EQ(symlink(outside.c_str(), full.c_str()), 0);
        } else if (c.file) {
            ASSERT_TRUE(writeFile(full, c.file));
        }
        if (c.localState != kAbsent)
            snapshot().AddLocal(c.path, node(uint32_t(c.localState), c.localRevision));
        if (c.serverState != kAbsent)
            snapshot().AddServ(c.path, node(uint32_t(c.serverState), c.serverRevision, 9));
    }

    // Both forms agree: one path at a time, and the walk of both maps.
    std::map<std::string, std::unique_ptr<TaskNode>> single;
    for (const Case &c : cases)
        single[c.path].reset(snapshot().CompareNode(c.path));
    snapshot().CompareMap();
    const CSnapshot::TaskMap &walked = snapshot().SyncTasks();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        const auto it = walked.find(c.path);
        const TaskNode *one = single[c.path].get();
        if (c.op == kNone) {
            EXPECT_EQ(one, nullptr);
            EXPECT_EQ(it, walked.end());
            continue;
        }
        ASSERT_NE(one, nullptr);
        ASSERT_NE(it, walked.end());
        for (const TaskNode *task : std::initializer_list<const TaskNode *> { one, it->second.get() }) {
            EXPECT_EQ(task->_op, c.op);
            EXPECT_EQ(task->_info.revision, c.revision);
            if (c.op == TaskNode::PushAdd && std::string(c.file) != "<dir>") {
                // Built from the file as it is now.
                EXPECT_EQ(task->_info.meta.size, strlen(c.file));
                EXPECT_EQ(
                    std::string(reinterpret_cast<const char *>(task->_info.hash), kHashSize), fhOf(c.file));
            } else if (c.op == TaskNode::PushAdd) {
                EXPECT_EQ(task->_info.meta.flags, uint32_t(FileBasicMeta::Directory));
            } else {
                EXPECT_EQ(task->_info.meta.size, c.fromServer ? 9u : 3u);
                EXPECT_EQ(task->_info.hash[0], (unsigned char)c.revision);
            }
        }
    }
    size_t expected = 0;
    for (const Case &c : cases)
        expected += c.op != kNone;
    EXPECT_EQ(walked.size(), expected);
}

TEST_F(Compare, AMissingOrReplacedRootGivesNoTask)
{
    snapshot().AddLocal("a", node(3, 5));
    snapshot().AddLocal("b", node(2, 5));
    snapshot().AddServ("c", node(2, 5));
    ASSERT_EQ(rmdir(root.c_str()), 0);
    snapshot().CompareMap();
    EXPECT_TRUE(snapshot().SyncTasks().empty());
    // A file where the root was is not a root either.
    ASSERT_TRUE(writeFile(root, "not a folder"));
    snapshot().CompareMap();
    EXPECT_TRUE(snapshot().SyncTasks().empty());
    EXPECT_NE(access(root.c_str(), F_OK), -1);
}

TEST_F(Compare, LogEntriesGiveTasksOnlyWhileSyncRunsAndNoFullComparisonIsPending)
{
    // Sync off: log entries make no task.
    snapshot().ParseRevLog("{\"revs\":[" + logEntry(5, "off", "0") + "]}");
    EXPECT_TRUE(snapshot().SyncTasks().empty());

    app->SetLocalSync(true);
    snapshot().ParseRevLog("{\"revs\":[" + logEntry(6, "on", "0") + "," + logEntry(7, "on", "2") + "]}");
    ASSERT_EQ(snapshot().SyncTasks().size(), 1u);
    EXPECT_EQ(snapshot().SyncTasks().at("on")->_op, uint32_t(TaskNode::PullAdd));
    EXPECT_EQ(snapshot().SyncTasks().at("on")->_info.revision, 7u);

    // A pending full comparison covers every path: entries wait for it.
    app->SetComparePending(true);
    snapshot().ParseRevLog("{\"revs\":[" + logEntry(8, "pending", "0") + "]}");
    EXPECT_EQ(snapshot().SyncTasks().count("pending"), 0u);
    ASSERT_NE(snapshot().FindSerSnapshot("pending"), nullptr);

    // Nothing is handed over while the log cycle is still open.
    std::list<std::unique_ptr<TaskNode>> handed;
    ASSERT_TRUE(snapshot().CycleOpen());
    snapshot().AddTask(handed);
    EXPECT_TRUE(handed.empty());
    EXPECT_TRUE(app->ComparePending());
}
