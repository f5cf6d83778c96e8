/*
 * Crashes a child process on purpose, by an uncaught exception or a raised signal, and checks from
 * the parent which report was posted or kept on disk. useService writes the parent's home path to
 * a file named after its process id, and the child's SetUp finds it through getppid and moves to
 * that home, so both use the same settings and report folder. It must therefore run before
 * EXPECT_EXIT. The fake service lives only in the parent, which also plays the next start for kept
 * signal reports. The last two tests crash nothing and work in the test process itself.
 */
#include "core/Exception/UncaughtExceptionHandler.h"
#include "core/Utils/AppUtils.h"
#include "platform/VLAppHome.h"
#include "platform/VLException.h"
#include "platform/VLFileWriter.h"
#include "platform/VLPropertyList.h"
#include "platform/VLServiceSettings.h"
#include "platform/VLUserDefaults.h"
#include "tests/fakes/VLFakeCrashCollection.h"
#include "tests/support/VLCoreTestHome.h"
#include "tests/support/VLWaitFor.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace {

// The file that tells a death test's child the home of the test that started it, named after that
// test's process (the child's parent). Not the environment: the parent's threads run.
QString parentHomeFile(qint64 parent)
{
    // Lies in the common temporary folder because the child knows its parent's process id but not
    // yet the parent's home.
    return QDir::temp().filePath(QStringLiteral("vl-crash-test-home-%1").arg(parent));
}

// GoogleTest sets this flag only in the process it starts to run a death test's statement, so it
// is empty in the parent.
bool isDeathTestChild()
{
    return !GTEST_FLAG_GET(internal_run_death_test).empty();
}

// Sets the hard limit to zero as well, which an ordinary process cannot raise again, so this
// belongs only in a child that is about to die.
void withoutCoreDump()
{
    const rlimit none { 0, 0 };
    setrlimit(RLIMIT_CORE, &none);
}

void throwUncaught()
{
    throw VLException(QStringLiteral("TestException"), QStringLiteral("a reason"));
}

// No handler above this frame: what escapes it ends the process through std::terminate.
void runWithoutCatching(void (*work)()) noexcept
{
    work();
}

// Runs inside the child, so the handlers are never installed in the parent. On a worker no
// noexcept frame is needed: an exception that leaves a thread's function calls std::terminate by
// itself. The join keeps the main thread waiting until that ends the process.
void crashByException(bool onWorkerThread)
{
    withoutCoreDump();
    InstallUncaughtExceptionHandler();
    if (onWorkerThread)
        std::thread(throwUncaught).join();
    else
        runWithoutCatching(throwUncaught);
}

void crashBySignal(int signal)
{
    withoutCoreDump();
    InstallUncaughtExceptionHandler();
    ::raise(signal);
}

// SetUp runs in both processes of a death test and takes a different path in each.
class CrashReporterTest : public VLCoreTestHome {
protected:
    void SetUp() override
    {
        // "threadsafe" starts the test program afresh for the child instead of going on from a
        // fork, which matters because the parent has threads running. The child therefore runs
        // SetUp and the test body again up to its EXPECT_EXIT.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        VLCoreTestHome::SetUp();
        if (isDeathTestChild()) {
            // The child keeps its reports in, and reads the service address from, the home of
            // the test that started it.
            QFile parentHome(parentHomeFile(::getppid()));
            // Fails if the test did not call useService before its EXPECT_EXIT, since nothing else
            // writes this file.
            ASSERT_TRUE(parentHome.open(QIODevice::ReadOnly));
            // The home that the base class made for the child is not needed, and a process killed
            // by a signal reaches no tear-down that could delete it.
            QDir(homePath()).removeRecursively();
            VLAppHome::setRootForTesting(QString::fromUtf8(parentHome.readAll()));
            // Has to follow the change of root, so that settings are read again from the parent's
            // home and not kept from the child's own.
            VLUserDefaults::resetStandardUserDefaults();
            return;
        }
        // expectReportFields expects "en". Set before useService flushes, so that the child finds
        // it on disk.
        VLUserDefaults::standardUserDefaults().setObjectForKey(QStringList { "en" }, "AppleLanguages");
        // The handlers and the count belong to the whole process and would carry over into the
        // next test.
        addCleanup([this] {
            QFile::remove(parentHomeFile(QCoreApplication::applicationPid()));
            UninstallUncaughtExceptionHandler();
            UncaughtExceptionCount = 0;
            service.stop();
        });
    }

    // Points the reporter at the fake service, running or (down) at its closed port, and lets a
    // death test's child share this home.
    void useService(bool up)
    {
        // The child runs the test body too. A second service here would not be the one the parent
        // inspects.
        if (isDeathTestChild())
            return;
        ASSERT_TRUE(service.start());
        // Read while the service still runs. Even the "down" case starts it first, to get a real
        // port that nothing listens on once it is stopped.
        const QString address = service.baseUrl();
        if (!up)
            service.stop();
        VLServiceSettings::setOverride(QStringLiteral("crashReportHost"), address);
        // Closed when the function returns, which writes out the path before EXPECT_EXIT starts
        // the child.
        QFile parentHome(parentHomeFile(QCoreApplication::applicationPid()));
        ASSERT_TRUE(parentHome.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(parentHome.write(homePath().toUtf8()), homePath().toUtf8().size());
        // The child reads the address from this home's files, not from this process's memory.
        ASSERT_TRUE(VLFileWriter::flush(QDeadlineTimer(30000)));
    }

    // Gives bare names in order. A folder that does not exist gives an empty list, so "nothing
    // kept" also holds where no report was ever written.
    QStringList kept(const QString &pattern) const
    {
        return QDir(AppUtils::VLFilesPath() + "/exceptions").entryList({ pattern }, QDir::Files, QDir::Name);
    }
    // Uses EXPECT because ASSERT returns without a value and cannot be used here. That is why an
    // empty list needs its own way out before first().
    QVariantMap keptReport() const
    {
        const QStringList files = kept("*.exception");
        EXPECT_EQ(files.size(), 1);
        if (files.isEmpty())
            return {};
        EXPECT_TRUE(QRegularExpression(R"(^\d{13}\.\d{3}\.exception$)").match(files.first()).hasMatch())
            << files.first().toStdString();
        return VLPropertyList::read(AppUtils::VLFilesPath() + "/exceptions/" + files.first()).toMap();
    }
    // Serves posted and kept reports alike, so both must have the same fields. QMap returns its
    // keys sorted, so the expected list is alphabetical, and a missing or additional key fails.
    // The text given must be followed directly by the stack trace, so it has to be the complete
    // name and reason.
    static void expectReportFields(const QVariantMap &report, const QString &traceStart)
    {
        EXPECT_EQ(report.keys(),
            (QStringList { "ANDROID_VERSION", "AT_TIME", "LANGUAGE", "OS", "PACKAGE_NAME", "PACKAGE_VERSION",
                "PHONE_MODEL", "STACK_TRACE" }));
        EXPECT_EQ(report.value("OS").toString(), "2");
        EXPECT_EQ(report.value("LANGUAGE").toString(), "en");
        EXPECT_EQ(report.value("PACKAGE_NAME").toString(), AppUtils::appIdentifier());
        EXPECT_TRUE(QRegularExpression(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d$)")
                        .match(report.value("AT_TIME").toString())
                        .hasMatch());
        const QString trace = report.value("STACK_TRACE").toString();
        EXPECT_TRUE(trace.startsWith(traceStart + "\nStack trace:\n(\n    \"")) << trace.toStdString();
    }
    // Brings the service's string fields into the form of a kept report, so that one check fits
    // both.
    static QVariantMap asMap(const QMap<QString, QString> &fields)
    {
        QVariantMap map;
        for (auto it = fields.cbegin(); it != fields.cend(); ++it)
            map.insert(it.key(), it.value());
        return map;
    }

    VLFakeCrashCollection service;
};

TEST_F(CrashReporterTest, UncaughtExceptionIsPostedThenEndsTheProcess)
{
    useService(true);
    // The last argument is a pattern for the child's error output, so the exception's name and
    // reason must be printed there as well.
    EXPECT_EXIT(crashByException(false), testing::KilledBySignal(SIGABRT), "TestException: a reason");

    // Read without waiting: the child must have finished posting before it died.
    const auto reports = service.reports();
    ASSERT_EQ(reports.size(), 1);
    expectReportFields(asMap(reports.first()), "Exception Name: TestException\nException Reason: a reason");
    EXPECT_TRUE(kept("*").isEmpty());
}

// A change the program took before it crashed is on disk when the process ends (on a disk whose
// syncs take their time, the ctest crash_reports_on_a_slow_disk).
TEST_F(CrashReporterTest, WhatWasAcceptedBeforeTheCrashIsOnDisk)
{
    useService(true);
    EXPECT_EXIT(
        {
            VLUserDefaults::standardUserDefaults().setObjectForKey("kept", "beforeTheCrash");
            crashByException(false);
        },
        testing::KilledBySignal(SIGABRT), "");

    // Forgets what the parent has already read, so the value can only come from what the child
    // left on disk. The value is passed before the key: "kept" is stored under "beforeTheCrash".
    VLUserDefaults::resetStandardUserDefaults();
    EXPECT_EQ(VLUserDefaults::standardUserDefaults().stringForKey("beforeTheCrash"), "kept");
}

// The child cannot reach the service, so the report must be on disk by the time it ends.
TEST_F(CrashReporterTest, UncaughtExceptionOnAWorkerIsKeptWhenTheServiceIsDown)
{
    useService(false);
    EXPECT_EXIT(crashByException(true), testing::KilledBySignal(SIGABRT), "");

    expectReportFields(keptReport(), "Exception Name: TestException\nException Reason: a reason");
}

TEST_F(CrashReporterTest, SignalIsKeptAndSentAtTheNextStart)
{
    useService(true);
    EXPECT_EXIT(crashBySignal(SIGSEGV), testing::KilledBySignal(SIGSEGV), "");
    // The dying process only writes a file after a signal and posts nothing; the sending is left
    // to the next start.
    ASSERT_EQ(kept("*.signal").size(), 1);
    EXPECT_TRUE(service.reports().isEmpty());

    UncaughtExceptionHandler::sendKeptSignalReports();
    // The file may go only once the report has arrived, because the reports are read right after
    // this wait.
    ASSERT_TRUE(VLWait::waitFor([&] { return kept("*.signal").isEmpty(); }));
    const auto reports = service.reports();
    ASSERT_EQ(reports.size(), 1);
    expectReportFields(asMap(reports.first()),
        "Exception Name: UncaughtExceptionHandlerSignalExceptionName\n"
        "Exception Reason: Signal 11 was raised.");
    EXPECT_TRUE(kept("*").isEmpty());
}

// A report that cannot be sent changes from .signal to .exception. The new file must exist before
// the old one goes, since the wait ends with the last .signal file and keptReport looks at once.
// The signal's number is taken from SIGBUS because it differs between architectures.
TEST_F(CrashReporterTest, SignalReportIsKeptAsExceptionWhenTheServiceIsDown)
{
    useService(false);
    EXPECT_EXIT(crashBySignal(SIGBUS), testing::KilledBySignal(SIGBUS), "");

    UncaughtExceptionHandler::sendKeptSignalReports();
    ASSERT_TRUE(VLWait::waitFor([&] { return kept("*.signal").isEmpty(); }));
    expectReportFields(keptReport(),
        "Exception Name: UncaughtExceptionHandlerSignalExceptionName\n"
        "Exception Reason: Signal "
            + QString::number(SIGBUS) + " was raised.");
}

// The count is set inside the statement and so only in the child. With 10 already counted, this
// crash is the eleventh: it leaves no file, but the process must still die of the same signal.
TEST_F(CrashReporterTest, EleventhCrashIsNotReportedButStillEndsTheProcess)
{
    useService(true);
    EXPECT_EXIT(
        {
            UncaughtExceptionCount = 10;
            crashBySignal(SIGSEGV);
        },
        testing::KilledBySignal(SIGSEGV), "");
    EXPECT_TRUE(kept("*").isEmpty());
}

TEST_F(CrashReporterTest, FatalSignalsAreHookedAndSigpipeStaysIgnored)
{
    struct sigaction previousPipe;
    ASSERT_EQ(sigaction(SIGPIPE, nullptr, &previousPipe), 0);
    addCleanup([previousPipe] { sigaction(SIGPIPE, &previousPipe, nullptr); });
    // Ignored before the handlers are installed, so that the check below would notice if
    // installing them replaced this.
    signal(SIGPIPE, SIG_IGN);
    const std::terminate_handler previousTerminate = std::get_terminate();

    InstallUncaughtExceptionHandler();
    struct sigaction action;
    for (int hooked :
        { SIGQUIT, SIGILL, SIGTRAP, SIGABRT, SIGFPE, SIGBUS, SIGSEGV, SIGSYS, SIGALRM, SIGXCPU, SIGXFSZ }) {
        ASSERT_EQ(sigaction(hooked, nullptr, &action), 0);
        EXPECT_EQ(action.sa_handler, &SignalHandler) << hooked;
    }
    ASSERT_EQ(sigaction(SIGPIPE, nullptr, &action), 0);
    EXPECT_EQ(action.sa_handler, SIG_IGN);
    ::raise(SIGPIPE); // a dropped connection: nothing happens
    EXPECT_NE(std::get_terminate(), previousTerminate);

    // SetUp's cleanup calls this once more after the test, so a second call has to be harmless.
    UninstallUncaughtExceptionHandler();
    ASSERT_EQ(sigaction(SIGSEGV, nullptr, &action), 0);
    EXPECT_EQ(action.sa_handler, SIG_DFL);
    EXPECT_EQ(std::get_terminate(), previousTerminate);
}

TEST_F(CrashReporterTest, CrashDialogHoldsTheHandlingUntilForceQuit)
{
    auto handler = std::make_shared<UncaughtExceptionHandler>();
    // Must return with the dialog still open, because the test goes on to find and click its
    // button.
    handler->showExceptionInformation({ "Name", "the reason", {} });
    EXPECT_TRUE(handler->displayingMessage());

    // The handler gives no access to its dialog, so it is looked for among the visible top-level
    // windows.
    QMessageBox *box = nullptr;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *candidate = qobject_cast<QMessageBox *>(widget); candidate && candidate->isVisible())
            box = candidate;
    }
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->windowTitle(), "Exception Raised");
    EXPECT_TRUE(box->text().contains("the reason"));
    QPushButton *forceQuit = nullptr;
    for (QAbstractButton *button : box->buttons()) {
        if (button->text() == "Force Quick")
            forceQuit = qobject_cast<QPushButton *>(button);
    }
    ASSERT_NE(forceQuit, nullptr);
    // click() runs the connected slots before it returns, so the flag can be checked without a
    // turn of the event loop.
    forceQuit->click();
    EXPECT_FALSE(handler->displayingMessage());
}

} // namespace
