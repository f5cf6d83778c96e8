// The engine against the in-process file-sync fake over loopback HTTP: a started engine, two
// registered users, and a recorder of every callback the engine makes. The fake runs on its own
// thread, so a test waits for the engine's callbacks without serving events.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "TempDir.h"
#include "tests/fakes/VLFakeFileSyncService.h"
#include "vl_cs.h"

// What the engine told the host, in order of arrival (engine thread writes, test thread reads).
class CallbackLog {
public:
    struct Change {
        _VL_CS_NOTIFY_MODE mode;
        std::string app;
        std::string path;
        bool deleted;
        bool dir;
        uint64_t mtime;
        std::string data; // the bytes of an automatic download
        bool hasData;
    };
    struct PatchEntry {
        std::string path;
        bool deleted;
        bool dir;
        uint64_t size;
        uint64_t mtime;
        uint64_t third; // the record's third 64-bit field
    };

    std::vector<Change> changes() const;
    std::vector<std::vector<PatchEntry>> patches() const;
    std::vector<bool> empties() const;
    int updateEnds() const;
    std::vector<bool> auths() const;
    void clear();

    // Waits up to 20 s for pred; false when it never held.
    bool waitFor(const std::function<bool()> &pred);

    // The C callbacks; their context is the log.
    static void onChange(const char *user, _VL_CS_NOTIFY_MODE mode, const char *app, const char *path,
        bool deleted, bool dir, unsigned char *data, unsigned long length, uint64_t mtime, void *context);
    static int onPatch(const char *user, _VL_CS_NOTIFY_MODE mode, const char *app, _vl_cs_file_entry *entries,
        int count, void *context);
    static void onEmpty(const char *user, const char *app, bool empty, void *context);
    static void onUpdateEnd(const char *user, _VL_CS_NOTIFY_MODE mode, const char *app, const char *path,
        bool deleted, bool dir, unsigned char *data, unsigned long length, uint64_t mtime, void *context);
    static void onAuth(const char *user, bool ok, void *context);

private:
    mutable std::mutex m_lock;
    std::vector<Change> m_changes;
    std::vector<std::vector<PatchEntry>> m_patches;
    std::vector<bool> m_empties;
    int m_updateEnds = 0;
    std::vector<bool> m_auths;
};

class EngineSync : public ::testing::Test {
protected:
    static const char *const kUser;
    static const char *const kOtherUser;

    void SetUp() override;
    void TearDown() override;

    std::string auth(const char *user) const;
    int login(const char *user = kUser);
    // Opens app with every callback recording into log; root below the test's folder.
    int openApp(const char *app, _VL_CS_NOTIFY_MODE mode, const char *user = kUser);
    std::string rootOf(const char *app) const { return work / (std::string("roots/") + app); }
    // The listing as paths (directories end in "/"); fails the test on an error result.
    std::vector<std::string> ls(const char *app, const char *user = kUser);
    // vl_cs_app_update, then waits for its update-end callback.
    bool update(const char *app, const char *user = kUser);
    // Revision-log requests the fake saw for app, as "revs/<n>" in order.
    std::vector<std::string> logRequests() const;

    VLFakeFileSyncService fake;
    TempDir work;
    CallbackLog log;
};

// A program run as a process of its own, its standard output discarded; killed with SIGKILL when
// it still runs as this goes.
class ChildProcess {
public:
    // The process's output goes to output when given, else nowhere.
    explicit ChildProcess(std::vector<std::string> args, const std::string &output = std::string());
    ~ChildProcess();
    ChildProcess(const ChildProcess &) = delete;
    ChildProcess &operator=(const ChildProcess &) = delete;
    void kill9() { end(9); }
    // SIGTERM: a clean stop; waits for it.
    void terminate() { end(15); }
    // The exit status once the process has ended by itself.
    int wait();

private:
    void end(int signal);
    int m_pid = -1;
};

// The text of base64 for raw entries planted in the fake.
QString b64(const QByteArray &bytes);
