/*
 * Records the engine's callbacks under one mutex, drives the engine through its exported
 * functions, and runs other programs as child processes. The static callbacks get the log through
 * their context pointer and append to it; the getters return copies, so a test can read them while
 * more callbacks arrive. A test logs in, opens an app, then calls update, which blocks until the
 * log counts a new update end. The fake must be up before the engine starts, since the engine is
 * given its address, and goes down after it.
 */
#include "sync/SyncFixture.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "Command/mainloop.h"

const char *const EngineSync::kUser = "u1";
const char *const EngineSync::kOtherUser = "u2";

std::vector<CallbackLog::Change> CallbackLog::changes() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_changes;
}

std::vector<std::vector<CallbackLog::PatchEntry>> CallbackLog::patches() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_patches;
}

std::vector<bool> CallbackLog::empties() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_empties;
}

int CallbackLog::updateEnds() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_updateEnds;
}

std::vector<bool> CallbackLog::auths() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_auths;
}

// A callback that arrives after this is recorded as new, so let earlier work finish before
// clearing.
void CallbackLog::clear()
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_changes.clear();
    m_patches.clear();
    m_empties.clear();
    m_updateEnds = 0;
    m_auths.clear();
}

// Polls every 5 ms on the caller's thread without holding m_lock. That matters because predicates
// call the getters, which take this non-recursive mutex themselves.
bool CallbackLog::waitFor(const std::function<bool()> &pred)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

void CallbackLog::onChange(const char *, _VL_CS_NOTIFY_MODE mode, const char *app, const char *path,
    bool deleted, bool dir, unsigned char *data, unsigned long length, uint64_t mtime, void *context)
{
    CallbackLog *log = static_cast<CallbackLog *>(context);
    std::lock_guard<std::mutex> lock(log->m_lock);
    // The last field tells an empty download from none: non-null data of length 0 gives an empty
    // string with hasData true, null data gives hasData false.
    log->m_changes.push_back({ mode, app, path, deleted, dir, mtime,
        data ? std::string(reinterpret_cast<const char *>(data), length) : std::string(), data != nullptr });
}

int CallbackLog::onPatch(
    const char *, _VL_CS_NOTIFY_MODE, const char *, _vl_cs_file_entry *entries, int count, void *context)
{
    CallbackLog *log = static_cast<CallbackLog *>(context);
    std::vector<PatchEntry> batch;
    // Paths become strings of the log's own, so the batch does not depend on the entries after the
    // callback returns.
    for (int i = 0; i < count; ++i)
        batch.push_back({ entries[i].path, entries[i].is_deleted, entries[i].is_dir, entries[i].size,
            entries[i].mtime, entries[i].rev_time });
    std::lock_guard<std::mutex> lock(log->m_lock);
    log->m_patches.push_back(batch);
    return 0;
}

void CallbackLog::onEmpty(const char *, const char *, bool empty, void *context)
{
    CallbackLog *log = static_cast<CallbackLog *>(context);
    std::lock_guard<std::mutex> lock(log->m_lock);
    log->m_empties.push_back(empty);
}

void CallbackLog::onUpdateEnd(const char *, _VL_CS_NOTIFY_MODE mode, const char *, const char *path, bool,
    bool, unsigned char *, unsigned long, uint64_t, void *context)
{
    CallbackLog *log = static_cast<CallbackLog *>(context);
    std::lock_guard<std::mutex> lock(log->m_lock);
    // Only the update-end mode with an empty, non-null path counts; other notifications through
    // this callback are ignored.
    if (mode == VL_CS_NOTIFY_UPDATE_END && path && !*path)
        ++log->m_updateEnds;
}

void CallbackLog::onAuth(const char *, bool ok, void *context)
{
    CallbackLog *log = static_cast<CallbackLog *>(context);
    std::lock_guard<std::mutex> lock(log->m_lock);
    log->m_auths.push_back(ok);
}

void EngineSync::SetUp()
{
    ASSERT_TRUE(fake.start());
    fake.addUser(kUser, "key-1");
    fake.addUser(kOtherUser, "key-2");
    ASSERT_EQ(vl_cs_start(fake.baseUrl().toUtf8().constData()), 0);
}

void EngineSync::TearDown()
{
    // gtest calls TearDown even when SetUp failed, and a test may have stopped the engine itself.
    if (g_vlcs_progStatus != kVlcsStopped)
        vl_cs_stop();
    fake.stop();
}

std::string EngineSync::auth(const char *user) const
{
    // Must match the keys registered in SetUp; a user other than kUser gets the second one.
    const std::string key = std::string(user) == kUser ? "key-1" : "key-2";
    return "{\"app\":\"browser\",\"device\":\"tablet\",\"key\":\"" + key + "\",\"user_id\":\"" + user + "\"}";
}

int EngineSync::login(const char *user)
{
    return vl_cs_user_login(
        user, auth(user).c_str(), user, user, 5, (work / "work").c_str(), &CallbackLog::onAuth, &log);
}

int EngineSync::openApp(const char *app, _VL_CS_NOTIFY_MODE mode, const char *user)
{
    // A named local, because the attribute holds only a pointer to its text, which must stay valid
    // through vl_cs_app_init.
    const std::string root = rootOf(app);
    SAppAtrribute attribute = { root.c_str(), true, false, mode, &CallbackLog::onChange, &log,
        &CallbackLog::onPatch, &log, &CallbackLog::onEmpty, &log };
    return vl_cs_app_init(user, app, &attribute);
}

std::vector<std::string> EngineSync::ls(const char *app, const char *user)
{
    _vl_cs_file_entry *entries = nullptr;
    int count = 0;
    EXPECT_EQ(vl_cs_app_ls(user, app, false, &entries, &count), 0);
    std::vector<std::string> paths;
    for (int i = 0; i < count; ++i)
        paths.push_back(std::string(entries[i].path) + (entries[i].is_dir ? "/" : ""));
    // The engine allocated the listing, so it goes back through the engine, after the paths were
    // copied out.
    if (entries)
        vl_cs_release_buffer(user, app, entries);
    return paths;
}

bool EngineSync::update(const char *app, const char *user)
{
    // Read before the request, as the callback may come before vl_cs_app_update returns. With 2
    // ends counted so far, the wait is for a third.
    const int before = log.updateEnds();
    if (vl_cs_app_update(user, app, &CallbackLog::onUpdateEnd, &log) != 0)
        return false;
    return log.waitFor([&] { return log.updateEnds() > before; });
}

std::vector<std::string> EngineSync::logRequests() const
{
    std::vector<std::string> seen;
    // Cuts the leading 10 characters, so "/filesync/revs/7" becomes "revs/7"; requests for other
    // resources are skipped.
    for (const VLFakeHttpRequest &request : fake.requests())
        if (request.path.startsWith("/filesync/revs/"))
            seen.push_back(request.path.mid(int(strlen("/filesync/"))).toStdString());
    return seen;
}

QString b64(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toBase64());
}

ChildProcess::ChildProcess(std::vector<std::string> args, const std::string &output)
{
    // Everything the child needs is made before the fork: between fork and exec the child may only
    // make calls that take no lock, since another thread of this process (a fake's, the
    // sanitizer's) may have held the allocator's lock at the fork and never lets it go there.
    std::vector<char *> argv;
    // These pointers lead into args, which must not change before the fork.
    for (std::string &arg : args)
        argv.push_back(arg.data());
    // execv finds the end of the arguments by this null pointer.
    argv.push_back(nullptr);
    const char *target = output.empty() ? "/dev/null" : output.c_str();
    const int flags = output.empty() ? O_WRONLY : O_WRONLY | O_CREAT | O_TRUNC;
    // A failed fork leaves -1 here, which end, wait and the destructor treat as no process.
    m_pid = fork();
    if (m_pid == 0) {
        const int out = open(target, flags, 0600);
        dup2(out, STDOUT_FILENO);
        execv(argv[0], argv.data());
        // Reached only when execv fails. _exit skips the exit handlers and stdio buffers inherited
        // from the parent, which exit would run and flush a second time; wait then returns 127.
        _exit(127);
    }
}

ChildProcess::~ChildProcess()
{
    if (m_pid > 0)
        kill9();
}

void ChildProcess::end(int signal)
{
    // Once ended there is no process left: a signal to pid -1 would reach every process we may
    // signal.
    if (m_pid <= 0)
        return;
    kill(m_pid, signal);
    // A clean stop gets 20 s, then it is killed.
    for (int i = 0; i < 2000 && signal != SIGKILL; ++i) {
        // WNOHANG returns 0 while the child still runs. Reaping it frees the pid for reuse, so
        // m_pid is reset at once.
        if (waitpid(m_pid, nullptr, WNOHANG) == m_pid) {
            m_pid = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // For SIGKILL the loop is skipped and this sends it a second time, harmlessly: an unreaped
    // child keeps its pid.
    kill(m_pid, SIGKILL);
    waitpid(m_pid, nullptr, 0);
    m_pid = -1;
}

int ChildProcess::wait()
{
    // Blocks with no time limit. An exit with 3 returns 3; a death by signal returns -1, the same
    // as having no process.
    if (m_pid <= 0)
        return -1;
    int status = 0;
    waitpid(m_pid, &status, 0);
    m_pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
