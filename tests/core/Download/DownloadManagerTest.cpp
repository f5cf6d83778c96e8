// The download manager against a loopback origin: statuses, the transfer slots, the stall
// time-out, resuming judged by the final file's SHA-256 and the requests sent, quit and restart.
#include "core/Databases/FileDBManager.h"
#include "core/Download/VLDownloadDelegate.h"
#include "core/Security/VLNetworkCookieJar.h"
#include "platform/VLAppHome.h"
#include "platform/VLLocalization.h"
#include "platform/VLNotificationCenter.h"
#include "platform/VLStringFormat.h"
#include "platform/VLUserDefaults.h"
#include "tests/core/Download/DownloadFixture.h"
#include "tests/fakes/VLFakeDownloadOrigin.h"
#include "tests/support/VLTestFiles.h"
#include "tests/support/VLWaitFor.h"
#include "tests/support/core/VLFullDatabaseDisk.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkProxy>
#include <QNetworkReply>

#include <gtest/gtest.h>

#include <optional>

#include <sys/stat.h>

namespace {

struct RecordingDelegate : VLDownloadDelegate {
    QStringList events;
    QList<qint64> progress;
    QStringList failures; // the messages of the failures
    void downloadDidStart(quint32 id) override { events << QStringLiteral("start %1").arg(id); }
    void downloadDidFinish(quint32 id) override { events << QStringLiteral("finish %1").arg(id); }
    void downloadDidFailWithError(quint32 id, int code, const QString &message) override
    {
        events << QStringLiteral("fail %1 %2").arg(id).arg(code);
        failures << message;
    }
    void downloadDidReceiveBytesExpectedLength(quint32, qint64 bytes, qint64) override { progress << bytes; }
};

class DownloadManagerTest : public DownloadFixture {
protected:
    void SetUp() override
    {
        DownloadFixture::SetUp();
        ASSERT_TRUE(origin.start());
        VLNotificationCenter::defaultCenter().addObserver(
            this, VLDownloadedNotification, [this](const VLNotification &n) {
                if (n.object.has_value())
                    facts.append(n.objectAs<VLDownloadTransferFacts>());
                ++notifications;
            });
        addCleanup([this] { VLNotificationCenter::defaultCenter().removeObserver(this); });
    }

    quint32 add(const QString &name, const QList<QPair<QByteArray, QByteArray>> &headers = {})
    {
        QNetworkRequest request { QUrl(origin.fileUrl(name)) };
        for (const auto &h : headers)
            request.setRawHeader(h.first, h.second);
        return manager()->addDownloadTaskWithRequest(
            request, "application/octet-stream", QString(), -1, name);
    }
    bool waitForStatus(quint32 id, int status, int ms = 30000)
    {
        return VLWait::waitFor(
            [&] { return statusOf(id) == status && manager()->runningTransferCount() == 0; }, ms);
    }
    QList<QByteArray> rangesSent(const QString &name)
    {
        QList<QByteArray> ranges;
        for (const VLFakeHttpRequest &r : origin.requests())
            if (r.path == "/files/" + name.toUtf8())
                ranges << r.header("range");
        return ranges;
    }

    VLFakeDownloadOrigin origin;
    QList<VLDownloadTransferFacts> facts;
    int notifications = 0;
};

TEST_F(DownloadManagerTest, AFileEndsInDocumentsWithItsRowAndOrigin)
{
    const QByteArray body = content(300 * 1024);
    origin.setFile("report.pdf", body);
    RecordingDelegate delegate;
    manager()->setDelegate(&delegate);
    const quint32 id
        = add("report.pdf", { { "x-vo-request-identifier", "req-7" }, { "Cookie", "secret=1" } });
    ASSERT_NE(id, VLDownloadManager::InvalidTaskId);
    EXPECT_EQ(statusOf(id), VLDownloadStatusStarted);
    EXPECT_TRUE(manager()->taskIsRunningAtPath(inDocuments("report.pdf")));
    ASSERT_TRUE(waitForStatus(id, VLDownloadStatusFinished));
    manager()->setDelegate(nullptr);

    EXPECT_EQ(sha256OfFile(inDocuments("report.pdf")), sha256(body));
    EXPECT_FALSE(QFile::exists(inDocuments("report.pdf.download")));
    EXPECT_EQ(VLTestFiles::unixMode(inDocuments("report.pdf")), 0600);
    EXPECT_EQ(expectedOf(id), body.size());
    EXPECT_FALSE(manager()->taskIsRunningAtPath(inDocuments("report.pdf")));
    EXPECT_EQ(common()->intForQuery(QStringLiteral("SELECT systemtype FROM filestatus WHERE filepath=?"),
                  { inDocuments("report.pdf") }),
        1);
    EXPECT_EQ(
        common()->stringForQuery(QStringLiteral("SELECT date FROM download WHERE id=?"), { id }).size(), 20);
    // The stored request keeps the identifier, never the cookie.
    const QByteArray stored
        = common()->dataForQuery(QStringLiteral("SELECT request FROM download WHERE id=?"), { id });
    EXPECT_TRUE(stored.contains("req-7"));
    EXPECT_FALSE(stored.contains("secret"));

    EXPECT_EQ(delegate.events.first(), QStringLiteral("start %1").arg(id));
    EXPECT_EQ(delegate.events.last(), QStringLiteral("finish %1").arg(id));
    EXPECT_EQ(delegate.progress.last(), body.size());
    ASSERT_FALSE(facts.isEmpty());
    EXPECT_TRUE(facts.last().complete);
    EXPECT_EQ(facts.last().destinationPath, inDocuments("report.pdf"));
    EXPECT_EQ(facts.last().requestHeaders.value("x-vo-request-identifier"), "req-7");
    EXPECT_EQ(facts.last().responseStatusCode, 200);
}

TEST_F(DownloadManagerTest, ErrorStatusesFailBeforeAByteIsWritten)
{
    for (int status : { 404, 500 }) {
        SCOPED_TRACE(status);
        const QString name = QStringLiteral("e%1.bin").arg(status);
        origin.setFile(name, content(1000));
        VLFakeDownloadOrigin::Faults faults;
        faults.nextStatuses = { status };
        origin.setFaults(name, faults);
        const quint32 id = add(name);
        ASSERT_TRUE(waitForStatus(id, VLDownloadStatusFailed));
        EXPECT_FALSE(QFile::exists(inDocuments(name)));
        EXPECT_FALSE(QFile::exists(inDocuments(name + ".download")));
        EXPECT_FALSE(manager()->taskIsRunningAtPath(inDocuments(name)));
        EXPECT_EQ(facts.last().responseStatusCode, status);
    }
}

TEST_F(DownloadManagerTest, AFailedInsertLeavesNoTrace)
{
    common()->inDatabase([](VLDatabase *db) { db->executeUpdate(QStringLiteral("DROP TABLE download")); });
    origin.setFile("a.bin", content(10));
    EXPECT_EQ(add("a.bin"), VLDownloadManager::InvalidTaskId);
    QCoreApplication::processEvents();
    EXPECT_EQ(manager()->waitingTransferCount() + manager()->runningTransferCount(), 0);
    EXPECT_EQ(common()->intForQuery(QStringLiteral("SELECT COUNT(*) FROM filestatus")), 0);
    EXPECT_EQ(notifications, 0);
    EXPECT_EQ(origin.requestCount("/files/"), 0);
}

TEST_F(DownloadManagerTest, TwoTransfersAtATime)
{
    VLFakeDownloadOrigin::Faults slow;
    slow.throttleBytesPerSecond = 200 * 1024;
    QList<quint32> ids;
    for (const QString name : { "1.bin", "2.bin", "3.bin" }) {
        origin.setFile(name, content(40 * 1024, name.at(0).digitValue()));
        origin.setFaults(name, slow);
        ids << add(name);
    }
    ASSERT_TRUE(VLWait::waitFor([&] { return origin.requestCount("/files/") == 2; }));
    EXPECT_EQ(manager()->runningTransferCount(), 2);
    EXPECT_EQ(manager()->waitingTransferCount(), 1);
    EXPECT_EQ(statusOf(ids[2]), VLDownloadStatusStarted);
    for (quint32 id : ids)
        ASSERT_TRUE(waitForStatus(id, VLDownloadStatusFinished));
    EXPECT_EQ(origin.requestCount("/files/"), 3);
    EXPECT_EQ(sha256OfFile(inDocuments("3.bin")), sha256(content(40 * 1024, 3)));
}

TEST_F(DownloadManagerTest, AStalledTransferFailsAndKeepsItsBytes)
{
    // The origin holds the connection open without a byte more: only the stall time-out set here
    // (not the default of many seconds) ends the transfer, and its failure says so.
    manager()->setStallTimeoutMs(300);
    RecordingDelegate delegate;
    manager()->setDelegate(&delegate);
    addCleanup([] { manager()->setDelegate(nullptr); });
    origin.setFile("s.bin", content(100 * 1024));
    VLFakeDownloadOrigin::Faults faults;
    faults.stallAfterBytes = 10 * 1024;
    faults.stallTimes = 1;
    origin.setFaults("s.bin", faults);
    const quint32 id = add("s.bin");
    ASSERT_TRUE(waitForStatus(id, VLDownloadStatusFailed));
    EXPECT_EQ(delegate.events.last(), QStringLiteral("fail %1 %2").arg(id).arg(QNetworkReply::TimeoutError));
    EXPECT_EQ(delegate.failures, QStringList { QStringLiteral("no data for 0.3 seconds") });
    EXPECT_EQ(QFileInfo(inDocuments("s.bin.download")).size(), 10 * 1024);
    // A slow transfer that keeps moving is not a stall.
    VLFakeDownloadOrigin::Faults slow;
    slow.throttleBytesPerSecond = 100 * 1024;
    origin.setFaults("s.bin", slow);
    manager()->resumeTask(id);
    ASSERT_TRUE(waitForStatus(id, VLDownloadStatusFinished));
    EXPECT_EQ(sha256OfFile(inDocuments("s.bin")), sha256(content(100 * 1024)));
}

// The origin closes the connection in the middle of the answer: the task fails with the part
// kept, and a resume asks only for the rest. Qt's HTTP layer may send the first request once more
// on its own after such a close (see below), so the requests are not counted here.
TEST_F(DownloadManagerTest, AConnectionClosedMidwayFailsAndKeepsItsBytes)
{
    const QByteArray body = content(256 * 1024, 3);
    origin.setFile("c.bin", body);
    VLFakeDownloadOrigin::Faults cut;
    cut.dropAfterBytes = 64 * 1024;
    cut.dropTimes = 1;
    origin.setFaults("c.bin", cut);
    const quint32 id = add("c.bin");
    ASSERT_TRUE(waitForStatus(id, VLDownloadStatusFailed));
    EXPECT_EQ(QFileInfo(inDocuments("c.bin.download")).size(), 64 * 1024);
    manager()->resumeTask(id);
    ASSERT_TRUE(waitForStatus(id, VLDownloadStatusFinished));
    EXPECT_EQ(sha256OfFile(inDocuments("c.bin")), sha256(body));
    EXPECT_TRUE(rangesSent("c.bin").contains("bytes=65536-"));
}

// The first transfer stops after 64 KiB and fails for want of data (status -1, the part kept),
// the origin then answers the resume as the case says, and the task is resumed until it finishes.
// The origin falls silent rather than closing the connection: a close in the middle of an answer
// makes Qt's HTTP layer now and then finish the reply short without an error and send the same
// request again on its own, on a new connection, until the reply is deleted; that copy reaches
// the origin after the failure, is counted with the resume's requests and takes the answer
// meant for the resume.
TEST_F(DownloadManagerTest, ResumeIsJudgedByTheFinalFile)
{
    const int size = 256 * 1024;
    const QByteArray first = content(size, 1);
    const QByteArray changed = content(size, 2);
    struct Case {
        const char *what;
        std::function<void(VLFakeDownloadOrigin &, const QString &)> between; // after the cut
        bool validators;
        QByteArray finalContent;
        QList<QByteArray> ranges; // the Range header of every request after the cut, in order
        int resumes;
    };
    const QList<Case> cases {
        { "range honoured", [](auto &, auto &) {}, true, first, { "bytes=65536-" }, 1 },
        { "range ignored",
            [](VLFakeDownloadOrigin &o, const QString &n) {
                VLFakeDownloadOrigin::Faults f;
                f.ignoreRange = true;
                o.setFaults(n, f);
            },
            true, first, { "bytes=65536-" }, 1 },
        { "file changed", [&](VLFakeDownloadOrigin &o, const QString &n) { o.setFile(n, changed); }, true,
            changed, { "bytes=65536-" }, 1 },
        { "416 starts again",
            [](VLFakeDownloadOrigin &o, const QString &n) {
                VLFakeDownloadOrigin::Faults f;
                f.nextStatuses = { 416 };
                o.setFaults(n, f);
            },
            true, first, { "bytes=65536-", "" }, 1 },
        { "no validator", [](auto &, auto &) {}, false, first, { "" }, 1 },
        { "error answer keeps the part",
            [](VLFakeDownloadOrigin &o, const QString &n) {
                VLFakeDownloadOrigin::Faults f;
                f.nextStatuses = { 500 };
                o.setFaults(n, f);
            },
            true, first, { "bytes=65536-", "bytes=65536-" }, 2 },
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString name = QStringLiteral("r%1.bin").arg(++n);
        origin.setFile(name, first);
        VLFakeDownloadOrigin::Faults cut;
        cut.stallAfterBytes = 64 * 1024;
        cut.stallTimes = 1;
        cut.sendValidators = c.validators;
        origin.setFaults(name, cut);
        manager()->setStallTimeoutMs(400);
        const quint32 id = add(name);
        ASSERT_TRUE(waitForStatus(id, VLDownloadStatusFailed));
        ASSERT_EQ(QFileInfo(inDocuments(name + ".download")).size(), 64 * 1024);
        manager()->setStallTimeoutMs(VLDownloadTransfer::defaultStallTimeoutMs);
        const int sentBefore = int(rangesSent(name).size());
        VLFakeDownloadOrigin::Faults plain;
        plain.sendValidators = c.validators;
        origin.setFaults(name, plain);
        c.between(origin, name);
        for (int i = 0; i < c.resumes; ++i) {
            manager()->resumeTask(id);
            ASSERT_TRUE(VLWait::waitFor([&] {
                return (statusOf(id) == VLDownloadStatusFinished || statusOf(id) == VLDownloadStatusFailed)
                    && manager()->runningTransferCount() == 0;
            }));
            if (i + 1 < c.resumes) {
                EXPECT_EQ(statusOf(id), VLDownloadStatusFailed);
                EXPECT_EQ(QFileInfo(inDocuments(name + ".download")).size(), 64 * 1024);
            }
        }
        EXPECT_EQ(statusOf(id), VLDownloadStatusFinished);
        EXPECT_EQ(sha256OfFile(inDocuments(name)), sha256(c.finalContent));
        EXPECT_EQ(rangesSent(name).mid(sentBefore), c.ranges);
    }
}

TEST_F(DownloadManagerTest, PauseKeepsThePartAndResumeAsksForTheRest)
{
    const QByteArray body = content(400 * 1024);
    origin.setFile("p.bin", body);
    // The first answer holds still after a part, so the pause comes before the end however late a
    // busy machine looks at the file.
    const qint64 part = 160 * 1024;
    VLFakeDownloadOrigin::Faults slow;
    slow.throttleBytesPerSecond = 400 * 1024;
    slow.stallAfterBytes = part;
    slow.stallTimes = 1;
    origin.setFaults("p.bin", slow);
    RecordingDelegate delegate;
    manager()->setDelegate(&delegate);
    const quint32 id = add("p.bin");
    ASSERT_TRUE(VLWait::waitFor([&] { return QFileInfo(inDocuments("p.bin.download")).size() == part; }));
    manager()->cancelTask(id);
    EXPECT_EQ(statusOf(id), VLDownloadStatusPaused);
    EXPECT_FALSE(manager()->taskIsRunningAtPath(inDocuments("p.bin")));
    EXPECT_EQ(QFileInfo(inDocuments("p.bin.download")).size(), part);
    manager()->resumeTask(id);
    EXPECT_EQ(statusOf(id), VLDownloadStatusResumed);
    ASSERT_TRUE(waitForStatus(id, VLDownloadStatusFinished));
    manager()->setDelegate(nullptr);
    EXPECT_EQ(sha256OfFile(inDocuments("p.bin")), sha256(body));
    EXPECT_EQ(rangesSent("p.bin").last(), "bytes=" + QByteArray::number(part) + "-");
    EXPECT_EQ(origin.requests().last().header("if-range"), origin.etagOf("p.bin"));
    // About a second of transfer: progress comes at most ten times a second, the last one exact.
    EXPECT_LE(delegate.progress.size(), 30);
    EXPECT_EQ(delegate.progress.last(), body.size());
}

TEST_F(DownloadManagerTest, QuitPausesAndTheNextRunContinues)
{
    const QByteArray body = content(300 * 1024);
    origin.setFile("q.bin", body);
    origin.setFile("mine.bin", content(100));
    // The first answer holds still after a part: the quit comes mid-file however late a busy
    // machine looks.
    VLFakeDownloadOrigin::Faults slow;
    slow.throttleBytesPerSecond = 300 * 1024;
    slow.stallAfterBytes = 100 * 1024;
    slow.stallTimes = 1;
    origin.setFaults("q.bin", slow);
    const quint32 running = add("q.bin");
    const quint32 userPaused = add("mine.bin");
    manager()->cancelTask(userPaused);
    ASSERT_TRUE(
        VLWait::waitFor([&] { return QFileInfo(inDocuments("q.bin.download")).size() == 100 * 1024; }));
    // A row that a run which died left running.
    const quint32 died = insertRow("died.bin", VLDownloadStatusStarted, 0,
        QByteArray("{\"url\":\"") + origin.fileUrl("died.bin").toUtf8() + "\",\"headers\":{}}");
    origin.setFile("died.bin", content(5000, 9));

    manager()->cancelAllTask();
    EXPECT_EQ(statusOf(running), VLDownloadStatusPaused);
    EXPECT_EQ(statusOf(died), VLDownloadStatusPaused);
    // The next run: nothing of this manager is left.
    VLDownloadManager::cleanup();
    VLUserDefaults::resetStandardUserDefaults();
    origin.setFaults("q.bin", {});

    manager()->resumeAllDownloadingTask();
    ASSERT_TRUE(waitForStatus(running, VLDownloadStatusFinished));
    ASSERT_TRUE(waitForStatus(died, VLDownloadStatusFinished));
    EXPECT_EQ(statusOf(userPaused), VLDownloadStatusPaused);
    EXPECT_EQ(sha256OfFile(inDocuments("q.bin")), sha256(body));
    EXPECT_TRUE(rangesSent("q.bin").last().startsWith("bytes="));
    EXPECT_EQ(sha256OfFile(inDocuments("died.bin")), sha256(content(5000, 9)));
    EXPECT_FALSE(VLUserDefaults::standardUserDefaults().objectForKey("download_paused_on_quit").isValid());
}

// Made the process's file system for the databases before any of them opens.
const bool kFullDatabaseDiskInstalled = VLFullDatabaseDisk::install();

// The disk under both the Documents folder and the database fills during a transfer: the file
// cannot be written, and neither can the record of its failure. This run knows the task failed and
// why (its records say so, an activation does not start it again, quitting does not remember it as
// running); the row keeps what the next run needs, and the next run continues the part the disk
// kept with a range request. The temporary file leads to the system's "full" device.
TEST_F(DownloadManagerTest, AFailureTheFullDatabaseCannotRecordIsKnownAndTheNextRunContinues)
{
    ASSERT_TRUE(kFullDatabaseDiskInstalled);
    if (!QFileInfo(QStringLiteral("/dev/full")).exists())
        GTEST_SKIP() << "no full device here";
    addCleanup([] { VLFullDatabaseDisk::setFull(QString()); });
    const QByteArray body = content(200 * 1024, 4);
    origin.setFile("full.bin", body);
    const QString database = common()->path();
    // Full from the first progress on: the row took the answer's validator just before.
    std::optional<quint32> watched;
    const VLNotificationCenter::Token filling = VLNotificationCenter::defaultCenter().addObserver(
        &watched, VLDownloadedNotification, [&](const VLNotification &n) {
            if (watched && n.object.has_value() && n.objectAs<VLDownloadTransferFacts>().taskId == *watched)
                VLFullDatabaseDisk::setFull(database);
        });
    addCleanup([filling] { VLNotificationCenter::defaultCenter().removeObserver(filling); });
    const quint32 id = add("full.bin");
    ASSERT_NE(id, VLDownloadManager::InvalidTaskId);
    watched = id;
    const QString temporary = inDocuments("full.bin.download");
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/full"), temporary));
    ASSERT_TRUE(VLWait::waitFor(
        [&] { return !manager()->failureReason(id).isEmpty() && manager()->runningTransferCount() == 0; }));
    VLNotificationCenter::defaultCenter().removeObserver(filling);
    EXPECT_EQ(statusOf(id), VLDownloadStatusStarted) << "the database took the failure";
    const std::optional<VLDownloadFileMsg> record
        = manager()->getDownloadFileMsgAtPath(inDocuments("full.bin"));
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->downloadStatus, VLDownloadStatusFailed);
    ASSERT_EQ(manager()->allDownloadFileMsgs().size(), 1);
    EXPECT_EQ(manager()->allDownloadFileMsgs().first().downloadStatus, VLDownloadStatusFailed);
    manager()->resumeAllDownloadingTask();
    EXPECT_EQ(manager()->waitingTransferCount() + manager()->runningTransferCount(), 0);
    manager()->cancelAllTask();
    EXPECT_FALSE(VLUserDefaults::standardUserDefaults().objectForKey("download_paused_on_quit").isValid());

    // The next run, with room again and the part the disk kept (the full device kept nothing).
    VLFullDatabaseDisk::setFull(QString());
    ASSERT_TRUE(QFile::remove(temporary));
    const qint64 kept = 64 * 1024;
    ASSERT_TRUE(VLTestFiles::writeFile(temporary, body.left(kept)));
    VLDownloadManager::cleanup();
    VLUserDefaults::resetStandardUserDefaults();
    manager()->resumeAllDownloadingTask();
    ASSERT_TRUE(waitForStatus(id, VLDownloadStatusFinished));
    EXPECT_EQ(sha256OfFile(inDocuments("full.bin")), sha256(body));
    EXPECT_EQ(rangesSent("full.bin").last(), "bytes=" + QByteArray::number(kept) + "-");
}

TEST_F(DownloadManagerTest, DownloadByAddressCarriesTheIdentifier)
{
    origin.setFile("image.png", content(2000));
    manager()->downloadResourceAtURLWithIdentifier(origin.fileUrl("image.png"), "send-42");
    ASSERT_TRUE(VLWait::waitFor([&] { return rowCount() == 1; }));
    const quint32 id = common()->intForQuery(QStringLiteral("SELECT id FROM download"));
    ASSERT_TRUE(waitForStatus(id, VLDownloadStatusFinished));
    EXPECT_EQ(sha256OfFile(inDocuments("image.png")), sha256(content(2000)));
    ASSERT_FALSE(facts.isEmpty());
    for (const VLDownloadTransferFacts &f : facts)
        EXPECT_EQ(f.requestHeaders.value("x-vo-request-identifier"), "send-42");
    QNetworkRequest marked { QUrl(origin.fileUrl("image.png")) };
    EXPECT_EQ(VLURLProtocol::delegateForRequest(marked), nullptr);
}

TEST_F(DownloadManagerTest, RemoveDeletesOnlyTheTasksOwnFiles)
{
    origin.setFile("r.bin", content(200 * 1024));
    // Held still after a part: the transfer is under way when it is removed.
    VLFakeDownloadOrigin::Faults slow;
    slow.throttleBytesPerSecond = 100 * 1024;
    slow.stallAfterBytes = 64 * 1024;
    slow.stallTimes = 1;
    origin.setFaults("r.bin", slow);
    const quint32 id = add("r.bin");
    ASSERT_TRUE(VLWait::waitFor([&] { return QFileInfo(inDocuments("r.bin.download")).size() > 0; }));
    manager()->removeTask(id);
    EXPECT_EQ(rowCount(), 0);
    EXPECT_FALSE(QFile::exists(inDocuments("r.bin.download")));
    EXPECT_EQ(manager()->runningTransferCount(), 0);
    // A row whose paths lead out of Documents removes nothing there.
    const QString outside = homePath() + "/keep.txt";
    ASSERT_TRUE(VLTestFiles::writeFile(outside, "keep"));
    quint32 evil = 0;
    common()->inDatabase([&](VLDatabase *db) {
        evil = quint32(db->insertIntoTableWithContentValues(VLDownloadTable,
            { { VLDownloadColumnDestFile, outside },
                { VLDownloadColumnTempFile, documents() + "/../keep.txt" }, { VLDownloadColumnStatus, 0 } }));
    });
    manager()->removeTask(evil);
    EXPECT_TRUE(QFile::exists(outside));
}

TEST_F(DownloadManagerTest, AFileThatTookTheNameMeanwhileStays)
{
    origin.setFile("c.pdf", content(100 * 1024));
    VLFakeDownloadOrigin::Faults slow;
    slow.throttleBytesPerSecond = 200 * 1024;
    origin.setFaults("c.pdf", slow);
    const quint32 id = add("c.pdf");
    ASSERT_TRUE(VLTestFiles::writeFile(inDocuments("c.pdf"), "someone else's"));
    ASSERT_TRUE(waitForStatus(id, VLDownloadStatusFinished));
    EXPECT_EQ(VLTestFiles::readFile(inDocuments("c.pdf")), "someone else's");
    EXPECT_EQ(destOf(id), inDocuments("c(1).pdf"));
    EXPECT_EQ(sha256OfFile(inDocuments("c(1).pdf")), sha256(content(100 * 1024)));
    // Fetched again, the task replaces its own file.
    origin.setFaults("c.pdf", {});
    manager()->resumeTask(id);
    ASSERT_TRUE(waitForStatus(id, VLDownloadStatusFinished));
    EXPECT_EQ(destOf(id), inDocuments("c(1).pdf"));
    EXPECT_FALSE(QFile::exists(inDocuments("c(2).pdf")));
}

TEST_F(DownloadManagerTest, DownloadsTheEngineFetchesEndInPlaceOrFail)
{
    RecordingDelegate delegate;
    manager()->setDelegate(&delegate);
    // The engine writes in a folder only the user may enter, and with the process's umask.
    const mode_t umask = ::umask(022);
    QString temp = VLDownloadManager::newEngineTransferPath();
    EXPECT_EQ(QFileInfo(QFileInfo(temp).absolutePath()).permissions() & 0x7777,
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadUser
            | QFileDevice::WriteUser | QFileDevice::ExeUser);
    EXPECT_NE(VLDownloadManager::newEngineTransferPath(), temp);
    int cancelled = 0;
    const quint32 blob = manager()->addEngineDownloadTask(
        QUrl("blob:http://127.0.0.1/1"), "text/plain", 5, "made.txt", [&] { ++cancelled; }, temp);
    ASSERT_NE(blob, VLDownloadManager::InvalidTaskId);
    ASSERT_TRUE(VLTestFiles::writeFile(temp, "hello"));
    ASSERT_TRUE(QFile::setPermissions(temp,
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther));
    manager()->engineDownloadProgress(blob, 0, 5);
    // Within the rate limit of the first report: held back, yet the list ends on the full count.
    manager()->engineDownloadProgress(blob, 5, 5);
    manager()->engineDownloadFinished(blob, true);
    EXPECT_EQ(statusOf(blob), VLDownloadStatusFinished);
    EXPECT_EQ(VLTestFiles::readFile(inDocuments("made.txt")), "hello");
    EXPECT_EQ(QFileInfo(inDocuments("made.txt")).permissions() & 0x7777,
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser);
    ::umask(umask);
    EXPECT_TRUE(facts.last().complete);
    ASSERT_FALSE(delegate.progress.isEmpty());
    EXPECT_EQ(delegate.progress.last(), 5);

    // A data: address carries the whole file; its row keeps the header only.
    const QByteArray payload(200000, 'x');
    temp = VLDownloadManager::newEngineTransferPath();
    const quint32 inline_ = manager()->addEngineDownloadTask(
        QUrl("data:text/plain," + payload), "text/plain", payload.size(), "inline.txt", [] {}, temp);
    ASSERT_NE(inline_, VLDownloadManager::InvalidTaskId);
    EXPECT_LT(
        common()->intForQuery(QStringLiteral("SELECT length(request) FROM download WHERE id=?"), { inline_ }),
        4096);
    manager()->engineDownloadFinished(inline_, false);
    EXPECT_EQ(statusOf(inline_), VLDownloadStatusFailed);

    temp = VLDownloadManager::newEngineTransferPath();
    const quint32 post = manager()->addEngineDownloadTask(
        QUrl("http://127.0.0.1/form"), QString(), -1, "answer.pdf", [&] { ++cancelled; }, temp);
    ASSERT_TRUE(VLTestFiles::writeFile(temp, "part"));
    manager()->cancelAllTask();
    EXPECT_EQ(cancelled, 1);
    EXPECT_EQ(statusOf(post), VLDownloadStatusFailed);
    EXPECT_FALSE(QFile::exists(temp));
    manager()->resumeAllDownloadingTask();
    manager()->resumeTask(post);
    EXPECT_EQ(statusOf(post), VLDownloadStatusFailed);
    EXPECT_EQ(manager()->waitingTransferCount(), 0);
    manager()->setDelegate(nullptr);
}

TEST_F(DownloadManagerTest, TransfersSendTheBrowsersCookiesAndUserAgent)
{
    QNetworkCookie cookie("session", "abc");
    cookie.setDomain("127.0.0.1");
    cookie.setPath("/");
    VLNetworkCookieJar::sharedCookieJar()->addCookie(cookie);
    VLNetworkCookieJar::setUserAgent("TabletBrowser/1.0");
    addCleanup([cookie] {
        VLNetworkCookieJar::sharedCookieJar()->removeCookie(cookie);
        VLNetworkCookieJar::setUserAgent(QString());
    });
    origin.setFile("c.bin", content(100));
    const quint32 id = add("c.bin");
    ASSERT_TRUE(waitForStatus(id, VLDownloadStatusFinished));
    const VLFakeHttpRequest sent = origin.requests().last();
    EXPECT_EQ(sent.header("cookie"), "session=abc");
    EXPECT_EQ(sent.header("user-agent"), "TabletBrowser/1.0");
    // Nothing of it is kept with the task.
    EXPECT_FALSE(common()->dataForQuery(QStringLiteral("SELECT request FROM download")).contains("abc"));
}

} // namespace

namespace {

// A row the engine began (its answer's validator unknown) and a run ended with kept bytes: the
// next transfer asks from a little before their end without "If-Range", and continues only when
// the bytes it gets again are the kept ones and the total is the one known; otherwise the file
// starts again. The file is judged by its hash, the requests by their ranges.
TEST_F(DownloadManagerTest, AFileTheEngineBeganIsContinuedByOverlap)
{
    const int size = 300 * 1024;
    const qint64 kept = 200 * 1024;
    const QByteArray first = content(size, 3);
    const QByteArray changed = content(size, 4);
    const QByteArray overlapRange
        = "bytes=" + QByteArray::number(kept - VLDownloadTransfer::overlapBytes) + "-";
    const struct {
        const char *what;
        QByteArray served; // what the site serves now
        qint64 expected; // the total the row knows (0: unknown)
        bool ignoreRange;
        QList<QByteArray> ranges; // of every request, in order
    } cases[] = {
        { "the same file", first, size, false, { overlapRange } },
        { "the same file, its length unknown", first, 0, false, { overlapRange } },
        { "the file changed, same length", changed, size, false, { overlapRange, "" } },
        { "the file changed length", content(size + 1, 3), size, false, { overlapRange, "" } },
        { "the range ignored", first, size, true, { overlapRange } },
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QString name = QStringLiteral("o%1.bin").arg(++n);
        origin.setFile(name, c.served);
        VLFakeDownloadOrigin::Faults faults;
        faults.ignoreRange = c.ignoreRange;
        origin.setFaults(name, faults);
        ASSERT_TRUE(VLTestFiles::writeFile(inDocuments(name + ".download"), first.left(kept)));
        const quint32 id = insertRow(name, VLDownloadStatusStarted, c.expected,
            "{\"url\":\"" + origin.fileUrl(name).toUtf8()
                + "\",\"headers\":{\"Referer\":\"http://127.0.0.1/page\"},\"engineBegun\":true}");
        manager()->resumeAllDownloadingTask();
        ASSERT_TRUE(waitForStatus(id, VLDownloadStatusFinished));
        EXPECT_EQ(sha256OfFile(inDocuments(name)), sha256(c.served));
        EXPECT_EQ(rangesSent(name), c.ranges);
        for (const VLFakeHttpRequest &sent : origin.requests()) {
            if (sent.path == "/files/" + name.toUtf8()) {
                EXPECT_TRUE(sent.header("if-range").isEmpty());
                EXPECT_EQ(sent.header("referer"), "http://127.0.0.1/page");
            }
        }
    }

    // What a continuation learned serves the next one as a validator.
    const QString name = QStringLiteral("learned.bin");
    origin.setFile(name, first);
    VLFakeDownloadOrigin::Faults cut;
    cut.stallAfterBytes = VLDownloadTransfer::overlapBytes + 40 * 1024;
    cut.stallTimes = 1;
    origin.setFaults(name, cut);
    ASSERT_TRUE(VLTestFiles::writeFile(inDocuments(name + ".download"), first.left(kept)));
    const quint32 id = insertRow(name, VLDownloadStatusStarted, size,
        "{\"url\":\"" + origin.fileUrl(name).toUtf8() + "\",\"headers\":{},\"engineBegun\":true}");
    manager()->setStallTimeoutMs(400);
    manager()->resumeAllDownloadingTask();
    ASSERT_TRUE(waitForStatus(id, VLDownloadStatusFailed));
    manager()->setStallTimeoutMs(VLDownloadTransfer::defaultStallTimeoutMs);
    const qint64 now = QFileInfo(inDocuments(name + ".download")).size();
    ASSERT_GT(now, kept);
    manager()->resumeTask(id);
    ASSERT_TRUE(waitForStatus(id, VLDownloadStatusFinished));
    EXPECT_EQ(sha256OfFile(inDocuments(name)), sha256(first));
    EXPECT_EQ(rangesSent(name).last(), "bytes=" + QByteArray::number(now) + "-");
    EXPECT_EQ(origin.requests().last().header("if-range"), origin.etagOf(name));
}

// The reason names the server as the address field would: a host whose letters read as another
// name ("xn--80ak6aa92e.com" is Cyrillic for "apple.com") in its ASCII form. The fake answers as a
// proxy on loopback, so the name need not resolve.
TEST_F(DownloadManagerTest, ASignInReasonNamesALookAlikeHostInItsAsciiForm)
{
    origin.setFile("lookalike.bin", content(1000, 3));
    VLFakeDownloadOrigin::Rules rules;
    rules.basicCredentials = "user:secret";
    origin.setRules("lookalike.bin", rules);
    QList<QUrl> asked;
    manager()->setSignInHandler([&](quint32, const QUrl &url, const QString &, int,
                                    VLDownloadManager::SignInAnswer) { asked.append(url); });
    addCleanup([] { VLDownloadManager::sharedInstance()->setSignInHandler({}); });
    const QNetworkProxy before = QNetworkProxy::applicationProxy();
    QNetworkProxy::setApplicationProxy(
        QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), origin.port()));
    addCleanup([before] { QNetworkProxy::setApplicationProxy(before); });

    QUrl address(origin.fileUrl("lookalike.bin"));
    address.setHost(QStringLiteral("xn--80ak6aa92e.com"));
    const quint32 id = manager()->addDownloadTaskWithRequest(
        QNetworkRequest(address), "application/octet-stream", QString(), -1, "lookalike.bin");
    ASSERT_TRUE(waitForStatus(id, VLDownloadStatusFailed));
    EXPECT_EQ(manager()->failureReason(id),
        VLStringWithFormat(VLLocalizedString("download_sign_in"), { QStringLiteral("xn--80ak6aa92e.com") }));
    EXPECT_EQ(asked.size(), 1);
}

// A server that asks the manager's own transfer for a sign-in (a download continued after a
// restart): the task fails saying why, the person is asked for that protection space, and their
// answer continues it; credentials go to that host and port only, and a second failure asks again.
TEST_F(DownloadManagerTest, ASignInTheServerAsksForIsAskedOfThePerson)
{
    const QByteArray body = content(50 * 1024, 5);
    origin.setFile("signed.bin", body);
    VLFakeDownloadOrigin::Rules rules;
    rules.basicCredentials = "user:secret";
    origin.setRules("signed.bin", rules);
    struct Asked {
        quint32 task;
        QUrl url;
        QString realm;
        int tries;
        VLDownloadManager::SignInAnswer answer;
    };
    QList<Asked> asked;
    manager()->setSignInHandler([&](quint32 task, const QUrl &url, const QString &realm, int tries,
                                    VLDownloadManager::SignInAnswer answer) {
        asked.append({ task, url, realm, tries, std::move(answer) });
    });
    addCleanup([] { VLDownloadManager::sharedInstance()->setSignInHandler({}); });

    const quint32 id = add("signed.bin");
    ASSERT_TRUE(waitForStatus(id, VLDownloadStatusFailed));
    EXPECT_EQ(manager()->failureReason(id),
        VLStringWithFormat(VLLocalizedString("download_sign_in"), { QStringLiteral("127.0.0.1") }));
    EXPECT_EQ(
        manager()->failureNoteAtPath(inDocuments("signed.bin")), VLLocalizedString("download_sign_in_row"));
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked.first().task, id);
    EXPECT_EQ(asked.first().realm, QString::fromLatin1(VLFakeDownloadOrigin::realm));
    EXPECT_EQ(asked.first().tries, 0);

    // A wrong answer: asked again, with the try counted.
    asked.takeFirst().answer(QStringLiteral("user"), QStringLiteral("wrong"));
    ASSERT_TRUE(VLWait::waitFor([&] { return asked.size() == 1; }));
    EXPECT_EQ(asked.first().tries, 1);
    asked.takeFirst().answer(QStringLiteral("user"), QStringLiteral("secret"));
    ASSERT_TRUE(waitForStatus(id, VLDownloadStatusFinished));
    EXPECT_EQ(sha256OfFile(inDocuments("signed.bin")), sha256(body));
    EXPECT_EQ(
        origin.requests().last().header("authorization"), "Basic " + QByteArray("user:secret").toBase64());
    EXPECT_TRUE(manager()->failureReason(id).isEmpty());
    // Nothing of the credentials is kept with the task.
    EXPECT_FALSE(common()->dataForQuery(QStringLiteral("SELECT request FROM download")).contains("user"));
}

// A part the engine held when a run ended (a question left open at a kill) is gone as the next run
// makes its download manager, and what the engine writes there from then on is private from its
// first byte, whatever the umask.
TEST_F(DownloadManagerTest, TheEnginesFolderIsEmptiedAtStartAndItsFilesArePrivate)
{
    const QString folder = VLAppHome::temporaryPath() + QStringLiteral("/EngineDownloads");
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(VLTestFiles::writeFile(folder + QStringLiteral("/left.download"), "held part"));
    VLDownloadManager::cleanup();
    (void)manager();
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/left.download")));

    const mode_t umask = ::umask(022);
    const QString path = VLDownloadManager::newEngineTransferPath();
    QFile file(path + QStringLiteral(".download"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ::umask(umask);
    EXPECT_EQ(file.permissions() & 0x7777,
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser);
}

} // namespace
