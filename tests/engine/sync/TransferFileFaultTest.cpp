// Transfers whose local file operations fail: a full disk, a rename refused, a read-only target
// folder, an upload source that vanishes while it is sent. The engine's file operations fail on
// purpose (the static library's hook); the fake is the service and the oracle.
#include <sys/stat.h>

#include <QByteArray>
#include <QDir>
#include <chrono>
#include <fstream>
#include <optional>
#include <string>

#include "FileSystem/CFileOps.h"
#include "HttpClient/CHttpClientManager.h"
#include "Task/ITask.h"
#include "TransferFixture.h"
#include "Utils/CTimeThread.h"

namespace {

class TransferFileFaults : public EngineTransfer {
protected:
    void TearDown() override
    {
        CFileOps::clearFaults();
        EngineTransfer::TearDown();
    }

    // The call's result. With retries, a failure is retried by the task until its retries run
    // out: the engine clock is moved past each retry wait meanwhile instead of waiting for it.
    Returns::Result result(const std::string &path, bool retries)
    {
        if (!retries)
            return returns.wait(path);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline) {
            const Returns::Result result = returns.wait(path, std::chrono::milliseconds(20));
            if (result.code != 1)
                return result;
            CTimeThread::advanceForTest(ITask::kRetryWaitMs);
            CHttpClientManager::GetInstance()->Wakeup();
        }
        return { 1, {}, true };
    }

    // The names of the files in folder.
    static QStringList filesIn(const std::string &folder)
    {
        return QDir(QString::fromStdString(folder)).entryList(QDir::Files | QDir::Hidden | QDir::System);
    }
};

TEST_F(TransferFileFaults, EachFailsWithItsCodeLeavesNothingHalfWrittenAndARetrySucceeds)
{
    enum Where { PartFiles, AssemblyFile, Destination, TargetFolder, Source };
    struct Case {
        const char *name;
        bool upload;
        qint64 size;
        unsigned ops; // CFileOps::Op bits that fail
        Where where;
        int error;
        long skip; // matching calls that pass first
        int code;
        bool retries; // the task retries the failure until its retries run out
    };
    const Case cases[] = {
        { "disk full while a segment is written", false, kSeg + 1000, CFileOps::Write, PartFiles, ENOSPC, 3,
            VL_CS_ERROR_CODE_RETRY_EXHAUSTED, true },
        { "disk full while the content is assembled", false, kSeg + 1000, CFileOps::Write, AssemblyFile,
            ENOSPC, 1, VL_CS_ERROR_CODE_RETRY_EXHAUSTED, true },
        { "the final rename fails, one segment", false, 3000, CFileOps::Rename, Destination, EIO, 0,
            VL_CS_ERROR_CODE_LOCAL_FILE, false },
        { "the final rename fails, two segments", false, kSeg + 1000, CFileOps::Rename, Destination, EIO, 0,
            VL_CS_ERROR_CODE_LOCAL_FILE, false },
        { "the target folder is read-only, one segment", false, 3000, CFileOps::kChanges, TargetFolder, EROFS,
            0, VL_CS_ERROR_CODE_LOCAL_FILE, false },
        { "the target folder is read-only, two segments", false, kSeg + 1000, CFileOps::kChanges,
            TargetFolder, EROFS, 0, VL_CS_ERROR_CODE_LOCAL_FILE, false },
        // Read from the file per piece of each segment (too large to be held): the source's first
        // open is its hashing, then a few pieces go before it is gone.
        { "the upload's source vanishes while it is sent", true, 2 * kSeg + 1000, CFileOps::OpenRead, Source,
            ENOENT, 8, VL_CS_ERROR_CODE_FILE_NOT_EXIST, false },
    };
    const std::string root = rootOf("disk");
    const QByteArray old = "the destination as it was";
    int row = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ++row;
        returns.clear();
        fake.resetCounters();
        const std::string path = "f" + std::to_string(row) + ".bin";
        const QByteArray content = pattern(c.size, row);
        const std::string folder = work / ("out" + std::to_string(row));
        const std::string local = folder + "/" + path;
        ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
        // The destination of a download holds older content; the source of an upload is there.
        const QByteArray &held = c.upload ? content : old;
        std::ofstream(local, std::ios::binary).write(held.constData(), held.size());
        if (!c.upload)
            fake.putFile(kUser, "disk", QString::fromStdString(path), content);

        CFileOps::Fault fault;
        fault.ops = c.ops;
        fault.error = c.error;
        fault.skip = c.skip;
        switch (c.where) {
        case PartFiles:
            fault.path = root + "/.cs";
            break;
        case AssemblyFile:
            fault.path = local + ".tmp";
            break;
        case Destination:
        case Source:
            fault.path = local;
            break;
        case TargetFolder:
            fault.path = folder;
            break;
        }
        CFileOps::injectFault(fault);
        ASSERT_EQ(c.upload ? putFile(path.c_str(), local) : getFile(path.c_str(), local), 0);
        EXPECT_EQ(result(path, c.retries).code, c.code);
        EXPECT_GT(CFileOps::failedCalls(), 0) << "the fault was met";

        // Nothing half-written is in place or left behind: a download's destination is as it
        // was, and once the task has gone (right after it reported) the destination is alone in
        // its folder and no part file is left (parts stay only for a call the host paused); an
        // upload committed nothing.
        const QStringList alone { QString::fromStdString(path) };
        if (c.upload) {
            // The fake counts a cut-off body when it sees its connection close, which may come
            // after the task has reported.
            EXPECT_TRUE(log.waitFor([&] { return fake.counters(Resource::SegmentUpload).bytesReceived > 0; }))
                << "it vanished while it was sent";
            EXPECT_FALSE(fake.fileContent(kUser, "disk", QString::fromStdString(path)).has_value());
            EXPECT_TRUE(readFile(local) == content);
        } else {
            EXPECT_TRUE(readFile(local) == old);
            EXPECT_TRUE(log.waitFor([&] { return filesIn(folder) == alone; }))
                << filesIn(folder).join(" ").toStdString();
        }
        EXPECT_TRUE(log.waitFor([&] { return filesIn(root + "/.cs").isEmpty(); }))
            << filesIn(root + "/.cs").join(" ").toStdString();

        // The same call once the fault is lifted.
        CFileOps::clearFaults();
        returns.clear();
        ASSERT_EQ(c.upload ? putFile(path.c_str(), local) : getFile(path.c_str(), local), 0);
        EXPECT_EQ(returns.wait(path).code, 0);
        const std::optional<QByteArray> stored
            = fake.fileContent(kUser, "disk", QString::fromStdString(path));
        ASSERT_TRUE(stored.has_value());
        EXPECT_TRUE(*stored == content);
        EXPECT_TRUE(readFile(local) == content);
        EXPECT_TRUE(
            log.waitFor([&] { return filesIn(folder) == alone && filesIn(root + "/.cs").isEmpty(); }));
    }
}

} // namespace
