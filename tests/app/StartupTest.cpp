#include "app/VLCommandLine.h"
#include "app/VLQuitSignals.h"
#include "app/VLSingleInstance.h"
#include "app/VLStartup.h"
#include "core/History/VLOpeningTabs.h"
#include "core/Web/VLWebDrawing.h"
#include "platform/VLFileWriter.h"
#include "platform/VLUserDefaults.h"
#include "tests/fakes/VLFakeWebOrigin.h"
#include "tests/support/VLTestHome.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QUrl>
#include <QUuid>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <xcb/xcb.h>

namespace {

// The program as built beside the tests; tests that run it are skipped when it is not there.
QString programPath()
{
    return QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("../app/vlbrowser"));
}

struct Environment {
    QString name;
    QString value; // null: unset
};

TEST(CommandLine, AddressesOptionsAndErrors)
{
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("page.html"));
    QFile(file).open(QIODevice::WriteOnly);
    const QString fileAddress = QUrl::fromLocalFile(file).toString();
    using Action = VLCommandLine::Action;
    struct Case {
        QStringList arguments;
        Action action;
        QStringList addresses;
    };
    const QList<Case> cases {
        { {}, Action::Run, {} },
        { { "example.com", "c++ tutorial" }, Action::Run, { "example.com", "c++ tutorial" } },
        { { "http://a.example/", file }, Action::Run, { "http://a.example/", fileAddress } },
        { { "--help", "x" }, Action::Help, {} },
        { { "-h" }, Action::Help, {} },
        { { "--version" }, Action::Version, {} },
        { { "--frobnicate" }, Action::Error, {} },
        { { "-x", "a" }, Action::Error, {} },
        { { "-platform" }, Action::Error, {} },
        // The toolkit's own options pass through; "--" ends the options.
        { { "-platform", "offscreen", "-reverse", "a" }, Action::Run, { "a" } },
        { { "--", "--help", "-x" }, Action::Run, { "--help", "-x" } },
        { { "  ", "b" }, Action::Run, { "b" } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        const VLCommandLine line = VLCommandLine::parse(QStringList { "vlbrowser" } + c.arguments);
        EXPECT_EQ(line.action(), c.action);
        EXPECT_EQ(line.addresses(), c.addresses);
        EXPECT_EQ(line.error().isEmpty(), c.action != Action::Error);
    }
}

TEST(Startup, DisplayIsFoundTheWayTheToolkitLooksForIt)
{
    QTemporaryDir runtime;
    struct Case {
        QString platform, wayland, display;
        bool problem;
    };
    const QList<Case> cases {
        { QString(), QString(), QString(), true },
        { "offscreen", QString(), QString(), false },
        { "xcb", QString(), QString(), true },
        { "xcb", QString(), ":4711", true }, // no such local display
        { "xcb", QString(), "remote.example:0", false },
        { QString(), "wayland-0", QString(), false },
        { "wayland", QString(), ":0", true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE((c.platform + "|" + c.wayland + "|" + c.display).toStdString());
        QProcessEnvironment environment;
        for (const auto &[name, value] : { std::pair { "QT_QPA_PLATFORM", c.platform },
                 std::pair { "WAYLAND_DISPLAY", c.wayland }, std::pair { "DISPLAY", c.display } }) {
            if (!value.isNull())
                environment.insert(QString::fromLatin1(name), value);
        }
        const QString problem = VLStartup::displayProblem(environment);
        EXPECT_EQ(!problem.isNull(), c.problem);
        EXPECT_FALSE(problem.contains('\n'));
    }
}

TEST(Startup, PreparingTheProcessIgnoresBrokenPipes)
{
    struct sigaction previous = {};
    sigaction(SIGPIPE, nullptr, &previous);
    VLStartup::prepareProcess();
    struct sigaction now = {};
    sigaction(SIGPIPE, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_IGN);
    // A write to a closed peer fails instead of ending the process.
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    ::close(pair[1]);
    EXPECT_EQ(::write(pair[0], "x", 1), -1);
    EXPECT_EQ(errno, EPIPE);
    ::close(pair[0]);
    sigaction(SIGPIPE, &previous, nullptr);
}

// The driver's shader cache read ahead at start: the newest entries first, within the budget,
// never through a link, and no further once asked to stop.
TEST(Startup, TheShaderCacheIsReadNewestFirstWithinItsBudget)
{
    QTemporaryDir folder;
    QTemporaryDir outside;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const auto entry = [&](const QString &relative, int size, int ageSeconds) {
        const QString path = folder.filePath(relative);
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(size, 'x'));
        file.flush();
        EXPECT_TRUE(file.setFileTime(now.addSecs(-ageSeconds), QFileDevice::FileModificationTime));
        return path;
    };
    const QString old = entry(QStringLiteral("a1/old"), 100, 30);
    const QString middle = entry(QStringLiteral("b2/middle"), 200, 20);
    const QString newest = entry(QStringLiteral("newest"), 300, 10);
    QFile target(outside.filePath(QStringLiteral("elsewhere")));
    ASSERT_TRUE(target.open(QIODevice::WriteOnly));
    target.write("y");
    target.close();
    ASSERT_TRUE(QFile::link(target.fileName(), folder.filePath(QStringLiteral("link"))));

    EXPECT_EQ(VLStartup::readShaderCache(folder.path(), 1 << 20), (QStringList { newest, middle, old }));
    // The old entry would go past the budget; a smaller one later would still fit.
    EXPECT_EQ(VLStartup::readShaderCache(folder.path(), 550), (QStringList { newest, middle }));
    EXPECT_EQ(VLStartup::readShaderCache(folder.path(), 150), (QStringList { old }));
    int asked = 0;
    EXPECT_EQ(VLStartup::readShaderCache(folder.path(), 1 << 20, [&] { return ++asked > 1; }),
        (QStringList { newest }));
    EXPECT_TRUE(VLStartup::readShaderCache(folder.filePath(QStringLiteral("none")), 1 << 20).isEmpty());
}

TEST(Startup, ReadAheadTakesThePointerThemeThenTheFontsThenTheMappedFilesSmallestFirst)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const auto write = [&](const QString &name, int size) {
        const QString path = folder.filePath(name);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(size, 'x'));
        return path;
    };
    const QString large = write(QStringLiteral("lib/libengine.so"), 4000);
    const QString small = write(QStringLiteral("lib/libsmall.so"), 10);
    const QString regular = write(QStringLiteral("fonts/Sans.ttf"), 2000);
    const QString bold = write(QStringLiteral("fonts/Sans-Bold.ttf"), 2000);
    const QString pointer = write(QStringLiteral("icons/default/cursors/left_ptr"), 100);
    const QByteArray maps = QStringLiteral("7f0000000000-7f0000001000 r-xp 00000000 fd:01 11 %1\n"
                                           "7f0000001000-7f0000002000 r--p 00000000 fd:01 12 %2\n"
                                           "7f0000002000-7f0000003000 r--p 00000000 fd:01 13 %3\n")
                                .arg(large, regular, small)
                                .toUtf8();
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("XCURSOR_PATH"), folder.filePath(QStringLiteral("icons")));
    const QList<VLStartup::ReadAheadGroup> groups
        = VLStartup::readAheadGroups(maps, environment, folder.path());
    ASSERT_EQ(groups.size(), 3);
    EXPECT_EQ(groups.at(0).files, (QStringList { pointer }));
    EXPECT_EQ(groups.at(1).files, (QStringList { bold }));
    EXPECT_EQ(groups.at(2).files, (QStringList { small, regular, large }));
    // The fonts take less of the disk than the libraries.
    EXPECT_LT(groups.at(1).budgetBytes, groups.at(2).budgetBytes);
}

TEST(Startup, TerminationSignalsAreTurnedIntoAQuitRequestOnTheMainLoop)
{
    for (int signalNumber : { SIGTERM, SIGINT }) {
        VLQuitSignals quitSignals;
        ASSERT_TRUE(quitSignals.isInstalled());
        QList<int> requests;
        QObject::connect(
            &quitSignals, &VLQuitSignals::quitRequested, [&](int number) { requests << number; });
        ASSERT_EQ(::raise(signalNumber), 0);
        EXPECT_TRUE(requests.isEmpty()); // nothing runs inside the handler
        EXPECT_TRUE(QTest::qWaitFor([&] { return !requests.isEmpty(); }, 5000));
        EXPECT_EQ(requests, QList<int> { signalNumber });
    }
}

class SingleInstanceTest : public VLTestHome { };

TEST_F(SingleInstanceTest, ASecondStartHandsItsAddressesToTheRunningOne)
{
    VLSingleInstance running(homePath());
    ASSERT_EQ(running.claim({}), VLSingleInstance::Outcome::Running);
    struct stat status = {};
    ASSERT_EQ(::stat(QFile::encodeName(running.socketPath()).constData(), &status), 0);
    EXPECT_TRUE(S_ISSOCK(status.st_mode));
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    // The claim's lock file stays, private, for the next start.
    ASSERT_EQ(::stat(QFile::encodeName(homePath() + "/vlbrowser.socket.lock").constData(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    QList<QStringList> received;
    QObject::connect(&running, &VLSingleInstance::addressesReceived,
        [&](const QStringList &addresses) { received << addresses; });

    // The second start blocks while it hands over, so it runs on a thread of its own.
    VLSingleInstance::Outcome second = VLSingleInstance::Outcome::Failed;
    std::unique_ptr<QThread> start(QThread::create([&] {
        VLSingleInstance later(homePath());
        second = later.claim({ "http://a.example/", "c# a&b" });
    }));
    start->start();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !received.isEmpty(); }, 10000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return start->isFinished(); }, 10000));
    start->wait();
    EXPECT_EQ(second, VLSingleInstance::Outcome::HandedOver);
    const QList<QStringList> expected { { "http://a.example/", "c# a&b" } };
    EXPECT_EQ(received, expected);
}

TEST_F(SingleInstanceTest, SocketLeftByACrashedRunIsTakenOver)
{
    const QString path = homePath() + "/vlbrowser.socket";
    // A socket nobody listens on any more: bound, then the process "crashed".
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    const QByteArray native = QFile::encodeName(path);
    ASSERT_LT(size_t(native.size()), sizeof(address.sun_path));
    memcpy(address.sun_path, native.constData(), size_t(native.size()));
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)), 0);
    ::close(fd);
    ASSERT_TRUE(QFileInfo::exists(path));

    VLSingleInstance instance(homePath());
    EXPECT_EQ(instance.claim({ "a" }), VLSingleInstance::Outcome::Running);
    EXPECT_EQ(instance.socketPath(), path);
}

// The program itself: what it answers before it needs a display, and how it ends.
class ProgramTest : public VLTestHome {
protected:
    void SetUp() override
    {
        VLTestHome::SetUp();
        if (!QFileInfo(programPath()).isExecutable())
            GTEST_SKIP() << "the program is not built beside the tests";
    }
    // The first-run questions answered, on disk for the program to read.
    static bool answerFirstRunQuestions()
    {
        VLUserDefaults &defaults = VLUserDefaults::standardUserDefaults();
        defaults.setObjectForKey(true, QStringLiteral("promptShow"));
        defaults.setObjectForKey(true, QStringLiteral("ifShowUIUE"));
        return VLFileWriter::flush(QDeadlineTimer(10000));
    }
    QProcess *start(const QStringList &arguments, const QList<Environment> &changes = {})
    {
        auto *process = new QProcess;
        addCleanup([process] {
            if (process->state() != QProcess::NotRunning) {
                process->kill();
                process->waitForFinished(5000);
            }
            delete process;
        });
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("VL_HOME", homePath());
        for (const Environment &change : changes) {
            if (change.value.isNull())
                environment.remove(change.name);
            else
                environment.insert(change.name, change.value);
        }
        process->setProcessEnvironment(environment);
        process->start(programPath(), arguments);
        return process;
    }
};

TEST_F(ProgramTest, AnswersHelpVersionAndWrongOptionsWithoutADisplay)
{
    const QList<Environment> noDisplay { { "QT_QPA_PLATFORM", QString() }, { "DISPLAY", QString() },
        { "WAYLAND_DISPLAY", QString() } };
    struct Case {
        QStringList arguments;
        int exitCode;
        QString out, err;
    };
    const QList<Case> cases {
        { { "--help" }, 0, "Usage: vlbrowser", QString() },
        { { "--version" }, 0, "vlbrowser ", QString() },
        { { "--bogus" }, 2, QString(), "unknown option --bogus" },
        { { "http://a.example/" }, 1, QString(), "no display" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        QProcess *process = start(c.arguments, noDisplay);
        ASSERT_TRUE(process->waitForFinished(20000));
        EXPECT_EQ(process->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process->exitCode(), c.exitCode);
        const QString out = QString::fromLocal8Bit(process->readAllStandardOutput());
        const QString err = QString::fromLocal8Bit(process->readAllStandardError());
        if (!c.out.isNull()) {
            EXPECT_TRUE(out.startsWith(c.out)) << out.toStdString();
        }
        if (!c.err.isNull()) {
            EXPECT_TRUE(err.contains(c.err)) << err.toStdString();
        }
        if (c.exitCode == 1) { // one line, not a toolkit abort
            EXPECT_EQ(err.count('\n'), 1) << err.toStdString();
        }
        if (c.exitCode == 2) {
            EXPECT_TRUE(err.contains("Usage: vlbrowser"));
        }
    }
}

TEST_F(ProgramTest, SignalsQuitInOrderAndASecondStartHandsOver)
{
    const QList<Environment> offscreen { { "QT_QPA_PLATFORM", "offscreen" } };
    const QString socket = homePath() + "/vlbrowser.socket";
    for (int signalNumber : { SIGTERM, SIGINT }) {
        SCOPED_TRACE(signalNumber);
        QProcess *first = start({}, offscreen);
        ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(socket); }, 60000))
            << first->readAllStandardError().toStdString();

        QProcess *second = start({ "http://127.0.0.1:9/" }, offscreen);
        // The first may still be starting: the second waits for its answer.
        ASSERT_TRUE(second->waitForFinished(90000));
        EXPECT_EQ(second->exitCode(), 0);

        ::kill(pid_t(first->processId()), signalNumber);
        ASSERT_TRUE(first->waitForFinished(30000));
        // An orderly quit: a normal exit, the socket closed and the files of a clean run there.
        EXPECT_EQ(first->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(first->exitCode(), 0);
        EXPECT_FALSE(QFileInfo::exists(socket));
    }
}

// Whether the process ignores broken pipes: the program's first steps catch the quit signals,
// then ignore them; a process QProcess has just started does not yet.
bool ignoresBrokenPipes(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("SigIgn:"))
            return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (SIGPIPE - 1)) & 1;
    }
    return false;
}

// A quit signal at any moment of the start-up, from the moment the program's own code runs, ends
// it in order (status 0), and the next start finds the tabs of the last run as they were. (Before
// its own code runs, while the system loads its libraries, no program can catch a signal.)
TEST_F(ProgramTest, AQuitSignalWhileItStartsEndsItInOrderAndKeepsTheTabs)
{
    VLFakeWebOrigin origin;
    ASSERT_TRUE(origin.start());
    const QList<VLOpeningTabs::Entry> tabs { { origin.url("/page.html"), false },
        { origin.url("/blank.html"), true } };
    ASSERT_TRUE(VLOpeningTabs::write(tabs));
    const QList<Environment> offscreen { { "QT_QPA_PLATFORM", "offscreen" } };
    for (int delayMs : { 0, 0, 0, 1, 2, 5, 10, 20, 40, 80, 150, 300, 600, 1000 }) {
        SCOPED_TRACE(delayMs);
        QProcess *browser = start({}, offscreen);
        ASSERT_TRUE(browser->waitForStarted(30000));
        const qint64 pid = browser->processId();
        QElapsedTimer waited;
        waited.start();
        while (!ignoresBrokenPipes(pid) && waited.elapsed() < 30000)
            ::usleep(100);
        ASSERT_TRUE(ignoresBrokenPipes(pid)) << browser->readAllStandardError().toStdString();
        if (delayMs > 0)
            QThread::msleep(delayMs); // the moment of the signal: this row's input, not a wait
        ::kill(pid_t(pid), SIGTERM);
        ASSERT_TRUE(browser->waitForFinished(60000));
        EXPECT_EQ(browser->exitStatus(), QProcess::NormalExit)
            << browser->readAllStandardError().toStdString();
        EXPECT_EQ(browser->exitCode(), 0);
        EXPECT_EQ(VLOpeningTabs::read().entries, tabs);
    }
}

// The processes that carry the variable VL_TEST_MARK with the value, by process id and name.
QStringList markedProcesses(const QString &mark)
{
    const QByteArray wanted = "VL_TEST_MARK=" + mark.toLatin1();
    QStringList found;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        entry.toLongLong(&number);
        if (!number)
            continue;
        QFile environment(QStringLiteral("/proc/%1/environ").arg(entry));
        if (!environment.open(QIODevice::ReadOnly) || !environment.readAll().split('\0').contains(wanted))
            continue;
        QFile name(QStringLiteral("/proc/%1/comm").arg(entry));
        name.open(QIODevice::ReadOnly);
        found << entry + QLatin1Char(' ') + QString::fromLocal8Bit(name.readAll().trimmed());
    }
    return found;
}

// On an X display whose session has no bus, the bus library launches one for the display on the
// first connection; only a real X server shows it.
TEST_F(ProgramTest, LeavesNoProcessBehindOnADisplayWithoutASessionBusUnderX11)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs an X server";
    if (QStandardPaths::findExecutable(QStringLiteral("dbus-launch")).isEmpty())
        GTEST_SKIP() << "nothing here launches a session bus";
    VLFakeWebOrigin origin;
    ASSERT_TRUE(origin.start());
    QTemporaryDir runtime;
    const QString mark = QUuid::createUuid().toString(QUuid::WithoutBraces);
    QProcess *browser = start({ origin.url("/page.html") },
        { { "QT_QPA_PLATFORM", "xcb" }, { "DBUS_SESSION_BUS_ADDRESS", QString() },
            { "XDG_RUNTIME_DIR", runtime.path() }, { "VL_TEST_MARK", mark } });
    // Whatever kills the processes of a failed run: they are this test's own.
    addCleanup([mark] {
        for (const QString &process : markedProcesses(mark))
            ::kill(pid_t(process.section(QLatin1Char(' '), 0, 0).toLongLong()), SIGKILL);
    });
    // The page is asked for once the window is up and the start-up's work is under way.
    ASSERT_TRUE(QTest::qWaitFor([&] { return origin.requestCount("/page.html") > 0; }, 90000))
        << browser->readAllStandardError().toStdString();

    ::kill(pid_t(browser->processId()), SIGTERM);
    ASSERT_TRUE(browser->waitForFinished(30000));
    EXPECT_EQ(browser->exitCode(), 0);
    // The web engine's helpers end with it, a moment later.
    QStringList left;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            left = markedProcesses(mark);
            return left.isEmpty();
        },
        15000))
        << left.join(QStringLiteral(", ")).toStdString();
}

// The top-level windows of a process that are on screen on this program's X display, with their
// titles (none without a window manager's frames between them and the root).
struct ShownWindow {
    quint32 id = 0;
    QString title;
};

QList<ShownWindow> shownWindowsOf(qint64 pid)
{
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return {};
    auto atom = [connection](const char *name) {
        xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t found = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        free(reply);
        return found;
    };
    const xcb_atom_t pidAtom = atom("_NET_WM_PID");
    const xcb_atom_t nameAtom = atom("_NET_WM_NAME");
    auto property = [connection](xcb_window_t window, xcb_atom_t name) {
        xcb_get_property_reply_t *reply = xcb_get_property_reply(connection,
            xcb_get_property(connection, 0, window, name, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024), nullptr);
        QByteArray value;
        if (reply)
            value = QByteArray(static_cast<const char *>(xcb_get_property_value(reply)),
                xcb_get_property_value_length(reply));
        free(reply);
        return value;
    };
    QList<ShownWindow> shown;
    for (xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection)); it.rem;
         xcb_screen_next(&it)) {
        xcb_query_tree_reply_t *tree
            = xcb_query_tree_reply(connection, xcb_query_tree(connection, it.data->root), nullptr);
        if (!tree)
            continue;
        const xcb_window_t *children = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
            xcb_get_window_attributes_reply_t *attributes = xcb_get_window_attributes_reply(
                connection, xcb_get_window_attributes(connection, children[i]), nullptr);
            const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE
                && !attributes->override_redirect;
            free(attributes);
            const QByteArray owner = property(children[i], pidAtom);
            if (!viewable || owner.size() != 4
                || *reinterpret_cast<const quint32 *>(owner.constData()) != pid)
                continue;
            shown.append({ children[i], QString::fromUtf8(property(children[i], nameAtom)) });
        }
        free(tree);
    }
    return shown;
}

QString windowsText(const QList<ShownWindow> &windows)
{
    QStringList text;
    for (const ShownWindow &window : windows)
        text << QStringLiteral("0x%1 \"%2\"").arg(window.id, 0, 16).arg(window.title);
    return text.join(QStringLiteral(", "));
}

// The window that comes up with the home page is the one that shows the first web page: Qt makes a
// window anew when its first web view arrives unless the window was made for one. Only a real X
// server shows the native window's id.
TEST_F(ProgramTest, TheWindowIsMadeOnceFromTheHomePageToTheFirstWebPageUnderX11)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs an X server";
    // The window opens on the home page (no web view in it).
    ASSERT_TRUE(answerFirstRunQuestions());
    VLFakeWebOrigin origin;
    ASSERT_TRUE(origin.start());
    QTemporaryDir runtime;
    const QList<Environment> x11 { { "QT_QPA_PLATFORM", "xcb" }, { "XDG_RUNTIME_DIR", runtime.path() } };
    QProcess *browser = start({}, x11);
    QList<ShownWindow> shown;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            shown = shownWindowsOf(browser->processId());
            return shown.size() == 1;
        },
        90000))
        << windowsText(shown).toStdString() << browser->readAllStandardError().toStdString();
    const ShownWindow first = shown.first();

    // A second start hands the page over: it opens in a new tab, the first web view of the window.
    QProcess *second = start({ origin.url("/page.html") }, x11);
    ASSERT_TRUE(second->waitForFinished(90000));
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            shown = shownWindowsOf(browser->processId());
            return shown.size() == 1 && shown.first().title.startsWith(QLatin1String("Page"));
        },
        90000))
        << windowsText(shown).toStdString();
    ASSERT_EQ(shown.size(), 1) << windowsText(shown).toStdString();
    EXPECT_EQ(shown.first().id, first.id)
        << "first " << windowsText({ first }).toStdString() << ", now " << windowsText(shown).toStdString();
    // Meanwhile what the first actions use was read into memory off the main thread.
    QByteArray log;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            log += browser->readAllStandardError();
            return log.contains("read ahead: ");
        },
        90000))
        << log.toStdString();

    ::kill(pid_t(browser->processId()), SIGTERM);
    EXPECT_TRUE(browser->waitForFinished(30000));
}

// The colour of the window's pixel at (x, y), as the X server shows it (0xRRGGBB); -1 when it
// cannot be read.
qint64 shownPixel(quint32 window, int x, int y)
{
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return -1;
    xcb_get_image_reply_t *image = xcb_get_image_reply(connection,
        xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, window, int16_t(x), int16_t(y), 1, 1, ~0u),
        nullptr);
    qint64 pixel = -1;
    if (image && xcb_get_image_data_length(image) >= 4)
        pixel = *reinterpret_cast<const quint32 *>(xcb_get_image_data(image)) & 0xffffff;
    free(image);
    return pixel;
}

// Where the display's OpenGL is drawn by the processor (a virtual display, no graphics card), the
// web views draw in software and the window stays a plain one: composing it through that OpenGL
// held the window a tenth of a second at each new view. The page is on screen either way.
TEST_F(ProgramTest, PagesDrawInSoftwareWhereOpenGLIsDrawnByTheProcessorUnderX11)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs an X server";
    const QByteArray renderer = VLWebDrawing::openGLRenderer();
    if (renderer.isEmpty())
        GTEST_SKIP() << "the X server offers no OpenGL";
    ASSERT_TRUE(answerFirstRunQuestions());
    VLFakeWebOrigin origin;
    origin.route("GET", "/red.html", [](const VLFakeHttpRequest &) {
        return VLFakeHttpResponse::text(200,
            "<!DOCTYPE html><html><head><title>Red</title></head>"
            "<body style=\"background: #e01010\"></body></html>",
            "text/html");
    });
    ASSERT_TRUE(origin.start());
    QTemporaryDir runtime;
    QProcess *browser = start({ origin.url("/red.html") },
        { { "QT_QPA_PLATFORM", "xcb" }, { "XDG_RUNTIME_DIR", runtime.path() },
            { "QT_QUICK_BACKEND", QString() }, { "QSG_RHI_BACKEND", QString() } });
    QList<ShownWindow> shown;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            shown = shownWindowsOf(browser->processId());
            return shown.size() == 1 && shown.first().title.startsWith(QLatin1String("Red"));
        },
        90000))
        << windowsText(shown).toStdString() << browser->readAllStandardError().toStdString();
    // The middle of the page area, well below the tool bar.
    qint64 pixel = -1;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            pixel = shownPixel(shown.first().id, 400, 500);
            return pixel == 0xe01010;
        },
        30000))
        << QString::number(pixel, 16).toStdString();

    const QByteArray said = VLWebDrawing::isSoftwareRenderer(renderer)
        ? QByteArrayLiteral("web views draw in software")
        : QByteArrayLiteral("web views draw through OpenGL");
    QByteArray log;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            log += browser->readAllStandardError();
            return log.contains(said);
        },
        30000))
        << renderer.toStdString() << "\n"
        << log.toStdString();

    ::kill(pid_t(browser->processId()), SIGTERM);
    EXPECT_TRUE(browser->waitForFinished(30000));
}

} // namespace
