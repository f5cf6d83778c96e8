// The scheduler's queue rules, driven with scripted tasks: each run does what the test's script
// says (stay running, pause, finish, fail), and every ending is recorded with its code.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "Task/CTaskManager.h"
#include "Task/ITask.h"
#include "Utils/CTimeThread.h"

namespace {

// One journal serves all tasks of a test. Tasks keep a reference to it and write to it even from
// their destructor, so it has to outlive them.
struct Journal {
    std::vector<std::string> runs; // path of each run, in order
    // One entry per path: when two tasks share a path, the later ending overwrites the earlier
    // code.
    std::map<std::string, int> ends; // path -> code the task ended with
    std::vector<std::string> destroyed;
};

// A task whose behaviour the test picks in advance. The manager calls RunTask; the script then
// stays, pauses, finishes or fails through the ITask calls, and the journal shows what happened
// and in which order.
class ScriptedTask : public ITask {
public:
    enum Action { StayRunning, Pause, Finish, FailWith };

    // Here code is the kind of task, not an error; failCode is the code a FailWith run passes on.
    // A digest of 0 gives an all-zero hash.
    ScriptedTask(Journal &journal, uint32_t code, const std::string &path, Action action, int failCode = 0,
        unsigned char digest = 0)
        : ITask(MakeNode(code, path, digest))
        , m_journal(journal)
        , m_action(action)
        , m_failCode(failCode)
    { }
    // Node() can still be used here, because the ITask part is destroyed after this body.
    ~ScriptedTask() override { m_journal.destroyed.push_back(Node()->_path); }

    Action m_doneAfterRuns = StayRunning;
    // With 2, two more runs keep m_action and the third switches; with 0 the very next run
    // switches.
    int m_runsLeft = -1; // runs before the action switches to m_doneAfterRuns (-1 never)

protected:
    void RunTask() override
    {
        m_journal.runs.push_back(Node()->_path);
        Action action = m_action;
        // The decrement happens after the comparison, so the switch leaves -1 behind and cannot
        // fire again, while m_action keeps the new action for later runs.
        if (m_runsLeft >= 0 && m_runsLeft-- == 0)
            action = m_action = m_doneAfterRuns;
        switch (action) {
        case StayRunning:
            break;
        case Pause:
            OnPause("scripted", __LINE__);
            break;
        case Finish:
            // A finished task writes its own 0; the other codes reach the journal through
            // OnCancelled.
            m_journal.ends[Node()->_path] = 0;
            OnDone();
            break;
        case FailWith:
            Fail(m_failCode, "scripted", __LINE__);
            break;
        }
    }
    // Reads the code from the node, so the result must be in place before this hook is called.
    void OnCancelled() override { m_journal.ends[Node()->_path] = Node()->_result; }

private:
    // Static because it runs while the ITask base is being initialised, before any member of
    // ScriptedTask exists.
    static TaskNode *MakeNode(uint32_t code, const std::string &path, unsigned char digest)
    {
        TaskNode *node = new TaskNode(nullptr);
        node->_kind = code;
        // The two download kinds become PullAdd and the two deletions PushDelete; whatever remains
        // is an upload, PushAdd.
        node->_op = code == TaskNode::GetDataCode || code == TaskNode::GetFileCode ? TaskNode::PullAdd
                                                                                   : TaskNode::PushAdd;
        if (code == TaskNode::DelDirCode || code == TaskNode::DelFileCode)
            node->_op = TaskNode::PushDelete;
        node->_path = path;
        node->_manual = true;
        // Fills the whole hash with one byte value, so two tasks have equal digests exactly when
        // their digest arguments are equal.
        memset(node->_info.hash, digest, kHashSize);
        return node;
    }

    Journal &m_journal;
    Action m_action;
    int m_failCode;
};

// The manager is a single shared instance, so each test has to begin with Init and hand it back
// emptied.
class TaskManagerTest : public ::testing::Test {
protected:
    void SetUp() override { manager->Init(); }
    // Runs before the fixture's journal is destroyed, so tasks still queued can record their end
    // in it.
    void TearDown() override { manager->Clean(VL_CS_ERROR_CODE_STOPPED, true); }

    // The test never deletes the task. Use the returned pointer only while the task is known to be
    // queued: a call may end its own task before returning, as with docs/d.txt in the folder test.
    ScriptedTask *Queue(uint32_t code, const std::string &path, ScriptedTask::Action action,
        unsigned char digest, int failCode = 0)
    {
        ScriptedTask *task = new ScriptedTask(journal, code, path, action, failCode, digest);
        manager->QueueManual(task);
        return task;
    }

    CTaskManager *manager = CTaskManager::GetInstance();
    Journal journal;
};

TEST_F(TaskManagerTest, ReplacingAQueuedTaskEndsTheOldOneWithReplaced)
{
    Queue(TaskNode::PutFileCode, "a.txt", ScriptedTask::StayRunning, 1);
    Queue(TaskNode::PutFileCode, "a.txt", ScriptedTask::Finish, 2);
    EXPECT_EQ(journal.ends.at("a.txt"), VL_CS_ERROR_CODE_REPLACED);
    EXPECT_EQ(manager->PushCount(), 1u);
    // Both tasks share the key a.txt. Without this, a second task that never ended would show up
    // as the old code rather than as a missing entry.
    journal.ends.clear();
    manager->RunTask();
    EXPECT_EQ(journal.ends.at("a.txt"), 0);
    EXPECT_TRUE(manager->Empty());
}

// The digests 1 to 4 differ within each queue, so the limit of three is what holds the fourth task
// back, not the equal-digest rule.
TEST_F(TaskManagerTest, AtMostThreeRunsPerQueueAndPass)
{
    for (int i = 0; i < 4; ++i)
        Queue(TaskNode::PutFileCode, "up" + std::to_string(i), ScriptedTask::StayRunning,
            (unsigned char)(i + 1));
    for (int i = 0; i < 4; ++i)
        Queue(TaskNode::GetFileCode, "down" + std::to_string(i), ScriptedTask::StayRunning,
            (unsigned char)(i + 1));
    manager->RunTask();
    // Downloads come first although the uploads were queued before them.
    EXPECT_EQ(journal.runs, (std::vector<std::string> { "down0", "down1", "down2", "up0", "up1", "up2" }));
    journal.runs.clear();
    // In-flight tasks keep their place: the fourth waits until one leaves.
    manager->RunTask();
    EXPECT_EQ(journal.runs, (std::vector<std::string> { "down0", "down1", "down2", "up0", "up1", "up2" }));
}

TEST_F(TaskManagerTest, SameDigestOrSamePathInTheOtherQueueWaitsItsTurn)
{
    // Two downloads whose digests are still unknown (all zero): the second waits for the first.
    ScriptedTask *first = Queue(TaskNode::GetDataCode, "one", ScriptedTask::StayRunning, 0);
    Queue(TaskNode::GetDataCode, "two", ScriptedTask::StayRunning, 0);
    // An upload of a path whose download runs waits in the push queue.
    Queue(TaskNode::PutDataCode, "one", ScriptedTask::StayRunning, 7);
    manager->RunTask();
    manager->RunTask();
    EXPECT_EQ(journal.runs, (std::vector<std::string> { "one", "one" }));
    // The next run of the first download finishes it. That frees both waiting tasks in the same
    // pass: "two" by digest, then the upload of "one" by path, which is the last entry expected.
    first->m_runsLeft = 0;
    first->m_doneAfterRuns = ScriptedTask::Finish;
    journal.runs.clear();
    manager->RunTask();
    EXPECT_EQ(journal.runs, (std::vector<std::string> { "one", "two", "one" }));
}

TEST_F(TaskManagerTest, PausedTaskRetriesTenTimesThenEndsWithRetryExhausted)
{
    Queue(TaskNode::PutDataCode, "flaky", ScriptedTask::Pause, 3);
    int runs = 0;
    // The bound of 40 keeps a task that never ends from looping forever; one first run plus the
    // retries needs far fewer rounds.
    for (int round = 0; round < 40 && !manager->Empty(); ++round) {
        manager->RunTask();
        runs = int(journal.runs.size());
        // Not due again before three seconds.
        manager->RunTask();
        EXPECT_EQ(int(journal.runs.size()), runs);
        // The wait passes on the test clock, so the retries cost no real time.
        CTimeThread::advanceForTest(ITask::kRetryWaitMs);
        CTimeThread::updateTime();
    }
    EXPECT_EQ(runs, 1 + ITask::kMaxRetries);
    EXPECT_EQ(journal.ends.at("flaky"), VL_CS_ERROR_CODE_RETRY_EXHAUSTED);
    EXPECT_TRUE(manager->Empty());
}

// With thousands of calls queued, the look for the next due task skips those that never ran; a
// paused task moved behind all of them is still found, and is due once its wait is over.
TEST_F(TaskManagerTest, APausedTaskBehindThousandsThatNeverRanIsStillDue)
{
    // The count belongs to the class and not to this test, so the end is compared with this start
    // value instead of zero.
    const size_t startedBefore = ITask::StartedCount();
    Queue(TaskNode::PutDataCode, "flaky", ScriptedTask::Pause, 1);
    for (int i = 0; i < 2000; ++i)
        Queue(TaskNode::PutDataCode, "q" + std::to_string(i), ScriptedTask::StayRunning,
            (unsigned char)(i % 250 + 2));
    // INT64_MAX stands for "no task has a due time".
    EXPECT_EQ(manager->NextDueMs(), INT64_MAX) << "nothing has run";
    manager->RunTask();
    EXPECT_EQ(journal.runs.front(), "flaky");
    const int64_t due = manager->NextDueMs();
    EXPECT_GT(due, 0);
    EXPECT_LE(due, int64_t(ITask::kRetryWaitMs));
    // After exactly the full wait the task is due now, which reads as 0.
    CTimeThread::advanceForTest(ITask::kRetryWaitMs);
    EXPECT_EQ(manager->NextDueMs(), 0);
    // Cleaned here and not left to TearDown, so that the count can be checked inside the test.
    manager->Clean(VL_CS_ERROR_CODE_STOPPED, true);
    EXPECT_EQ(ITask::StartedCount(), startedBefore) << "every task that started has gone";
}

TEST_F(TaskManagerTest, FolderDeletionCancelsRefusesAndHolds)
{
    Queue(TaskNode::GetFileCode, "docs/a.txt", ScriptedTask::StayRunning, 1);
    Queue(TaskNode::PutDataCode, "docs/b/c.txt", ScriptedTask::StayRunning, 2);
    // Begins with the same letters as docs but lies outside that folder, so it must survive.
    Queue(TaskNode::PutDataCode, "docsx/keep.txt", ScriptedTask::StayRunning, 3);
    ScriptedTask *del = Queue(TaskNode::DelDirCode, "docs", ScriptedTask::StayRunning, 4);
    EXPECT_EQ(journal.ends.at("docs/a.txt"), VL_CS_ERROR_CODE_PARENT_DELETED);
    EXPECT_EQ(journal.ends.at("docs/b/c.txt"), VL_CS_ERROR_CODE_PARENT_DELETED);
    EXPECT_EQ(journal.ends.count("docsx/keep.txt"), 0u);

    // Under a folder being deleted, a new download is refused at once, while a new upload is
    // accepted and held.
    Queue(TaskNode::GetFileCode, "docs/d.txt", ScriptedTask::StayRunning, 5);
    EXPECT_EQ(journal.ends.at("docs/d.txt"), VL_CS_ERROR_CODE_PARENT_DELETING);
    Queue(TaskNode::PutDataCode, "docs/e.txt", ScriptedTask::Finish, 6);
    manager->RunTask();
    EXPECT_EQ(journal.ends.count("docs/e.txt"), 0u) << "held while the folder deletion runs";

    del->m_runsLeft = 0;
    del->m_doneAfterRuns = ScriptedTask::Finish;
    manager->RunTask(); // the deletion ends and leaves the queue
    manager->RunTask();
    EXPECT_EQ(journal.ends.at("docs"), 0);
    EXPECT_EQ(journal.ends.at("docs/e.txt"), 0);
}

TEST_F(TaskManagerTest, CancelTasksCountsAndKeepsAutomaticTasksWhenAsked)
{
    Queue(TaskNode::GetFileCode, "p", ScriptedTask::StayRunning, 1);
    Queue(TaskNode::PutFileCode, "p", ScriptedTask::StayRunning, 2);
    // The leading slash is optional: the tasks were queued as "p". One download and one upload
    // make 2.
    EXPECT_EQ(manager->CancelTasks("/p", true, true), 2);
    EXPECT_EQ(journal.ends.at("p"), VL_CS_ERROR_CODE_REPLACED);
    EXPECT_EQ(manager->CancelTasks("/p", true, true), 0);

    ScriptedTask *automatic = Queue(TaskNode::GetDataCode, "auto", ScriptedTask::StayRunning, 3);
    // Switched after queueing, because Queue makes manual tasks. With true as the second argument
    // the automatic task is passed over; with false it is cancelled too.
    automatic->Node()->_manual = false;
    EXPECT_EQ(manager->CancelTasks("/auto", true, true), 0);
    EXPECT_EQ(manager->CancelTasks("/auto", false, true), 1);
}

TEST_F(TaskManagerTest, CleanEndsEveryTaskOnceWithItsCode)
{
    Queue(TaskNode::GetFileCode, "x", ScriptedTask::StayRunning, 1);
    Queue(TaskNode::PutFileCode, "y", ScriptedTask::StayRunning, 2);
    manager->RunTask();
    manager->Clean(VL_CS_ERROR_CODE_STOPPED, true);
    EXPECT_EQ(journal.ends.at("x"), VL_CS_ERROR_CODE_STOPPED);
    EXPECT_EQ(journal.ends.at("y"), VL_CS_ERROR_CODE_STOPPED);
    // Two tasks, two destructor calls: none was leaked or destroyed twice.
    EXPECT_EQ(journal.destroyed.size(), 2u);
    EXPECT_TRUE(manager->Empty());
}

// Needs no manager: the task lives on the stack. The journal is declared first so that it is still
// there when the task's destructor writes to it.
TEST(TaskSpeed, AveragesTheLastThreeSamplesOverWholeSeconds)
{
    Journal journal;
    ScriptedTask task(journal, TaskNode::GetDataCode, "s", ScriptedTask::StayRunning);
    task.AddSampleBytes(600000);
    // 1,200 ms count as two whole seconds: 600,000 / 2 = 300,000.
    EXPECT_EQ(task.calcTransferSpeed(1200), 300000u);
    task.AddSampleBytes(500000);
    // Two samples over 2 + 1 seconds: 1,100,000 / 3 = 366,666, rounded down.
    EXPECT_EQ(task.calcTransferSpeed(1000), 366666u);
    task.AddSampleBytes(0);
    // An idle second counts as a sample as well and takes one of the three places.
    task.calcTransferSpeed(1000);
    task.AddSampleBytes(300);
    // The first sample has gone: (500,000 + 0 + 300) over three seconds.
    EXPECT_EQ(task.calcTransferSpeed(1000), 166766u);
}

} // namespace
