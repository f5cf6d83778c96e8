// The file-sync and tab publishing apps on the real engine against the file-sync fake over
// loopback: transfers with progress, listing, deletes, pause and continue, and the tab records.
#include "core/CloudApp/CloudAppManager.h"
#include "core/CloudApp/CloudServicesUtils.h"
#include "core/CloudApp/FileSyncCloudApp.h"
#include "core/CloudApp/TabSyncCloudApp.h"
#include "platform/VLServiceSettings.h"
#include "platform/VLWorker.h"
#include "tests/fakes/VLFakeFileSyncService.h"
#include "tests/support/VLCoreTestHome.h"
#include "tests/support/VLWaitFor.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace {

using Resource = VLFakeFileSyncService::Resource;
using Fault = VLFakeFileSyncService::Fault;

// The fake's account and the manager are both given this id, and the checks on the stored files
// look under it too, so the three have to agree.
const QString kUserId = QStringLiteral("u1");

// Each step feeds the previous state through three xor-shifts, so the same size and seed give the
// same bytes on every run. The state must not start at zero, because the shifts would keep it
// there and every byte would be 0. Among 32-bit seeds only 1831433054 does that, as the sum then
// wraps to 0.
QByteArray patternOf(qsizetype size, quint32 seed)
{
    // Leaving the bytes unset is fine because the loop writes each one. A size of 0 skips the loop
    // and gives an empty array.
    QByteArray bytes(size, Qt::Uninitialized);
    quint32 x = 2463534242u + seed;
    for (qsizetype i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        // Only the low 8 bits of the state go into the file; the full 32 bits carry on to the next
        // step.
        bytes[i] = char(x);
    }
    return bytes;
}

// A file that can't be opened gives a marker text instead of empty bytes. Otherwise a download of
// empty.bin that never created its file would compare equal to the expected empty content.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// A transfer's answer and the progress it reported.
struct Transfer {
    // Empty until the answer comes, which keeps "no answer yet" apart from the success code 0.
    std::optional<int> code;
    // Counted separately from the code, since a second answer would just overwrite the code and go
    // unnoticed.
    int answers = 0;
    QList<QPair<quint64, quint64>> progress; // done, total

    // The block writes through this pointer, so the Transfer has to stay at the same address,
    // neither copied nor moved, until its last answer. The same holds for the progress block.
    CloudAppReturnBlock onReturn()
    {
        return [this](int c, const QByteArray &) {
            code = c;
            ++answers;
        };
    }
    CloudAppProgressBlock onProgress()
    {
        return [this](const QString &, quint64 done, quint64 total) { progress.append({ done, total }); };
    }
    bool ended() const { return code.has_value(); }
};

class CloudAppsEngineTest : public VLCoreTestHome {
protected:
    void SetUp() override
    {
        VLCoreTestHome::SetUp();
        ASSERT_TRUE(m_dir.isValid());
        // The fake has to be running before its base URL is read for the override, and the
        // override has to be in place before the apps start the engine.
        ASSERT_TRUE(fake.start());
        fake.addUser(kUserId, QStringLiteral("key-1"));
        VLServiceSettings::setOverride(QStringLiteral("fileSyncHost"), fake.baseUrl());
        const QString work = path(QStringLiteral("work"));
        downloads = path(QStringLiteral("Documents"));
        ASSERT_TRUE(QDir().mkpath(work) && QDir().mkpath(downloads));
        manager = std::make_unique<CloudAppManager>(
            kUserId, QStringLiteral("key-1"), QStringLiteral("device-1"), QStringLiteral("browser"), work);
        // Both apps get a plain pointer to the manager, which the fixture owns, so the manager has
        // to outlive them.
        disk = std::make_shared<FileSyncCloudApp>(manager.get(), downloads);
        tabs = std::make_shared<TabSyncCloudApp>(manager.get(), work + QStringLiteral("/tabdir"));
        disk->startApp();
        tabs->startApp();
        ASSERT_TRUE(manager->engineStarted());
    }
    void TearDown() override
    {
        // A case that failed while it held the engine's worker does not hold the next.
        CloudAppManager::engineWorker().setHeldForTesting(false);
        manager->logout();
        // The sign-out and the stop are queued: the engine is down before the next case.
        CloudAppManager::engineWorker().drain(QDeadlineTimer(20000));
        // The apps go before the manager they point to, and the fake stops last, once nothing is
        // left to call it.
        disk.reset();
        tabs.reset();
        manager.reset();
        fake.stop();
        VLCoreTestHome::TearDown();
    }

    QString path(const QString &name) const { return QDir(m_dir.path()).filePath(name); }

    // Asks for the cloud folder's paths; they are there once the listing has answered.
    std::shared_ptr<std::optional<QStringList>> ask()
    {
        // The block and the caller share this slot, so an answer that arrives after listing() has
        // given up still writes to live memory. An empty optional means no answer; an empty list
        // inside it means the folder has no files.
        const auto listed = std::make_shared<std::optional<QStringList>>();
        disk->getFileListWithReturnBlock([listed](const QList<VLCloudFileItem> &items) {
            QStringList paths;
            for (const VLCloudFileItem &item : items)
                paths << item.filePath;
            *listed = paths;
        });
        return listed;
    }
    // The paths, once answered (none when no answer came in time).
    QStringList listing(int timeoutMs)
    {
        const auto listed = ask();
        VLWait::waitFor([&] { return listed->has_value(); }, timeoutMs);
        // A timeout and an empty folder look the same here. Callers that need to tell them apart
        // use ask() and test the optional.
        return listed->value_or(QStringList());
    }

    static bool waitEnded(const Transfer &transfer)
    {
        return VLWait::waitFor([&] { return transfer.ended(); }, 60000);
    }

    VLFakeFileSyncService fake;
    QString downloads;
    std::unique_ptr<CloudAppManager> manager;
    std::shared_ptr<FileSyncCloudApp> disk;
    std::shared_ptr<TabSyncCloudApp> tabs;

private:
    QTemporaryDir m_dir;
};

// Up and down with progress, the cloud listing, and a delete.
TEST_F(CloudAppsEngineTest, FilesGoUpAndDownAndAreListedAndDeleted)
{
    // The zero-byte row covers a transfer with no content to move, the other one a file of 5242880
    // bytes. The size doubles as the seed of the pattern.
    const struct {
        const char *name;
        qsizetype size;
    } rows[] = {
        { "empty.bin", 0 },
        { "five.bin", 5 * 1024 * 1024 },
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const QString name = QString::fromLatin1(row.name);
        const QByteArray content = patternOf(row.size, quint32(row.size));
        const QString local = path(QStringLiteral("up-") + name);
        QFile file(local);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        file.close();

        Transfer up;
        const QString key = disk->sendFileAtPathNamedWithReturnBlockWithProgressBlock(
            local, name, up.onReturn(), up.onProgress());
        EXPECT_EQ(disk->cloudTaskIdentifierForFilePath(local), key);
        // Tested before anything waits, so even the empty upload must still count as running when
        // the start returns.
        EXPECT_TRUE(disk->cloudTaskIsRunning(key));
        ASSERT_TRUE(waitEnded(up));
        EXPECT_EQ(*up.code, 0);
        EXPECT_EQ(fake.fileContent(kUserId, QStringLiteral("disk"), name), content);
        EXPECT_EQ(disk->cloudTaskIdentifierForFilePath(local), key) << "kept after the transfer";
        EXPECT_FALSE(disk->cloudTaskIsRunning(key));

        Transfer down;
        // The upload's source is named "up-" plus the name and lies outside the downloads folder,
        // so finding the content here proves that it came down from the service.
        const QString destination = QDir(downloads).filePath(name);
        disk->getFileToPathNamedWithReturnBlockWithProgressBlock(
            destination, name, down.onReturn(), down.onProgress());
        ASSERT_TRUE(waitEnded(down));
        EXPECT_EQ(*down.code, 0);
        EXPECT_EQ(readFile(destination), content);
        // The empty file's progress is left unchecked. For five.bin the last report must be
        // 5242880 of 5242880, and the emptiness check comes first because last() needs an element.
        if (row.size > 0) {
            for (const Transfer *transfer : { &up, &down }) {
                ASSERT_FALSE(transfer->progress.isEmpty());
                EXPECT_EQ(transfer->progress.last(), qMakePair(quint64(row.size), quint64(row.size)));
            }
        }
    }

    std::optional<QList<VLCloudFileItem>> listed;
    disk->getFileListWithReturnBlock([&](const QList<VLCloudFileItem> &items) { listed = items; });
    ASSERT_TRUE(VLWait::waitFor([&] { return listed.has_value(); }, 30000));
    // Collecting into a map makes the comparison independent of the order in which the items are
    // listed.
    QMap<QString, quint64> sizes;
    for (const VLCloudFileItem &item : std::as_const(*listed))
        sizes.insert(item.filePath, item.fileSize);
    EXPECT_EQ(sizes, (QMap<QString, quint64> { { "empty.bin", 0 }, { "five.bin", 5 * 1024 * 1024 } }));

    std::optional<int> deleted;
    disk->deleteFileNamedWithReturnBlock(QStringLiteral("five.bin"), [&](int code) { deleted = code; });
    ASSERT_TRUE(VLWait::waitFor([&] { return deleted.has_value(); }, 30000));
    EXPECT_EQ(*deleted, 0);
    // Looks at the service's own tree, so an answer of 0 without a real delete would fail here.
    EXPECT_FALSE(fake.tree(kUserId, QStringLiteral("disk")).contains(QStringLiteral("five.bin")));
}

// The main thread never waits for the engine: with the engine's worker held (as behind a busy
// engine), a listing returns at once and answers once the worker goes on.
TEST_F(CloudAppsEngineTest, AListingReturnsWhileTheEngineIsHeld)
{
    fake.putFile(kUserId, QStringLiteral("disk"), QStringLiteral("one.txt"), "1");
    disk->update();
    // The file was put straight into the service, so an early listing may not show it yet. Asking
    // again until it does gives a known state before the worker is held.
    ASSERT_TRUE(VLWait::waitFor([&] { return listing(30000) == QStringList { "one.txt" }; }, 30000));

    CloudAppManager::engineWorker().setHeldForTesting(true);
    // A listing that waited for the engine would never return here: the engine is held.
    const auto listed = ask();
    // The wait is expected to run out, so this check costs its full 200 ms when the test passes.
    EXPECT_FALSE(VLWait::waitFor([&] { return listed->has_value(); }, 200)) << "answered while held";
    CloudAppManager::engineWorker().setHeldForTesting(false);
    ASSERT_TRUE(VLWait::waitFor([&] { return listed->has_value(); }, 30000));
    EXPECT_EQ(**listed, QStringList { "one.txt" });
}

// A download held mid-way by the service is paused (no answer), then continued: it completes
// once with the whole file.
TEST_F(CloudAppsEngineTest, PausedDownloadContinuesToTheEnd)
{
    const QByteArray content = patternOf(5 * 1024 * 1024, 7);
    fake.putFile(kUserId, QStringLiteral("disk"), QStringLiteral("held.bin"), content);
    disk->update();
    Fault hold;
    // Just one request stalls, which leaves the requests made after the continue free to finish.
    hold.times = 1;
    // The stall comes after 65536 of 5242880 bytes, so the download can't complete before it is
    // paused.
    hold.stallAfterBytes = 64 * 1024;
    fake.injectFault(Resource::SegmentDownload, hold);

    Transfer down;
    const QString destination = QDir(downloads).filePath(QStringLiteral("held.bin"));
    const QString key = disk->getFileToPathNamedWithReturnBlockWithProgressBlock(
        destination, QStringLiteral("held.bin"), down.onReturn(), down.onProgress());
    // Pausing sooner could hit a download that had not reached the service, and the case would no
    // longer test a pause mid-way.
    ASSERT_TRUE(
        VLWait::waitFor([&] { return fake.counters(Resource::SegmentDownload).requests >= 1; }, 30000));
    disk->pauseTask(key);
    EXPECT_FALSE(disk->cloudTaskIsRunning(key));
    // A paused task stops running but stays known under its key, which continueTask needs.
    ASSERT_TRUE(disk->cloudTaskWithIdentifier(key));

    disk->continueTask(key);
    EXPECT_TRUE(disk->cloudTaskIsRunning(key));
    ASSERT_TRUE(waitEnded(down));
    EXPECT_EQ(*down.code, 0);
    EXPECT_EQ(readFile(destination), content);
    // Delivers what is already posted to this thread, so that a late second answer is counted
    // before the check below.
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(down.answers, 1) << "the pause's answer reaches nobody";
}

// Publishing, reading back, closing one tab and closing the window, as the service stores them.
TEST_F(CloudAppsEngineTest, TabsArePublishedReadAndWithdrawn)
{
    const QString device = CloudServicesUtils::formateDeviceID(QStringLiteral("device-1"));
    const QString window = QStringLiteral("ipad_device");
    // The inner block refers to the caller's optional itself, not to the outer parameter, so it
    // stays valid after codeOf returns, as long as that optional lives.
    const auto codeOf = [](std::optional<int> &slot) { return [&slot](int code) { slot = code; }; };
    // Asks the fake anew at each call, so the checks after each close see the current tree and not
    // an earlier copy.
    const auto tree = [&] { return fake.tree(kUserId, QStringLiteral("tbsc")); };

    std::optional<int> first;
    std::optional<int> second;
    tabs->sendTabsWithWindowIDWithTabIDWithReturnBlock(
        { { QStringLiteral("One"), QStringLiteral("https://one.example/a/b"), QStringLiteral("tab-1"), {} } },
        window, QStringLiteral("tab-1"), codeOf(first));
    tabs->sendTabsWithWindowIDWithTabIDWithReturnBlock(
        { { QStringLiteral("Two"), QStringLiteral("https://two.example/"), QStringLiteral("tab-2"), {} } },
        window, QStringLiteral("tab-2"), codeOf(second));
    ASSERT_TRUE(VLWait::waitFor([&] { return first && second; }, 30000));
    EXPECT_EQ(*first, 0);
    EXPECT_EQ(*second, 0);
    const QString onePath = device + QStringLiteral("/ipad_device/tab-1");
    // The app's path starts with a slash while the fake's keys have none: "/" plus the device id,
    // then "/ipad_device/tab-1".
    EXPECT_EQ(
        tabs->generatePathWithWindowIDAndTabID(window, QStringLiteral("tab-1")), QLatin1Char('/') + onePath);
    // Compared byte for byte, so the order of the JSON keys and the lack of spaces are part of
    // what is checked.
    EXPECT_EQ(fake.fileContent(kUserId, QStringLiteral("tbsc"), onePath),
        QByteArray(R"([{"current":true,"title":"One","url":"https://one.example/a/b"}])"));

    std::optional<int> readCode;
    QList<CloudAppTabItem> read;
    int reads = 0;
    tabs->getAllCloudTabsWithReturnBlock([&](int code, const QList<CloudAppTabItem> &items) {
        readCode = code;
        read = items;
        ++reads;
    });
    ASSERT_TRUE(VLWait::waitFor([&] { return readCode.has_value(); }, 30000));
    EXPECT_EQ(*readCode, 0);
    QMap<QString, QString> titles;
    // The last path segment is the tab id, so a record ending in "/ipad_device/tab-1" is filed
    // under "tab-1", whatever order the records come in.
    for (const CloudAppTabItem &item : std::as_const(read))
        titles.insert(item.filePath.section(QLatin1Char('/'), -1), item.title + QLatin1Char(' ') + item.url);
    EXPECT_EQ(titles,
        (QMap<QString, QString> {
            { "tab-1", "One https://one.example/a/b" }, { "tab-2", "Two https://two.example/" } }));

    std::optional<int> closed;
    tabs->closeTabWithWindowIDWithTabIDWithReturnBlock(window, QStringLiteral("tab-1"), codeOf(closed));
    ASSERT_TRUE(VLWait::waitFor([&] { return closed.has_value(); }, 30000));
    EXPECT_EQ(*closed, 0);
    EXPECT_FALSE(tree().contains(onePath));
    // Closing one tab must leave its neighbour in the same window published.
    EXPECT_TRUE(tree().contains(device + QStringLiteral("/ipad_device/tab-2")));

    std::optional<int> closedAll;
    tabs->closeTabsWithWindowIDWithReturnBlock(window, codeOf(closedAll));
    ASSERT_TRUE(VLWait::waitFor([&] { return closedAll.has_value(); }, 30000));
    EXPECT_EQ(*closedAll, 0);
    for (auto it = tree().cbegin(); it != tree().cend(); ++it)
        EXPECT_FALSE(it.key().startsWith(device)) << it.key().toStdString();

    // Without the reset the wait below would be satisfied at once by the code of the first read.
    readCode.reset();
    tabs->getAllCloudTabsWithReturnBlock([&](int code, const QList<CloudAppTabItem> &items) {
        readCode = code;
        read = items;
        ++reads;
    });
    EXPECT_FALSE(readCode.has_value()) << "answered on a later turn";
    ASSERT_TRUE(VLWait::waitFor([&] { return readCode.has_value(); }, 30000));
    EXPECT_EQ(*readCode, 0);
    // The list still held the two tabs of the first read, so it is empty only if the second answer
    // replaced it.
    EXPECT_TRUE(read.isEmpty());
    // One answer for each of the two reads; a repeated answer to either would raise the count.
    EXPECT_EQ(reads, 2);
}

} // namespace
