/*
 * Drives the sync engine inside the test process through its C functions and, where more control
 * is needed, through commands run directly. A call becomes a command in one queue, the engine
 * thread takes it out and runs its return callback, and then the waiting caller gets the result.
 * The tests follow this path through start, sign-in, refusal, sign-out and stop. Status, settings
 * and queue are shared by the whole process, so a test must start the engine before it signs a
 * user in, and must leave it stopped for the next.
 */
#include <gtest/gtest.h>
#include <pthread.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>
#include <vector>

#include "Command/CVlCsAPICmd.h"
#include "Command/CVlCsAPICmdQueue.h"
#include "Command/mainloop.h"
#include "TempDir.h"
#include "Utils/GlobalConfig.h"
#include "vl_cs.h"

namespace {

const char *const kUser = "1001";
const char *const kApp = "disk";

// What a return callback heard.
struct Heard {
    std::atomic<int> calls { 0 };
    std::atomic<int> code { 1 };
    std::atomic<bool> onEngineThread { false };
};

void onReturn(
    const char *, const char *, const char *, int code, void *context, unsigned char *, unsigned long)
{
    Heard *heard = static_cast<Heard *>(context);
    heard->code = code;
    heard->onEngineThread = vlcs_on_engine_thread();
    // Raised last: whoever sees the new count also sees the code and the thread flag that belong
    // to it.
    ++heard->calls;
}

// Every test leaves the engine stopped, whatever it did.
class Engine : public ::testing::Test {
protected:
    // The work folder is a member and is removed only after this, so a running engine never loses
    // the folder under it.
    void TearDown() override
    {
        if (g_vlcs_progStatus != kVlcsStopped)
            vl_cs_stop();
    }
    int login(const char *user = kUser)
    {
        return vl_cs_user_login(user, "{}", user, user, 5, work.path().c_str(), nullptr, nullptr);
    }
    int put(Heard *heard, const char *path = "a.txt")
    {
        return vl_cs_app_put_data_nonblock(
            kUser, kApp, path, 0, "x", 1, onReturn, heard, nullptr, nullptr, false);
    }
    TempDir work;
};

TEST_F(Engine, StartAcceptsOnlyAnOrigin)
{
    const struct {
        const char *host;
        int result;
        const char *stored;
    } cases[] = {
        { "https://sync.example.com/", 0, "https://sync.example.com" },
        { "http://127.0.0.1:8080", 0, "http://127.0.0.1:8080" },
        { "https://sync.example.com/path", VL_CS_ERROR_CODE_INVALID_ARG, nullptr },
        { "ftp://sync.example.com", VL_CS_ERROR_CODE_INVALID_ARG, nullptr },
        { "https://", VL_CS_ERROR_CODE_INVALID_ARG, nullptr },
        { "https:///", VL_CS_ERROR_CODE_INVALID_ARG, nullptr },
        { "xhttps://sync.example.com", VL_CS_ERROR_CODE_INVALID_ARG, nullptr },
        { nullptr, VL_CS_ERROR_CODE_INVALID_ARG, nullptr },
        // The token travels in clear over http://: only to this machine.
        { "http://localhost:18080", 0, "http://localhost:18080" },
        { "http://127.1.2.3", 0, "http://127.1.2.3" },
        { "http://[::1]:80", 0, "http://[::1]:80" },
        { "https://[2001:db8::1]:443", 0, "https://[2001:db8::1]:443" },
        { "http://sync.example.com", VL_CS_ERROR_CODE_INVALID_ARG, nullptr },
        { "http://10.0.0.1:8080", VL_CS_ERROR_CODE_INVALID_ARG, nullptr },
        { "http://127.0.0.1.example.com", VL_CS_ERROR_CODE_INVALID_ARG, nullptr },
        { "http://localhost.example.com", VL_CS_ERROR_CODE_INVALID_ARG, nullptr },
        // Nothing but a host and a port.
        { "https://sync.example.com?x=1", VL_CS_ERROR_CODE_INVALID_ARG, nullptr },
        { "https://sync.example.com#top", VL_CS_ERROR_CODE_INVALID_ARG, nullptr },
        { "https://user@sync.example.com", VL_CS_ERROR_CODE_INVALID_ARG, nullptr },
        { "http://127.0.0.1@sync.example.com", VL_CS_ERROR_CODE_INVALID_ARG, nullptr },
        { "https://sync.example.com:", VL_CS_ERROR_CODE_INVALID_ARG, nullptr },
        { "https://sync.example.com:80x", VL_CS_ERROR_CODE_INVALID_ARG, nullptr },
        { "https://sync example.com", VL_CS_ERROR_CODE_INVALID_ARG, nullptr },
        { "https://[::1", VL_CS_ERROR_CODE_INVALID_ARG, nullptr },
    };
    for (const auto &c : cases) {
        EXPECT_EQ(vl_cs_start(c.host), c.result) << (c.host ? c.host : "null");
        if (c.result == 0) {
            EXPECT_EQ(GlobalConfig::instance()->get("host"), c.stored);
            EXPECT_EQ(vl_cs_start(c.host), VL_CS_ERROR_CODE_ALREADY_STARTED);
            // The stop belongs to the loop: without it the next case would get ALREADY_STARTED
            // whatever its address.
            EXPECT_EQ(vl_cs_stop(), 0);
        }
    }
}

// Whatever folder the host was started from holds no settings of the engine: its "config.ini"
// must not add a trusted authority. Run in a fresh process, where the settings are read first.
TEST(EngineSettings, WorkingDirectoryConfigIsNotRead)
{
    // The threadsafe style runs the test program anew for the child, so settings already read by
    // an earlier test are not inherited.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child reports through its exit code: 0 when no cafile was taken over, 1 when it was, 2
    // when the folder change or the start failed. Only 0 passes, so a broken setup is not mistaken
    // for success.
    EXPECT_EXIT(
        {
            TempDir cwd;
            std::ofstream(cwd / "config.ini") << "[settings]\ncafile = " << (cwd / "evil.pem") << "\n";
            if (chdir(cwd.path().c_str()) != 0 || vl_cs_start("https://127.0.0.1:9") != 0)
                _exit(2);
            const bool read = !GlobalConfig::instance()->get("cafile").empty();
            vl_cs_stop();
            _exit(read ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

// The settings file of the signed-in user's work folder is read at sign-in, and only for that
// user.
TEST_F(Engine, WorkFolderConfigIsReadAtSignIn)
{
    const std::string ca = work / "ca.pem";
    // The stream is a temporary and is closed at the end of the statement, so the whole file is on
    // disk before the sign-in reads it.
    std::ofstream(work / "config.ini") << "[settings]\ncafile = " << ca << "\n";
    ASSERT_EQ(vl_cs_start("https://127.0.0.1:9"), 0);
    ASSERT_EQ(login(), 0);
    EXPECT_EQ(GlobalConfig::instance()->get("cafile"), ca);
    TempDir other;
    // Signs in over the first user, without a sign-out between. The second folder has no
    // config.ini, so the first user's cafile must be gone and not carried over.
    ASSERT_EQ(vl_cs_user_login("1002", "{}", "", "", 5, other.path().c_str(), nullptr, nullptr), 0);
    EXPECT_EQ(GlobalConfig::instance()->get("cafile"), "");
}

// Without a user the engine sleeps in its command queue instead of polling it.
TEST_F(Engine, IdleEngineWithoutUserSleeps)
{
    ASSERT_EQ(vl_cs_start("https://127.0.0.1:9"), 0);
    const uint64_t before = g_vlcs_rounds;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // An engine that polled would go through many rounds in 300 ms. The limit is 2 and not 0, so a
    // round still under way after the start does not fail the test.
    EXPECT_LE(g_vlcs_rounds - before, 2u);
    // It still wakes for a command.
    ASSERT_EQ(login(), 0);
    ASSERT_EQ(vl_cs_user_logout(kUser), 0);
    EXPECT_EQ(vl_cs_stop(), 0);
}

TEST_F(Engine, StateMachine)
{
    Heard heard;
    EXPECT_EQ(vl_cs_stop(), VL_CS_ERROR_CODE_NOT_STARTED);
    EXPECT_EQ(login(), VL_CS_ERROR_CODE_NOT_STARTED);
    ASSERT_EQ(vl_cs_start("https://127.0.0.1:9"), 0);
    EXPECT_EQ(g_vlcs_progStatus, kVlcsStarted);
    // Without a user the call is turned away before it reaches a callback, so the return value is
    // the only answer and the count stays 0.
    EXPECT_EQ(put(&heard), VL_CS_ERROR_CODE_NOT_LOGIN);
    EXPECT_EQ(heard.calls, 0);
    EXPECT_EQ(login(), 0);
    EXPECT_EQ(login(), 0);
    EXPECT_EQ(g_vlcs_progStatus, kVlcsLoggedIn);
    // Signing in a second user replaces the first, which is why signing out kUser on the next line
    // is an invalid argument.
    EXPECT_EQ(login("another user"), 0);
    EXPECT_EQ(vl_cs_user_logout(kUser), VL_CS_ERROR_CODE_INVALID_ARG);
    EXPECT_EQ(vl_cs_user_logout("another user"), 0);
    EXPECT_EQ(g_vlcs_progStatus, kVlcsStarted);
    EXPECT_EQ(vl_cs_stop(), 0);
    EXPECT_EQ(g_vlcs_progStatus, kVlcsStopped);
    // A stopped engine starts again with no user.
    ASSERT_EQ(vl_cs_start("https://127.0.0.1:9"), 0);
    EXPECT_EQ(put(&heard), VL_CS_ERROR_CODE_NOT_LOGIN);
}

// The user id names the user's database files inside the work folder: an id that would make
// them more than one name there is refused, and nothing is written outside the folder.
TEST_F(Engine, UserIdThatWouldLeaveTheWorkFolderIsRefused)
{
    ASSERT_EQ(vl_cs_start("https://127.0.0.1:9"), 0);
    // The user's folder lies one level down, so that "../escaped" would land in the outer work
    // folder, where the test can look: inner/../escaped_conf.db is work/escaped_conf.db. The
    // second id resolves to the same place.
    const std::string workFolder = work / "inner";
    ASSERT_TRUE(std::filesystem::create_directory(workFolder));
    for (const char *user : { "../escaped", "a/../../escaped", "a/b" }) {
        EXPECT_EQ(vl_cs_user_login(user, "{}", user, user, 5, workFolder.c_str(), nullptr, nullptr),
            VL_CS_ERROR_CODE_INVALID_ARG)
            << user;
    }
    EXPECT_EQ(g_vlcs_progStatus, kVlcsStarted);
    EXPECT_FALSE(std::filesystem::exists(work / "escaped_conf.db"));
    EXPECT_FALSE(std::filesystem::exists(workFolder + "/a"));
}

TEST_F(Engine, RefusedTransferIsHeardOnTheEngineThreadThenReturned)
{
    ASSERT_EQ(vl_cs_start("https://127.0.0.1:9"), 0);
    ASSERT_EQ(login(), 0);
    Heard heard;
    EXPECT_EQ(put(&heard), VL_CS_ERROR_CODE_UNINIT_APP);
    // Read straight after the call, without waiting: the callback has already run on the engine
    // thread by the time the caller gets its result.
    EXPECT_EQ(heard.calls, 1);
    EXPECT_EQ(heard.code, VL_CS_ERROR_CODE_UNINIT_APP);
    EXPECT_TRUE(heard.onEngineThread);

    // Only a recognisable address, never followed. A refused listing must leave both output
    // arguments as they were, here this pointer and the 5.
    _vl_cs_file_entry *entries = reinterpret_cast<_vl_cs_file_entry *>(&heard);
    int count = 5;
    EXPECT_EQ(vl_cs_app_ls(kUser, kApp, false, &entries, &count), VL_CS_ERROR_CODE_UNINIT_APP);
    EXPECT_EQ(entries, reinterpret_cast<_vl_cs_file_entry *>(&heard));
    EXPECT_EQ(count, 5);
}

std::atomic<int> g_inCallbackResult { 0 };

void callsBack(const char *, const char *, const char *, int, void *, unsigned char *, unsigned long)
{
    // Runs inside the engine's callback. A call that queued a command and waited here would wait
    // for the very thread it is running on, so it has to be refused at once.
    g_inCallbackResult = vl_cs_app_ls(kUser, kApp, false, nullptr, nullptr);
}

TEST_F(Engine, CallFromInsideACallbackIsRefused)
{
    ASSERT_EQ(vl_cs_start("https://127.0.0.1:9"), 0);
    ASSERT_EQ(login(), 0);
    vl_cs_app_delete_file_nonblock(kUser, kApp, "a", callsBack, nullptr, false);
    EXPECT_EQ(g_inCallbackResult, VL_CS_ERROR_CODE_IN_CALLBACK);
    // The refused call must not have left a command behind in the queue.
    EXPECT_EQ(CVlCsAPICmdQueue::Instance()->queue().size(), 0u);
}

// Holds the engine thread inside a return callback until released.
struct Gate {
    std::promise<void> entered;
    std::promise<void> release;
};

void holdEngine(const char *, const char *, const char *, int, void *context, unsigned char *, unsigned long)
{
    Gate *gate = static_cast<Gate *>(context);
    gate->entered.set_value();
    gate->release.get_future().wait();
}

void waitForQueued(uint32_t count)
{
    while (CVlCsAPICmdQueue::Instance()->queue().size() < count)
        std::this_thread::yield();
}

// Commands queued behind the stop are each answered -34, through their callback and to their
// waiting caller, exactly once; a caller arriving after the engine has gone is answered too.
TEST_F(Engine, StopAnswersEveryCommandQueuedBehindIt)
{
    ASSERT_EQ(vl_cs_start("https://127.0.0.1:9"), 0);
    ASSERT_EQ(login(), 0);
    Gate gate;
    // On a thread of its own, because this call does not return before its callback does, and the
    // callback waits for the gate.
    std::future<int> held = std::async(std::launch::async, [&] {
        return vl_cs_app_get_data_nonblock(kUser, kApp, "held", holdEngine, &gate, nullptr, nullptr, false);
    });
    gate.entered.get_future().wait();

    std::future<int> stop = std::async(std::launch::async, [] { return vl_cs_stop(); });
    // The stop has to be first in the queue before any other command is added, or a command could
    // be ahead of it and be run normally.
    waitForQueued(1);
    const int behind = 3;
    // Sized once and never grown: the commands hold the addresses of its elements.
    std::vector<Heard> heard(behind);
    std::vector<std::future<int>> callers;
    for (int i = 0; i < behind; ++i) {
        callers.push_back(std::async(std::launch::async, [&heard, i] {
            CVlCsAPICmd cmd(CVlCsAPICmd::PutData);
            cmd.m_strUserId = kUser;
            cmd.m_strApp = kApp;
            cmd.m_strPath = "p";
            cmd.m_pReturnCallback = onReturn;
            cmd.m_pReturnContext = &heard[i];
            return cmd.Run();
        }));
        // Adds the commands one at a time. For i = 0 the queue holds the stop and one command, so
        // 2; after the last one it holds 4.
        waitForQueued(uint32_t(2 + i));
    }
    gate.release.set_value();

    // The command that was already running keeps its own result; only those still queued get the
    // stop code.
    EXPECT_EQ(held.get(), VL_CS_ERROR_CODE_UNINIT_APP);
    EXPECT_EQ(stop.get(), 0);
    for (int i = 0; i < behind; ++i) {
        EXPECT_EQ(callers[i].get(), VL_CS_ERROR_CODE_STOPPED);
        EXPECT_EQ(heard[i].calls, 1);
        EXPECT_EQ(heard[i].code, VL_CS_ERROR_CODE_STOPPED);
    }

    Heard late;
    CVlCsAPICmd cmd(CVlCsAPICmd::PutData);
    cmd.m_pReturnCallback = onReturn;
    cmd.m_pReturnContext = &late;
    // No engine thread is left to answer, so Run itself has to call the callback and return, not
    // wait.
    EXPECT_EQ(cmd.Run(), VL_CS_ERROR_CODE_STOPPED);
    EXPECT_EQ(late.calls, 1);
}

TEST(Listing, LeavesOutWhatDoesNotFit)
{
    SnapshotMap server;
    SnapshotNode present;
    present.state = SnapshotNode::Present;
    present.meta.size = 12;
    present.meta.mtime = 34;
    present.rev_time = 56;
    SnapshotNode directory = present;
    directory.meta.flags = FileBasicMeta::Directory;
    SnapshotNode localOnly;
    // Known here but not present on the server, so the listing must leave it out.
    localOnly.state = SnapshotNode::InStep;
    server["b.txt"] = present;
    server["a"] = directory;
    server["gone"] = localOnly;
    server[std::string(260, 'x')] = present;
    server[std::string(261, 'y')] = present;

    _vl_cs_file_entry *entries = nullptr;
    int count = -1;
    CVlCsAPICmd::BuildListing(server, entries, count);
    // Five entries go in and three come out: the local one and the path of 261 characters are
    // dropped, while 260 characters still fit. The rest come in path order.
    ASSERT_EQ(count, 3);
    EXPECT_STREQ(entries[0].path, "a");
    EXPECT_TRUE(entries[0].is_dir);
    EXPECT_STREQ(entries[1].path, "b.txt");
    EXPECT_FALSE(entries[1].is_dir);
    EXPECT_EQ(entries[1].size, 12u);
    EXPECT_EQ(entries[1].mtime, 34u);
    EXPECT_EQ(entries[1].rev_time, 56u);
    EXPECT_EQ(entries[2].path, std::string(260, 'x'));
    EXPECT_EQ(entries[2].reserved, 0);
    // The caller owns the array and gives it back with free.
    free(entries);

    // Both variables still hold the old values, so the null and the 0 below show that an empty
    // listing sets them itself.
    CVlCsAPICmd::BuildListing(SnapshotMap(), entries, count);
    EXPECT_EQ(entries, nullptr);
    EXPECT_EQ(count, 0);
}

} // namespace
