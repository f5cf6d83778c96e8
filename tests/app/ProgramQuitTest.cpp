// The program's own quit, in a process of its own: what it was handed before a quit signal is on
// the disk once it has ended, as another process reads it.
#include "core/Account/VLAccountCache.h"
#include "platform/VLFileWriter.h"
#include "platform/VLUserDefaults.h"
#include "tests/core/Account/AccountFakeFixture.h"
#include "tests/support/VLTestFiles.h"
#include "tests/support/core/VLCookieFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>

namespace {

constexpr int kProgramMs = 120000;

QString programPath()
{
    return QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("../app/vlbrowser"));
}

// The file's inode: a durable write puts a new file in its place.
ino_t inodeOf(const QString &path)
{
    struct stat status { };
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_ino : 0;
}

class ProgramQuitTest : public AccountFakeFixture {
protected:
    void SetUp() override
    {
        AccountFakeFixture::SetUp();
        if (!QFileInfo(programPath()).isExecutable())
            GTEST_SKIP() << "the program is not built beside the tests";
        addCleanup([this] {
            if (m_program.state() != QProcess::NotRunning) {
                m_program.kill();
                m_program.waitForFinished(5000);
            }
        });
    }

    // Starts the program on this home, the account fake answering it from this process.
    void start()
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("VL_HOME"), homePath());
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        m_program.setProcessEnvironment(environment);
        m_program.start(programPath(), {});
    }
    // Quits it by the signal, turning this thread's loop meanwhile; its log.
    QString quitBySignal()
    {
        ::kill(pid_t(m_program.processId()), SIGTERM);
        EXPECT_TRUE(VLWait::waitFor([&] { return m_program.state() == QProcess::NotRunning; }, kProgramMs));
        EXPECT_EQ(m_program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(m_program.exitCode(), 0);
        return QString::fromLocal8Bit(m_program.readAllStandardError());
    }

    QProcess m_program;
};

// A quit signal that comes just after the program signed the remembered user in: the quit waits
// for the web engine's cookie store to take the account's session (the nested loop it once waited
// in returned at once inside the quit, and the session was lost when the store was slow), and the
// next run finds the session cookies of both regions in the cookie file.
TEST_F(ProgramQuitTest, ASessionSignedInJustBeforeAQuitSignalIsInTheCookieFileAfterTheQuit)
{
    service.addAccount(QStringLiteral("ann"), QStringLiteral("secret1"), QStringLiteral("cn"));
    ASSERT_EQ(signIn(QStringLiteral("ann"), QStringLiteral("secret1")), (QVariantMap { { "result", true } }));
    // The settings that point at the fake, and the remembered user, on the disk for the program.
    VLUserDefaults::standardUserDefaults().synchronize();
    ASSERT_TRUE(VLFileWriter::flush(QDeadlineTimer(kProgramMs)));
    const QString accounts = VLAccountCache::cacheFilePath();
    const ino_t before = inodeOf(accounts);
    ASSERT_NE(before, ino_t(0));

    start();
    // The program signs the remembered user in at its start and hands the session to its cookie
    // store in the turn that hands the account file to its writer: once the file is new, the
    // session was handed over.
    ASSERT_TRUE(VLWait::waitFor([&] { return inodeOf(accounts) != before; }, kProgramMs))
        << m_program.readAllStandardError().toStdString();
    const QString log = quitBySignal();

    EXPECT_EQ(VLCookieFile::sessionDomains(VLCookieFile::path(homePath())),
        (QStringList { ".cn.localhost", ".com.localhost" }))
        << log.toStdString();
    // The wait is logged with the time it took.
    EXPECT_TRUE(log.contains(QStringLiteral("the cookie store applied this run's changes after")))
        << log.toStdString();
}

// A run killed in the middle of its writes (SIGKILL: no quit, no end) leaves the temporary files it
// was writing beside the files they were to replace, named by its process: the next start removes
// them. They once stayed for ever.
TEST_F(ProgramQuitTest, WhatAKilledRunWasWritingIsGoneAfterTheNextStart)
{
    VLUserDefaults::standardUserDefaults().synchronize();
    ASSERT_TRUE(VLFileWriter::flush(QDeadlineTimer(kProgramMs)));
    const QString defaults = VLUserDefaults::standardUserDefaults().filePath();
    ASSERT_TRUE(QFileInfo::exists(defaults));

    start();
    ASSERT_TRUE(m_program.waitForStarted(kProgramMs));
    const qint64 killed = m_program.processId();
    m_program.kill();
    ASSERT_TRUE(m_program.waitForFinished(kProgramMs));
    // What its writes had got to when the signal came: a part of each file.
    const QString suffix = QStringLiteral(".vltemp-%1-AbC123").arg(killed);
    const QStringList left { defaults + suffix, VLAccountCache::cacheFilePath() + suffix };
    for (const QString &path : left) {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
        ASSERT_TRUE(VLTestFiles::writeFile(path, "<?xml ver"));
    }

    start();
    EXPECT_TRUE(VLWait::waitFor(
        [&] { return !QFileInfo::exists(left[0]) && !QFileInfo::exists(left[1]); }, kProgramMs))
        << "left: " << left.join(' ').toStdString();
    quitBySignal();
}

} // namespace
