// Host calls against the file-sync fake: a recorder of the final codes, data and progress reports
// of the transfer calls, content patterns, and a fixture signed in with the app "disk" open.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "Command/mainloop.h"
#include "SyncFixture.h"

// The final codes and data of the host's calls, and their progress reports, by path.
class Returns {
public:
    struct Result {
        int code;
        QByteArray data;
        bool nullData;
    };

    static void onReturn(const char *, const char *, const char *path, int code, void *context,
        unsigned char *data, unsigned long length)
    {
        Returns *self = static_cast<Returns *>(context);
        std::lock_guard<std::mutex> lock(self->m_lock);
        self->m_results[path].push_back(
            { code, data ? QByteArray(reinterpret_cast<const char *>(data), qsizetype(length)) : QByteArray(),
                !data });
        self->m_cond.notify_all();
    }
    static void onProgress(const char *, const char *, const char *path, unsigned long total,
        unsigned long done, unsigned long, void *context)
    {
        Returns *self = static_cast<Returns *>(context);
        std::lock_guard<std::mutex> lock(self->m_lock);
        self->m_progress[path].push_back({ total, done });
    }

    // The first result of path, waiting up to timeout; code 1 when none came.
    Result wait(const std::string &path, std::chrono::milliseconds timeout = std::chrono::seconds(60))
    {
        std::unique_lock<std::mutex> lock(m_lock);
        m_cond.wait_for(lock, timeout, [&] { return !m_results[path].empty(); });
        return m_results[path].empty() ? Result { 1, {}, true } : m_results[path].front();
    }
    // All results of path once there are n, waiting up to 60 s.
    std::vector<Result> waitCount(const std::string &path, size_t n)
    {
        std::unique_lock<std::mutex> lock(m_lock);
        m_cond.wait_for(lock, std::chrono::seconds(60), [&] { return m_results[path].size() >= n; });
        return m_results[path];
    }
    void clear()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_results.clear();
        m_progress.clear();
    }
    std::vector<std::pair<unsigned long, unsigned long>> progress(const std::string &path)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_progress[path];
    }

private:
    std::mutex m_lock;
    std::condition_variable m_cond;
    std::map<std::string, std::vector<Result>> m_results;
    std::map<std::string, std::vector<std::pair<unsigned long, unsigned long>>> m_progress;
};

inline QByteArray pattern(qint64 size, int seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    uint32_t x = 2463534242u + uint32_t(seed);
    for (qint64 i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        bytes[i] = char(x);
    }
    return bytes;
}

inline QByteArray readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    const std::string s = text.str();
    return QByteArray(s.data(), qsizetype(s.size()));
}

inline const qint64 kSeg = VLFakeFileSyncService::kSegmentSize;
using Resource = VLFakeFileSyncService::Resource;
using Fault = VLFakeFileSyncService::Fault;

// Bytes held in the app's partial folder.
inline qint64 partialBytes(const std::string &root)
{
    qint64 total = 0;
    for (const QFileInfo &info : QDir(QString::fromStdString(root + "/.cs")).entryInfoList(QDir::Files))
        total += info.size();
    return total;
}

class EngineTransfer : public EngineSync {
protected:
    void SetUp() override
    {
        EngineSync::SetUp();
        ASSERT_EQ(login(), 0);
        ASSERT_EQ(openApp("disk", VL_CS_NOTIFY_PATCH), 0);
    }
    int getData(const char *path, bool replace = true)
    {
        return vl_cs_app_get_data_nonblock(
            kUser, "disk", path, &Returns::onReturn, &returns, &Returns::onProgress, &returns, replace);
    }
    int getFile(const char *path, const std::string &dest)
    {
        return vl_cs_app_get_file_nonblock(kUser, "disk", path, dest.c_str(), &Returns::onReturn, &returns,
            &Returns::onProgress, &returns, true);
    }
    int putData(const char *path, const QByteArray &bytes, int conflict = 0)
    {
        return vl_cs_app_put_data_nonblock(kUser, "disk", path, conflict, bytes.constData(),
            unsigned(bytes.size()), &Returns::onReturn, &returns, &Returns::onProgress, &returns, true);
    }
    int putFile(const char *path, const std::string &source, int conflict = 0)
    {
        return vl_cs_app_put_file_nonblock(kUser, "disk", path, conflict, source.c_str(), &Returns::onReturn,
            &returns, &Returns::onProgress, &returns, true);
    }
    int deleteFile(const char *path)
    {
        return vl_cs_app_delete_file_nonblock(kUser, "disk", path, &Returns::onReturn, &returns, true);
    }
    int deleteDirectory(const char *path, bool force)
    {
        return vl_cs_app_delete_directory_nonblock(
            kUser, "disk", path, &Returns::onReturn, &returns, force, true);
    }
    // Stops the engine, expects the call of path to have ended once with -34, then starts it again
    // signed in with "disk" open.
    bool stopEndsOnceThenRestart(const std::string &path)
    {
        if (vl_cs_stop() != 0)
            return false;
        const auto ended = returns.waitCount(path, 1);
        EXPECT_EQ(ended.size(), 1u);
        EXPECT_EQ(ended.empty() ? 0 : ended[0].code, VL_CS_ERROR_CODE_STOPPED);
        return restart();
    }
    // Stops and starts the engine, signed in again with "disk" open; false when that failed.
    bool restart()
    {
        if (g_vlcs_progStatus != kVlcsStopped && vl_cs_stop() != 0)
            return false;
        if (vl_cs_start(fake.baseUrl().toUtf8().constData()) != 0)
            return false;
        return login() == 0 && openApp("disk", VL_CS_NOTIFY_PATCH) == 0;
    }
    std::string dest(const char *name) const { return work / (std::string("out/") + name); }

    Returns returns;
};
