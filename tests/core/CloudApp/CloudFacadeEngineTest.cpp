// The cloud facade through the real engine against the file-sync fake, with users signed in at the
// fake account service: the file lists' transfers and their rows, pause, continue, cancel and
// failures, the cloud-folder stores, changes of user, quit and resume, and the tab page address.
#include "core/CloudApp/CloudAppDelegate.h"
#include "core/CloudApp/CloudAppManager.h"
#include "core/CloudApp/FileSyncCloudApp.h"
#include "core/Databases/FileDBManager.h"
#include "core/Databases/VLDatabaseTables.h"
#include "core/Databases/VLDatabaseUtils.h"
#include "core/Library/Database/VLDatabaseQueue.h"
#include "core/Utils/AppUtils.h"
#include "core/Utils/SystemUtils.h"
#include "tests/core/Account/AccountFakeFixture.h"
#include "tests/fakes/VLFakeFileSyncService.h"
#include "tests/support/VLTestFiles.h"
#include "tests/support/VLTestPrinters.h"
#include "tests/support/VLWaitFor.h"

#include <QCoreApplication>
#include <QDir>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <optional>
#include <thread>
#include <utility>

namespace {

using Resource = VLFakeFileSyncService::Resource;
using Fault = VLFakeFileSyncService::Fault;
using VLTestFiles::writeFile;

constexpr qint64 kMiB = 1024 * 1024;
constexpr int kTransferMs = VLWait::kEngineDeadlineMs;

// Bytes no two segments share, the same for the same seed.
QByteArray contentOf(qsizetype size, quint32 seed)
{
    QList<quint32> words((size + 3) / 4);
    QRandomGenerator(seed).fillRange(words.data(), words.size());
    return QByteArray(reinterpret_cast<const char *>(words.constData()), size);
}

// A completion of the facade, once it came.
struct Answer {
    std::optional<CloudResult> result;
    CloudAppDelegate::FileReturnBlock block()
    {
        return [this](const CloudResult &answer) { result = answer; };
    }
};

const CloudResult kOk = CloudResult::of(CloudOutcome::Ok);

class CloudFacadeEngineTest : public AccountFakeFixture {
protected:
    void SetUp() override
    {
        AccountFakeFixture::SetUp();
        ASSERT_TRUE(fake.start());
        VLServiceSettings::setOverride(QStringLiteral("fileSyncHost"), fake.baseUrl());
        ASSERT_TRUE(QDir().mkpath(AppUtils::VLDownloadFilesPath()));
        VLNotificationCenter &center = VLNotificationCenter::defaultCenter();
        // The row of each watched file as each transfers notice finds it, one entry per change.
        center.addObserver(
            this, CloudAppDelegate::kCloudTransfersChangedNotification, [this](const VLNotification &) {
                for (auto it = seen.begin(); it != seen.end(); ++it) {
                    const int now = status(it.key(), m_noticeUser);
                    if (now >= 0 && (it->isEmpty() || it->last() != now))
                        it->append(now);
                }
            });
        center.addObserver(this, CloudAppDelegate::kLocalProgressNotification,
            [this](const VLNotification &n) { progressPaths.insert(n.objectAs<QString>()); });
    }
    void TearDown() override
    {
        // The engine stops before its service does.
        VLSingleton::cleanup();
        fake.stop();
        AccountFakeFixture::TearDown();
    }

    static CloudAppDelegate *facade() { return CloudAppDelegate::sharedInstance(); }
    static QString documents(const QString &name)
    {
        return QDir(AppUtils::VLDownloadFilesPath()).filePath(name);
    }

    // A new account, signed in at the account service and known to the file-sync service, and the
    // facade told; the user id as the rows hold it.
    QString signInNew(const QString &email)
    {
        const QString user = QString::number(service.addAccount(email, QStringLiteral("pw-1")));
        fake.addUser(user, service.account(email)->key);
        signInAgain(email);
        return user;
    }
    void signInAgain(const QString &email)
    {
        EXPECT_TRUE(signIn(email, QStringLiteral("pw-1")).value("result").toBool());
        m_noticeUser = QString::number(manager()->currentUserID().value_or(0));
        facade()->accountChange();
    }

    // The user's row of path: its status, -1 without one.
    static int status(const QString &path, const QString &user)
    {
        const std::optional<CloudTaskDBItem> row = FileDBManager::getCloudTaskDBItemAtPathForUser(path, user);
        return row ? row->cloudTaskStatus : -1;
    }
    // The row's state once the transfer ended (finished or failed), else the state at the deadline.
    static int endStatus(const QString &path, const QString &user)
    {
        VLWait::waitFor(
            [&] {
                const int now = status(path, user);
                return now == VLCloudTaskStatusFinished || now == VLCloudTaskStatusFailed;
            },
            kTransferMs);
        return status(path, user);
    }
    static bool fromCloud(const QString &path)
    {
        return VLDatabaseUtils::databaseQueueWithName(VLCommonDatabase)
                   ->intForQuery(
                       QStringLiteral("SELECT COUNT(*) FROM filestatus WHERE filepath=? AND systemtype=?"),
                       { path, VLFileSystemTypeCloud })
            == 1;
    }
    // Lets every answer already queued for the main thread arrive.
    static void drainAnswers()
    {
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
    }
    // A transfer of the file lists started, as they start it: its key (null when none started)
    // and the local file it transfers, once the facade answered.
    static std::pair<QString, QString> startUpload(const QString &path, const QString &name)
    {
        return awaitStart([&](CloudAppDelegate::TransferReturnBlock block) {
            facade()->sendFileAtPathNamed(path, name, std::move(block));
        });
    }
    static std::pair<QString, QString> startDownload(const QString &path, const QString &name)
    {
        return awaitStart([&](CloudAppDelegate::TransferReturnBlock block) {
            facade()->getFileToPathNamed(path, name, std::move(block));
        });
    }
    static std::pair<QString, QString> awaitStart(
        const std::function<void(CloudAppDelegate::TransferReturnBlock)> &call)
    {
        std::optional<std::pair<QString, QString>> answer;
        call([&answer](const QString &key, const QString &file) { answer = std::make_pair(key, file); });
        EXPECT_FALSE(answer.has_value()) << "answered inside the call";
        EXPECT_TRUE(VLWait::waitFor([&] { return answer.has_value(); }, kTransferMs));
        return answer.value_or(std::make_pair(QString(), QString()));
    }
    // A held transfer: the service has begun it and leaves it hanging.
    bool waitStarted(Resource resource) const
    {
        return VLWait::waitFor([&] { return fake.counters(resource).requests >= 1; }, kTransferMs);
    }

    VLFakeFileSyncService fake;
    QMap<QString, QList<int>> seen; // watched path -> row states in notice order
    QSet<QString> progressPaths;

private:
    QString m_noticeUser;
};

// Up and down at 0 B, within one segment and across three: a running row when the start answers,
// finished at the end, the notices after each change, and a download that lies in the downloads folder under
// a free name beside the file of that name.
TEST_F(CloudFacadeEngineTest, FilesGoUpAndDownWithTheirRows)
{
    const QString user = signInNew(QStringLiteral("files@example.com"));
    const struct {
        const char *name;
        qint64 size;
        const char *downloaded;
    } rows[] = {
        { "empty.bin", 0, "empty(1).bin" },
        { "five.bin", 5 * kMiB, "five(1).bin" },
        { "nine", 9 * kMiB, "nine(1)" },
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const QString name = QString::fromLatin1(row.name);
        const QByteArray content = contentOf(row.size, quint32(row.size));
        const QString local = documents(name);
        ASSERT_TRUE(writeFile(local, content));

        seen.insert(local, {});
        const QString key = startUpload(local, name).first;
        EXPECT_FALSE(key.isEmpty());
        // The row is there when the start answers (a small file may have ended by then).
        EXPECT_THAT(
            status(local, user), ::testing::AnyOf(VLCloudTaskStatusRunning, VLCloudTaskStatusFinished));
        EXPECT_EQ(startUpload(local, name).first, key) << "a pending transfer gives its key back";
        ASSERT_EQ(endStatus(local, user), VLCloudTaskStatusFinished);
        EXPECT_EQ(fake.fileContent(user, QStringLiteral("disk"), name), content);
        EXPECT_TRUE(fromCloud(local));
        // The second start finds the first under way, or (on a busy machine) already ended and
        // sends the file once more: either way each transfer runs, then finishes.
        const QList<int> once { VLCloudTaskStatusRunning, VLCloudTaskStatusFinished };
        EXPECT_THAT(seen.value(local), ::testing::AnyOf(once, once + once));
        EXPECT_TRUE(progressPaths.contains(local));

        const QString expected = documents(QString::fromLatin1(row.downloaded));
        seen.insert(expected, {});
        const QString destination
            = startDownload(QDir(homePath()).filePath(QStringLiteral("elsewhere/") + name), name).second;
        EXPECT_EQ(destination, expected);
        EXPECT_THAT(
            status(expected, user), ::testing::AnyOf(VLCloudTaskStatusRunning, VLCloudTaskStatusFinished));
        ASSERT_EQ(endStatus(expected, user), VLCloudTaskStatusFinished);
        EXPECT_EQ(VLTestFiles::readFile(expected), content);
        EXPECT_EQ(VLTestFiles::readFile(local), content) << "the file of that name stays as it was";
        EXPECT_TRUE(fromCloud(expected));
        EXPECT_EQ(seen.value(expected), (QList<int> { VLCloudTaskStatusRunning, VLCloudTaskStatusFinished }));
        EXPECT_TRUE(progressPaths.contains(expected));
    }
    EXPECT_FALSE(QDir(homePath()).exists(QStringLiteral("elsewhere")));
}

// A transfer the service holds mid-way is paused and continued: paused, running again, finished.
// The continued upload still overwrites: another device's newer copy is replaced, not kept
// beside it as a conflicted copy.
TEST_F(CloudFacadeEngineTest, PausedTransfersContinueToTheEnd)
{
    const QString user = signInNew(QStringLiteral("pause@example.com"));
    const QString disk = QStringLiteral("disk");
    const QByteArray content = contentOf(5 * kMiB, 11);
    const QString local = documents(QStringLiteral("held.bin"));
    ASSERT_TRUE(writeFile(local, content));
    const QByteArray pulled = contentOf(5 * kMiB, 12);
    fake.putFile(user, disk, QStringLiteral("pulled.bin"), pulled);
    facade()->fileSyncCloudApp()->update();

    for (const bool upload : { true, false }) {
        SCOPED_TRACE(upload ? "upload" : "download");
        fake.resetCounters();
        fake.clearRequests();
        Fault hold;
        hold.times = 1;
        if (upload)
            hold.delayMs = 60000;
        else
            hold.stallAfterBytes = 64 * 1024;
        fake.injectFault(upload ? Resource::SegmentUpload : Resource::SegmentDownload, hold);

        const QString path = upload ? local : documents(QStringLiteral("pulled.bin"));
        seen.insert(path, {});
        if (upload) {
            fake.putFile(user, disk, QStringLiteral("held.bin"), "an older copy");
            startUpload(path, QStringLiteral("held.bin"));
        } else {
            ASSERT_EQ(startDownload(path, QStringLiteral("pulled.bin")).second, path);
        }
        const QString key = facade()->fileSyncCloudTaskIdentifierForFilePath(path);
        ASSERT_TRUE(waitStarted(upload ? Resource::SegmentUpload : Resource::SegmentDownload));

        facade()->pauseFileSyncCloudTask(key);
        EXPECT_EQ(status(path, user), VLCloudTaskStatusPaused);
        EXPECT_FALSE(facade()->fileSyncCloudApp()->cloudTaskIsRunning(key));
        if (upload) // another device changes the file meanwhile
            fake.putFile(user, disk, QStringLiteral("held.bin"), "a newer copy");
        facade()->continueFileSyncCloudTask(key);
        EXPECT_EQ(status(path, user), VLCloudTaskStatusRunning);
        ASSERT_EQ(endStatus(path, user), VLCloudTaskStatusFinished);
        EXPECT_EQ(seen.value(path),
            (QList<int> { VLCloudTaskStatusRunning, VLCloudTaskStatusPaused, VLCloudTaskStatusRunning,
                VLCloudTaskStatusFinished }));
        if (!upload) {
            EXPECT_EQ(VLTestFiles::readFile(path), pulled);
            continue;
        }
        EXPECT_EQ(fake.fileContent(user, disk, QStringLiteral("held.bin")), content);
        for (const QString &entry : fake.tree(user, disk).keys())
            EXPECT_FALSE(entry.contains(QStringLiteral("conflicted"))) << entry.toStdString();
        QByteArray commit;
        for (const VLFakeHttpRequest &request : fake.requests()) {
            if (VLFakeFileSyncService::resourceOf(request.method, request.path) == Resource::RevisionCommit
                && request.path.endsWith("held.bin"))
                commit = request.body;
        }
        EXPECT_TRUE(commit.contains(R"("ow":true)")) << commit.toStdString();
    }
}

// A transfer that fails ends with a failed row; a cancelled one ends with no answer reaching its
// row, and the service sees no more of it.
TEST_F(CloudFacadeEngineTest, FailedAndCancelledTransfers)
{
    const QString user = signInNew(QStringLiteral("fail@example.com"));
    const QString disk = QStringLiteral("disk");
    ASSERT_TRUE(writeFile(documents(QStringLiteral("refused.txt")), "refused"));

    const struct {
        const char *what;
        bool upload;
        const char *name; // the local file's name and the cloud path
        std::optional<int> commitResult; // the service refuses the commit with this result
    } failures[] = {
        { "missing local file", true, "missing.txt", std::nullopt },
        { "commit refused as a conflict", true, "refused.txt", 6 },
        { "not in the cloud", false, "absent.txt", std::nullopt },
    };
    for (const auto &failure : failures) {
        SCOPED_TRACE(failure.what);
        if (failure.commitResult) {
            Fault refuse;
            refuse.times = 1;
            refuse.result = failure.commitResult;
            fake.injectFault(Resource::RevisionCommit, refuse);
        }
        const QString name = QString::fromLatin1(failure.name);
        const QString path = documents(name);
        seen.insert(path, {});
        if (failure.upload)
            startUpload(path, name);
        else
            startDownload(path, name);
        ASSERT_EQ(endStatus(path, user), VLCloudTaskStatusFailed);
        EXPECT_EQ(seen.value(path), (QList<int> { VLCloudTaskStatusRunning, VLCloudTaskStatusFailed }));
    }
    EXPECT_FALSE(QFileInfo::exists(documents(QStringLiteral("absent.txt"))));

    const QByteArray content = contentOf(5 * kMiB, 5);
    fake.putFile(user, disk, QStringLiteral("dropped.bin"), content);
    facade()->fileSyncCloudApp()->update();
    fake.resetCounters();
    // Both segments are fetched at once and both hold, so every request the transfer makes before
    // the cancel has reached the service when it is counted.
    Fault hold;
    hold.stallAfterBytes = 64 * 1024;
    fake.injectFault(Resource::SegmentDownload, hold);
    const QString path = documents(QStringLiteral("dropped.bin"));
    startDownload(path, QStringLiteral("dropped.bin"));
    const QString key = facade()->fileSyncCloudTaskIdentifierForFilePath(path);
    ASSERT_TRUE(
        VLWait::waitFor([&] { return fake.counters(Resource::SegmentDownload).requests >= 2; }, kTransferMs));
    facade()->deleteFileSyncCloudTaskIdentifierForFilePath(path);
    EXPECT_FALSE(facade()->fileSyncCloudApp()->cloudTaskWithIdentifier(key));
    EXPECT_FALSE(facade()->fileSyncCloudApp()->cloudTaskIsRunning(key));
    const VLFakeFileSyncService::Counters atCancel = fake.counters(Resource::SegmentDownload);

    // Whatever the engine answered the cancelled transfer has arrived by the end of a later one.
    Answer later;
    facade()->sendTextToCloudWithReturnBlock(QStringLiteral("after"), later.block());
    ASSERT_TRUE(VLWait::waitFor([&] { return later.result.has_value(); }, kTransferMs));
    drainAnswers();
    EXPECT_EQ(*later.result, kOk);
    EXPECT_EQ(status(path, user), VLCloudTaskStatusRunning) << "the row is the caller's to delete";
    EXPECT_EQ(fake.counters(Resource::SegmentDownload).requests, atCancel.requests);
    EXPECT_FALSE(QFileInfo::exists(path));
}

// A link, a text and an image land in the cloud folder under their screen names; a second store
// of a name still pending answers StillPending (-39), the guest NotSignedIn; both on a later turn.
TEST_F(CloudFacadeEngineTest, LinkTextAndImageAreStored)
{
    const QString disk = QStringLiteral("disk");
    Answer guest;
    facade()->sendTextToCloudWithReturnBlock(QStringLiteral("as guest"), guest.block());
    EXPECT_FALSE(guest.result.has_value());
    ASSERT_TRUE(VLWait::waitFor([&] { return guest.result.has_value(); }));
    EXPECT_EQ(*guest.result, CloudResult::of(CloudOutcome::NotSignedIn));

    const QString user = signInNew(QStringLiteral("store@example.com"));
    const QString image = QDir(homePath()).filePath(QStringLiteral("pictures/photo.png"));
    const QByteArray pixels = contentOf(300 * 1024, 9);
    ASSERT_TRUE(writeFile(image, pixels));
    const QString text = QStringLiteral("  short note\n");

    Answer link;
    Answer first;
    Answer second;
    Answer picture;
    facade()->sendURLToCloudWithTitleWithReturnBlock(
        QStringLiteral(R"(https://a.example/p?q="x")"), QStringLiteral("Example Page"), link.block());
    facade()->sendTextToCloudWithReturnBlock(text, first.block());
    facade()->sendTextToCloudWithReturnBlock(text, second.block());
    facade()->sendImageAtFilePathToCloudWithReturnBlock(image, picture.block());
    EXPECT_FALSE(second.result.has_value());
    ASSERT_TRUE(VLWait::waitFor(
        [&] { return link.result && first.result && second.result && picture.result; }, kTransferMs));
    EXPECT_EQ(*link.result, kOk);
    EXPECT_EQ(*first.result, kOk);
    EXPECT_EQ(*second.result, (CloudResult { CloudOutcome::StillPending, -39 }));
    EXPECT_EQ(*picture.result, kOk);
    EXPECT_EQ(fake.fileContent(user, disk, QStringLiteral("Example Page.vurl")),
        QByteArray(R"({"url":"https://a.example/p?q=\"x\""})"));
    EXPECT_EQ(fake.fileContent(user, disk, QStringLiteral("short note.txt")), text.toUtf8());
    EXPECT_EQ(fake.fileContent(user, disk, QStringLiteral("photo.png")), pixels);
    EXPECT_EQ(status(image, user), -1) << "stores keep no transfer row";
}

// The same user again changes nothing; sign-out pauses the running upload for good; another user
// gets a set of their own that works.
TEST_F(CloudFacadeEngineTest, ChangesOfUser)
{
    const QString first = signInNew(QStringLiteral("first@example.com"));
    const std::shared_ptr<CloudAppManager> built = facade()->getCloudAppManager();
    ASSERT_TRUE(built);
    Answer stored;
    facade()->sendTextToCloudWithReturnBlock(QStringLiteral("hello"), stored.block());
    ASSERT_TRUE(VLWait::waitFor([&] { return stored.result.has_value(); }, kTransferMs));
    ASSERT_GE(fake.counters(Resource::Token).requests, 1);
    facade()->accountChange();
    EXPECT_EQ(facade()->getCloudAppManager(), built);

    fake.resetCounters();
    Fault hold;
    hold.times = 1;
    hold.delayMs = 60000;
    fake.injectFault(Resource::SegmentUpload, hold);
    const QString upload = documents(QStringLiteral("upload.bin"));
    ASSERT_TRUE(writeFile(upload, contentOf(5 * kMiB, 1)));
    startUpload(upload, QStringLiteral("upload.bin"));
    ASSERT_TRUE(waitStarted(Resource::SegmentUpload));
    EXPECT_EQ(fake.counters(Resource::Token).requests, 0) << "no second sign-in of the engine";

    manager()->logoutAndClearUserData(false);
    facade()->accountChange();
    EXPECT_EQ(status(upload, first), VLCloudTaskStatusPaused);
    EXPECT_FALSE(facade()->getCloudAppManager());
    EXPECT_FALSE(facade()->fileSyncCloudApp());
    EXPECT_TRUE(startUpload(upload, QStringLiteral("upload.bin")).first.isNull()) << "guest";
    EXPECT_EQ(status(upload, first), VLCloudTaskStatusPaused);

    const QString second = signInNew(QStringLiteral("second@example.com"));
    const QString work
        = AppUtils::VLFilesPath() + QStringLiteral("/cloudservice_%1_%2").arg(second, AppUtils::deviceId());
    EXPECT_EQ(facade()->rootPath(), work);
    EXPECT_EQ(VLTestFiles::unixMode(work), 0700);
    const QString mine = documents(QStringLiteral("mine.txt"));
    ASSERT_TRUE(writeFile(mine, "second user's"));
    startUpload(mine, QStringLiteral("mine.txt"));
    ASSERT_EQ(endStatus(mine, second), VLCloudTaskStatusFinished);
    drainAnswers();
    EXPECT_EQ(fake.fileContent(second, QStringLiteral("disk"), QStringLiteral("mine.txt")), "second user's");
    EXPECT_EQ(status(upload, first), VLCloudTaskStatusPaused) << "nothing reached the first user's task";
    EXPECT_FALSE(fake.fileContent(first, QStringLiteral("disk"), QStringLiteral("upload.bin")).has_value());
}

// Starting a file-list transfer never makes the main thread wait for the shared database (a commit
// there waits for a busy disk, and the engine's progress writes take its lock): while another
// thread holds it, both starts return at once and answer once it is free.
TEST_F(CloudFacadeEngineTest, StartsDoNotWaitForTheSharedDatabase)
{
    const QString user = signInNew(QStringLiteral("held@example.com"));
    fake.putFile(user, QStringLiteral("disk"), QStringLiteral("down.bin"), "from the cloud");
    facade()->fileSyncCloudApp()->update();
    const QString local = documents(QStringLiteral("up.bin"));
    ASSERT_TRUE(writeFile(local, "to the cloud"));
    const auto common = VLDatabaseUtils::databaseQueueWithName(VLCommonDatabase);

    std::promise<void> entered;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> holding { false };
    std::thread holder([&] {
        common->inDatabase([&](VLDatabase *) {
            holding = true;
            entered.set_value();
            released.wait_for(std::chrono::seconds(20));
            holding = false;
        });
    });
    ASSERT_EQ(entered.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
    std::optional<QString> upKey;
    std::optional<QString> downFile;
    facade()->sendFileAtPathNamed(
        local, QStringLiteral("up.bin"), [&upKey](const QString &key, const QString &) { upKey = key; });
    facade()->getFileToPathNamed(documents(QStringLiteral("down.bin")), QStringLiteral("down.bin"),
        [&downFile](const QString &, const QString &file) { downFile = file; });
    EXPECT_TRUE(holding.load()) << "a start waited for the shared database";
    release.set_value();
    holder.join();

    ASSERT_TRUE(VLWait::waitFor([&] { return upKey && downFile; }, kTransferMs));
    EXPECT_FALSE(upKey->isEmpty());
    EXPECT_EQ(*downFile, documents(QStringLiteral("down.bin")));
    EXPECT_EQ(endStatus(local, user), VLCloudTaskStatusFinished);
    EXPECT_EQ(endStatus(*downFile, user), VLCloudTaskStatusFinished);
    EXPECT_EQ(fake.fileContent(user, QStringLiteral("disk"), QStringLiteral("up.bin")), "to the cloud");
    EXPECT_EQ(VLTestFiles::readFile(*downFile), "from the cloud");
}

// Without a file-sync service nothing starts, and every request fails on a later turn.
TEST_F(CloudFacadeEngineTest, WithoutServiceRequestsFailLater)
{
    VLServiceSettings::setOverride(QStringLiteral("fileSyncHost"), QString(QLatin1String("")));
    const QString user = signInNew(QStringLiteral("nohost@example.com"));
    ASSERT_TRUE(facade()->getCloudAppManager());
    EXPECT_FALSE(facade()->getCloudAppManager()->engineStarted());

    const QString local = documents(QStringLiteral("local.txt"));
    ASSERT_TRUE(writeFile(local, "local"));
    Answer text;
    Answer tab;
    facade()->sendTextToCloudWithReturnBlock(QStringLiteral("text"), text.block());
    facade()->sendTabWithReturnBlock(
        { QStringLiteral("T"), QStringLiteral("https://t.example/"), QStringLiteral("tab-1"), {} },
        tab.block());
    facade()->sendFileAtPathNamed(local, QStringLiteral("local.txt"));
    std::optional<QString> destination;
    facade()->getFileToPathNamed(documents(QStringLiteral("cloud.txt")), QStringLiteral("cloud.txt"),
        [&destination](const QString &, const QString &file) { destination = file; });
    EXPECT_FALSE(text.result || tab.result);
    ASSERT_TRUE(VLWait::waitFor([&] { return text.result && tab.result && destination; }));
    const CloudResult notStarted { CloudOutcome::NotStarted, -16 };
    EXPECT_EQ(*text.result, notStarted);
    EXPECT_EQ(*tab.result, notStarted);
    EXPECT_EQ(endStatus(local, user), VLCloudTaskStatusFailed);
    EXPECT_EQ(endStatus(*destination, user), VLCloudTaskStatusFailed);
}

// Quit while a download runs: the row is paused and the partial file stays; after a restart the
// same download continues from what arrived instead of starting over.
TEST_F(CloudFacadeEngineTest, QuitMidDownloadThenContinueResumes)
{
    const QString email = QStringLiteral("quit@example.com");
    const QString user = signInNew(email);
    const qint64 size = 9 * kMiB;
    const QByteArray content = contentOf(size, 3);
    fake.putFile(user, QStringLiteral("disk"), QStringLiteral("big.bin"), content);
    facade()->fileSyncCloudApp()->update();
    Fault hold; // the second segment hangs
    hold.skip = 1;
    hold.times = 1;
    hold.stallAfterBytes = 64 * 1024;
    fake.injectFault(Resource::SegmentDownload, hold);
    const QString destination
        = startDownload(documents(QStringLiteral("big.bin")), QStringLiteral("big.bin")).second;
    ASSERT_TRUE(VLWait::waitFor(
        [&] {
            const auto row = FileDBManager::getCloudTaskDBItemAtPathForUser(destination, user);
            return row && row->currentProgress >= VLFakeFileSyncService::kSegmentSize;
        },
        kTransferMs));

    facade()->applicationWillTerminate();
    EXPECT_EQ(status(destination, user), VLCloudTaskStatusPaused);
    EXPECT_FALSE(facade()->getCloudAppManager());
    VLSingleton::cleanup();

    manager()->initlizedWithVersionAppIdDeviceDeviceTokenPkgType(
        "4.0", "dozodi", QString(40, QLatin1Char('a')), QString(), VLPkgType);
    fake.resetCounters();
    signInAgain(email);
    EXPECT_EQ(status(destination, user), VLCloudTaskStatusPaused);
    EXPECT_EQ(startDownload(destination, QStringLiteral("big.bin")).second, destination)
        << "the same download, not a new file beside it";
    EXPECT_EQ(status(destination, user), VLCloudTaskStatusRunning);
    ASSERT_EQ(endStatus(destination, user), VLCloudTaskStatusFinished);
    EXPECT_EQ(VLTestFiles::readFile(destination), content);
    EXPECT_LE(
        fake.counters(Resource::SegmentDownload).bytesServed, size - VLFakeFileSyncService::kSegmentSize)
        << "the segment that had arrived is not fetched again";
}

// The page of the published tabs: the signed-in user and this device's cloud id, only with a host.
TEST_F(CloudFacadeEngineTest, TabPageAddress)
{
    const QString host = QStringLiteral("https://tabs.example");
    VLServiceSettings::setOverride(QStringLiteral("tabsPageHost"), host);
    EXPECT_TRUE(CloudAppDelegate::generateTabURL().isEmpty()) << "guest";
    const QString user = signInNew(QStringLiteral("tabs@example.com"));
    const QString url = CloudAppDelegate::generateTabURL();
    const QRegularExpression shape(QStringLiteral(
        "^https://tabs\\.example/\\?userid=(\\d+)&deviceid=([0-9a-f]{32}4e840000)&lang=(en|cn)$"));
    const QRegularExpressionMatch match = shape.match(url);
    ASSERT_TRUE(match.hasMatch()) << url.toStdString();
    EXPECT_EQ(match.captured(1), user);
    EXPECT_EQ(match.captured(3), SystemUtils::isHans() ? "cn" : "en");

    VLServiceSettings::setOverride(QStringLiteral("tabsPageHost"), QString(QLatin1String("")));
    EXPECT_TRUE(CloudAppDelegate::generateTabURL().isEmpty());
}

} // namespace
