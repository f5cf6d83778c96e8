// The file writer answers each write on the main thread with what became of its content, and the
// end of the process waits for the disk, however slow, giving up only on one that never answers
// (and then says what was lost, at once and at the next start).
#include "platform/VLAppHome.h"
#include "platform/VLFileWriter.h"
#include "tests/support/VLLogCapture.h"
#include "tests/support/VLTestFiles.h"
#include "tests/support/VLTestHome.h"
#include "tests/support/VLWaitFor.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QThread>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int kWaitMs = 20000;

class FileWriterTest : public VLTestHome {
protected:
    QString file(const QString &name) const { return homePath() + QLatin1Char('/') + name; }
};

struct Answered {
    int count = 0;
    bool onMainThread = true;
    std::optional<VLFileWriter::Outcome> last;
};

VLFileWriter::Answer recordInto(const std::shared_ptr<Answered> &answered)
{
    return [answered](const VLFileWriter::Outcome &outcome) {
        ++answered->count;
        answered->onMainThread
            = answered->onMainThread && QThread::currentThread() == QCoreApplication::instance()->thread();
        answered->last = outcome;
    };
}

TEST_F(FileWriterTest, EachWriteIsAnsweredOnTheMainThreadWithWhatBecameOfItsContent)
{
    ASSERT_TRUE(QDir(homePath()).mkdir("folder"));
    const struct {
        const char *name;
        QString path;
        bool written;
    } rows[] = {
        { "written", file("a.txt"), true },
        { "its folder missing", file("missing/a.txt"), false },
        { "a folder in its place", file("folder"), false },
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        auto answered = std::make_shared<Answered>();
        VLFileWriter::write(row.path, "new", recordInto(answered));
        ASSERT_TRUE(VLWait::waitFor([&] { return answered->count > 0; }, kWaitMs));
        EXPECT_EQ(answered->count, 1);
        EXPECT_TRUE(answered->onMainThread);
        EXPECT_EQ(answered->last->written, row.written);
        EXPECT_EQ(answered->last->error.isEmpty(), row.written);
        EXPECT_FALSE(answered->last->diskFull);
        EXPECT_FALSE(VLFileWriter::pendingContent(row.path));
    }
    EXPECT_EQ(VLTestFiles::readFile(file("a.txt")), QByteArray("new"));
}

TEST_F(FileWriterTest, AReplacedWriteIsAnsweredWithTheContentThatReplacedIt)
{
    const QString path = file("a.txt");
    auto first = std::make_shared<Answered>();
    auto second = std::make_shared<Answered>();
    auto gone = std::make_shared<Answered>();
    auto *context = new QObject;
    VLFileWriter::setHeldForTesting(true);
    VLFileWriter::write(path, "first", recordInto(first));
    VLFileWriter::write(path, "second", recordInto(second));
    // An owner that goes before the disk answers hears nothing.
    VLFileWriter::write(path, "third", recordInto(gone), context);
    delete context;
    EXPECT_EQ(VLFileWriter::contentOf(path), QByteArray("third")) << "a reader sees the latest at once";
    EXPECT_TRUE(VLFileWriter::exists(path));
    EXPECT_FALSE(QFileInfo::exists(path));
    VLFileWriter::setHeldForTesting(false);

    ASSERT_TRUE(VLWait::waitFor([&] { return first->count > 0 && second->count > 0; }, kWaitMs));
    ASSERT_TRUE(VLFileWriter::flush(QDeadlineTimer(kWaitMs)));
    QCoreApplication::processEvents();
    EXPECT_TRUE(first->last->written);
    EXPECT_TRUE(second->last->written);
    EXPECT_EQ(gone->count, 0);
    EXPECT_EQ(VLTestFiles::readFile(path), QByteArray("third"));
    EXPECT_EQ(VLFileWriter::contentOf(path), QByteArray("third"));
}

// The end of the process waits as long as the disk answers: here it takes its time for the first
// write, and everything handed over still reaches it.
TEST_F(FileWriterTest, TheEndOfTheProcessWaitsForASlowDisk)
{
    VLLogCapture log;
    VLFileWriter::setHeldForTesting(true);
    VLFileWriter::write(file("a.txt"), "a");
    VLFileWriter::write(file("b.txt"), "b");
    // The disk answers once the end has begun to wait (the end blocks this thread meanwhile).
    std::thread slowDisk([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        VLFileWriter::setHeldForTesting(false);
    });
    const bool finished = VLFileWriter::flushAtExit(std::chrono::milliseconds(10000));
    slowDisk.join();
    EXPECT_TRUE(finished);
    EXPECT_EQ(VLTestFiles::readFile(file("a.txt")), QByteArray("a"));
    EXPECT_EQ(VLTestFiles::readFile(file("b.txt")), QByteArray("b"));
    EXPECT_TRUE(log.contains(QStringLiteral("the 2 files waiting at the end were written in")));
    EXPECT_TRUE(VLFileWriter::takeUnwrittenAtLastExit().isEmpty());
}

// A disk that completes no write within the bound is given up on: the files it never took are
// named in the log, and the next start of the same home hears of them once.
TEST_F(FileWriterTest, TheEndGivesUpOnADiskThatNeverAnswersAndSaysWhatWasLost)
{
    VLLogCapture log;
    VLFileWriter::setHeldForTesting(true);
    VLFileWriter::write(file("a.txt"), "a");
    QElapsedTimer took;
    took.start();
    EXPECT_FALSE(VLFileWriter::flushAtExit(std::chrono::milliseconds(200)));
    EXPECT_GE(took.elapsed(), 200);
    EXPECT_TRUE(log.contains(QStringLiteral("these files were not written: ") + file("a.txt")));

    EXPECT_EQ(VLFileWriter::takeUnwrittenAtLastExit(), QStringList { file("a.txt") });
    EXPECT_TRUE(log.contains(QStringLiteral("the last run ended before these files reached the disk")));
    EXPECT_TRUE(VLFileWriter::takeUnwrittenAtLastExit().isEmpty()) << "told once";
    VLFileWriter::setHeldForTesting(false);
    ASSERT_TRUE(VLFileWriter::flush(QDeadlineTimer(kWaitMs)));
}

// An end that gave up on the disk does not wait for it again (a terminal tool ends through its
// application object and then exit(), and each asks): a tool once gave up after the stall bound,
// then waited as long again. Files the disk still takes before the process ends leave the note,
// so the next start is told only of what is not on disk.
TEST_F(FileWriterTest, AnEndThatGaveUpWaitsNoMoreAndNotesOnlyWhatIsNotOnDisk)
{
    VLLogCapture log;
    ASSERT_TRUE(QDir().mkpath(file("gone")));
    VLFileWriter::setHeldForTesting(true);
    VLFileWriter::write(file("a.txt"), "a");
    VLFileWriter::write(file("gone/b.txt"), "b");
    EXPECT_FALSE(VLFileWriter::flushAtExit(std::chrono::milliseconds(200)));

    QElapsedTimer took;
    took.start();
    VLFileWriter::write(file("c.txt"), "c");
    EXPECT_FALSE(VLFileWriter::flushAtExit(std::chrono::milliseconds(kWaitMs)));
    EXPECT_LT(took.elapsed(), kWaitMs) << "the second end waited for the disk again";
    EXPECT_TRUE(log.contains(QStringLiteral("the end already gave up on the disk")))
        << log.messages().join('\n').toStdString();

    // The disk answers after all: a.txt and c.txt reach it, b.txt's folder went meanwhile.
    ASSERT_TRUE(QDir(file("gone")).removeRecursively());
    VLFileWriter::setHeldForTesting(false);
    ASSERT_TRUE(VLFileWriter::flush(QDeadlineTimer(kWaitMs)));
    EXPECT_EQ(VLTestFiles::readFile(file("a.txt")), QByteArray("a"));
    EXPECT_EQ(VLFileWriter::takeUnwrittenAtLastExit(), QStringList { file("gone/b.txt") });
}

// What a process that ended inside a write left beside the file goes at the writer's start; what a
// running process is writing stays.
TEST_F(FileWriterTest, TheWriterRemovesTheTemporaryFilesOfEndedWrites)
{
    // A process that has ended, and its id.
    const pid_t ended = ::fork();
    if (ended == 0)
        ::_exit(0);
    ASSERT_GT(ended, 0);
    ASSERT_EQ(::waitpid(ended, nullptr, 0), ended);
    const QString deadSuffix = QStringLiteral(".vltemp-%1-AbC123").arg(ended);
    const QString liveSuffix = QStringLiteral(".vltemp-%1-AbC123").arg(::getppid());
    const QString library = VLAppHome::libraryPath();
    const QStringList left { library + "/settings.plist" + deadSuffix,
        library + "/vorlane/.accounts/accounts.plist" + deadSuffix,
        homePath() + "/tmp/cache.png" + deadSuffix };
    const QStringList kept { library + "/settings.plist" + liveSuffix,
        // The downloads and the engine's storage are no folders of the writer's.
        homePath() + "/Documents/report.pdf" + deadSuffix, library + "/WebEngine/Cookies" + deadSuffix,
        library + "/settings.plist.AbC123" };
    for (const QString &path : left + kept) {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
        ASSERT_TRUE(VLTestFiles::writeFile(path, "part"));
    }
    VLFileWriter::removeLeftovers();
    VLFileWriter::write(file("a.txt"), "a");
    ASSERT_TRUE(VLFileWriter::flush(QDeadlineTimer(kWaitMs)));
    for (const QString &path : left)
        EXPECT_FALSE(QFileInfo::exists(path)) << path.toStdString();
    for (const QString &path : kept)
        EXPECT_TRUE(QFileInfo::exists(path)) << path.toStdString();
    // The writer's own temporary files are of that naming, and go once written.
    EXPECT_EQ(QDir(homePath()).entryList(QDir::Files), QStringList { "a.txt" });
}

// The test base removes a case's home at its end: what the case handed to the file writer reaches
// that home first, rather than failing into a folder that is gone.
class HomeOfACase : public VLTestHome {
public:
    using VLTestHome::homePath;
    using VLTestHome::SetUp;
    using VLTestHome::TearDown;
    void TestBody() override { }
};

TEST(TestHomeTest, ACaseEndsOnlyOnceItsWritesReachedItsHome)
{
    VLLogCapture log;
    QString written;
    {
        HomeOfACase inner;
        inner.SetUp();
        written = inner.homePath() + "/a.txt";
        // The disk has not answered yet when the case ends.
        VLFileWriter::setHeldForTesting(true);
        VLFileWriter::write(written, "a");
        inner.TearDown();
        EXPECT_EQ(VLTestFiles::readFile(written), QByteArray("a"));
    }
    ASSERT_TRUE(VLFileWriter::flush(QDeadlineTimer(kWaitMs)));
    EXPECT_FALSE(log.contains(QStringLiteral("could not write")));
    EXPECT_FALSE(QFileInfo::exists(written));
}

} // namespace
