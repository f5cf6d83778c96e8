#include "platform/VLFileWriter.h"

#include "platform/VLAppHome.h"
#include "platform/VLDispatch.h"
#include "platform/VLWorker.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLoggingCategory>
#include <QObject>
#include <QPointer>

#include <cstdlib>
#include <mutex>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

Q_LOGGING_CATEGORY(lcFileWriter, "vl.platform.filewriter")

// The note of the files an ending run could not write, in the home's Library folder.
const QString kUnwrittenNoteName = QStringLiteral("unwritten-files.txt");

QString unwrittenNotePath()
{
    return VLAppHome::libraryPath() + QLatin1Char('/') + kUnwrittenNoteName;
}

// The note's reads and writes in this process, one at a time.
std::mutex g_noteFile;

// Appends the lines to the note without syncing it: the disk that did not answer the writer may
// still take a small write into its cache, and the process must end.
void appendToNote(const QByteArray &lines)
{
    const std::lock_guard<std::mutex> guard(g_noteFile);
    const int fd = ::open(
        QFile::encodeName(unwrittenNotePath()).constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    if (::write(fd, lines.constData(), size_t(lines.size())) != lines.size())
        qCWarning(lcFileWriter) << "could not note the files not written for the next start";
    ::close(fd);
}

// Takes the lines out of the note (other runs' lines stay); removes it once empty. Unsynced, as the
// note is.
void removeFromNote(const QList<QByteArray> &gone)
{
    const std::lock_guard<std::mutex> guard(g_noteFile);
    const QString note = unwrittenNotePath();
    QFile file(note);
    if (!file.open(QIODevice::ReadOnly))
        return;
    QByteArray kept;
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (!line.isEmpty() && !gone.contains(line))
            kept += line + '\n';
    }
    file.close();
    if (kept.isEmpty()) {
        QFile::remove(note);
        return;
    }
    const QString replacement = note + QStringLiteral(".new");
    QFile next(replacement);
    if (next.open(QIODevice::WriteOnly | QIODevice::Truncate) && next.write(kept) == kept.size()) {
        next.close();
        ::rename(QFile::encodeName(replacement).constData(), QFile::encodeName(note).constData());
        return;
    }
    QFile::remove(replacement);
}

// On the writer's thread while it runs one of its turns: the end of the process cannot wait there
// for the writer (a crash inside a write).
thread_local bool t_inWriterTurn = false;

struct InWriterTurn {
    InWriterTurn() { t_inWriterTurn = true; }
    ~InWriterTurn() { t_inWriterTurn = false; }
    InWriterTurn(const InWriterTurn &) = delete;
    InWriterTurn &operator=(const InWriterTurn &) = delete;
};

// Lives as long as the process: a write still running at exit must not find it gone.
struct Writer {
    struct Waiting {
        VLFileWriter::Answer answer;
        QPointer<QObject> context;
        bool hasContext = false;
    };
    struct Latest {
        QByteArray bytes;
        quint64 number = 0;
        // Answered with the outcome of these bytes: a replaced write's answers move here.
        std::vector<Waiting> answers;
    };

    // The writes' own thread: a sync of the disk may block for seconds. Quit by the quit's step for
    // the files (flushAtExit()) rather than with the other workers, and it finishes: every write
    // handed over is a change the person made.
    VLWorker worker { { QStringLiteral("file writer"), VLWorker::Runner::OwnThread, VLWorker::AtQuit::Finish,
        0, true } };
    std::mutex lock;
    QHash<QString, Latest> latest; // guarded by lock: the last content of each file not yet on disk
    quint64 given = 0; // guarded by lock: write() calls so far
    // Guarded by lock: the lines this process put in the note for the next start, by file. A file
    // written after all (the disk answered once the end had given up on it) leaves the note.
    QHash<QString, QByteArray> noted;
    // Guarded by lock: the end gave up on the disk; it does not wait again while the files it gave
    // up on are not written.
    bool gaveUp = false;
    // Guarded by lock: the removal of leftovers was asked, and for which test home (each case's
    // home is a new start; the program's own is the same for the whole process).
    bool leftoversAsked = false;
    QString leftoversTestingHome;
    pid_t process = 0; // guarded by lock: where the first write started the thread (a forked child has none)
    bool exitHooked = false; // guarded by lock
    bool applicationHooked = false; // guarded by lock

    void give(const QString &path, const QByteArray &bytes, Waiting waiting)
    {
        std::lock_guard<std::mutex> guard(lock);
        const quint64 number = ++given;
        Latest next { bytes, number, {} };
        const auto replaced = latest.find(path);
        if (replaced != latest.end())
            next.answers = std::move(replaced->answers);
        if (waiting.answer)
            next.answers.push_back(std::move(waiting));
        latest.insert(path, std::move(next));
        if (process == 0)
            process = ::getpid();
        hookTheEnd();
        // The writer's start: what an ended run's writes left goes first.
        removeLeftoversOnce();
        // Posted under the lock, so that the turns come in the order of the write() calls.
        worker.post([this, path, number] { turn(path, number); },
            [this, path, number](const QString &failure) {
                const InWriterTurn inTurn;
                finish(path, number, { false, failure, false });
            });
    }

    // Under lock.
    void removeLeftoversOnce()
    {
        const QString testingHome = VLAppHome::rootForTesting();
        if (leftoversAsked && testingHome == leftoversTestingHome)
            return;
        leftoversAsked = true;
        leftoversTestingHome = testingHome;
        worker.post([] {
            if (const int removed = VLAppHome::removeLeftoverTemporaryFiles())
                qCInfo(lcFileWriter) << "removed" << removed
                                     << "temporary files that writes of ended runs left";
        });
    }

    // Under lock. The quit's step for the files flushes the writer in the browser; a process that
    // ends without that quit flushes it at the end of its application object, while Qt is whole
    // (a terminal tool that returns from main(), a start that failed), or in exit() (a tool that
    // calls exit() with its application object still alive, or has none). The crash path ends by a
    // signal or abort(), which run neither: it calls flushAtExit() itself.
    void hookTheEnd()
    {
        if (!exitHooked) {
            exitHooked = true;
            // Made before the hook is registered, so that it is destroyed after the hook ran.
            lcFileWriter();
            std::atexit([] { VLFileWriter::flushAtExit(); });
        }
        if (!applicationHooked && QCoreApplication::instance()) {
            applicationHooked = true;
            qAddPostRoutine([] { VLFileWriter::flushAtExit(); });
        }
    }

    // On the worker: the write() numbered number, unless a later write() of the same file replaced
    // its content (that one comes in its own turn).
    void turn(const QString &path, quint64 number)
    {
        const InWriterTurn inTurn;
        QByteArray bytes;
        {
            std::lock_guard<std::mutex> guard(lock);
            const auto found = latest.constFind(path);
            if (found == latest.cend() || found->number != number)
                return;
            bytes = found->bytes;
        }
        VLFileWriter::Outcome outcome;
        outcome.written = VLAppHome::writePrivateFile(path, bytes, &outcome.error, &outcome.diskFull);
        finish(path, number, outcome);
    }

    void finish(const QString &path, quint64 number, const VLFileWriter::Outcome &outcome)
    {
        if (!outcome.written)
            qCWarning(lcFileWriter) << "could not write" << path << ":" << outcome.error;
        std::vector<Waiting> answers;
        QByteArray noteLine;
        {
            std::lock_guard<std::mutex> guard(lock);
            // Answered from memory until now, so that no reader sees the old file meanwhile.
            const auto still = latest.find(path);
            if (still == latest.end() || still->number != number)
                return;
            answers = std::move(still->answers);
            latest.erase(still);
            if (outcome.written)
                noteLine = noted.take(path);
            // The disk caught up: a later end waits for it again.
            if (latest.isEmpty())
                gaveUp = false;
        }
        if (!noteLine.isEmpty()) {
            qCInfo(lcFileWriter) << path << "was written after all: it leaves the note for the next start";
            removeFromNote({ noteLine });
        }
        answer(std::move(answers), outcome);
    }

    // Notes for the next start the files not written, those noted before aside; all of them, sorted.
    QStringList noteUnwritten()
    {
        QStringList unwritten;
        QByteArray lines;
        {
            std::lock_guard<std::mutex> guard(lock);
            unwritten = latest.keys();
            const QByteArray now = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toUtf8();
            for (const QString &path : std::as_const(unwritten)) {
                if (noted.contains(path))
                    continue;
                const QByteArray line = now + '\t' + path.toUtf8();
                noted.insert(path, line);
                lines += line + '\n';
            }
        }
        if (!lines.isEmpty())
            appendToNote(lines);
        unwritten.sort();
        return unwritten;
    }

    // After the end gave up: notes what is not written yet, and says so; false before.
    bool noteIfGaveUp()
    {
        {
            std::lock_guard<std::mutex> guard(lock);
            if (!gaveUp)
                return false;
        }
        const QStringList unwritten = noteUnwritten();
        qCWarning(lcFileWriter).noquote()
            << "the end already gave up on the disk; not written:" << unwritten.join(QStringLiteral(", "));
        return true;
    }

    static void answer(std::vector<Waiting> answers, const VLFileWriter::Outcome &outcome)
    {
        if (answers.empty())
            return;
        VLDispatch::mainAsync([answers = std::move(answers), outcome] {
            for (const Waiting &waiting : answers) {
                if (!waiting.hasContext || waiting.context)
                    waiting.answer(outcome);
            }
        });
    }
};

Writer &writer()
{
    static Writer *const instance = new Writer;
    return *instance;
}

} // namespace

void VLFileWriter::write(const QString &path, const QByteArray &bytes, Answer answer, QObject *context)
{
    writer().give(path, bytes, { std::move(answer), QPointer<QObject>(context), context != nullptr });
}

std::optional<QByteArray> VLFileWriter::pendingContent(const QString &path)
{
    Writer &w = writer();
    std::lock_guard<std::mutex> guard(w.lock);
    const auto found = w.latest.constFind(path);
    if (found == w.latest.cend())
        return std::nullopt;
    return found->bytes;
}

std::optional<QByteArray> VLFileWriter::contentOf(const QString &path)
{
    if (std::optional<QByteArray> pending = pendingContent(path))
        return pending;
    // A write that ends meanwhile has renamed the new file into place: either file is whole.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

bool VLFileWriter::exists(const QString &path)
{
    return pendingContent(path) || QFileInfo::exists(path);
}

bool VLFileWriter::flush(QDeadlineTimer deadline)
{
    return writer().worker.drain(deadline);
}

bool VLFileWriter::flushAtExit(std::chrono::milliseconds stallBound)
{
    Writer &w = writer();
    qsizetype waiting = 0;
    {
        std::lock_guard<std::mutex> guard(w.lock);
        waiting = w.latest.size();
        if (waiting == 0)
            return true;
        if (t_inWriterTurn || ::getpid() != w.process) {
            qCWarning(lcFileWriter) << "the end of the process cannot wait for the files here;" << waiting
                                    << "files were not written";
            return false;
        }
    }
    // An end that gave up on the disk once does not wait for it again (the ways a process ends
    // each call this); it notes what is still not written.
    if (w.noteIfGaveUp())
        return false;
    QElapsedTimer took;
    took.start();
    if (w.worker.drainUnlessStalled(stallBound)) {
        qCInfo(lcFileWriter).nospace()
            << "the " << waiting << " files waiting at the end were written in " << took.elapsed() << " ms";
        return true;
    }
    {
        std::lock_guard<std::mutex> guard(w.lock);
        w.gaveUp = true;
    }
    const QStringList unwritten = w.noteUnwritten();
    qCWarning(lcFileWriter).nospace().noquote()
        << "the disk completed no write for " << stallBound.count() << " ms at the end (after "
        << took.elapsed() << " ms); these files were not written: " << unwritten.join(QStringLiteral(", "));
    return false;
}

QStringList VLFileWriter::takeUnwrittenAtLastExit()
{
    const QString note = unwrittenNotePath();
    QFile file(note);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList paths;
    for (const QByteArray &line : file.readAll().split('\n')) {
        const qsizetype tab = line.indexOf('\t');
        if (tab > 0)
            paths << QString::fromUtf8(line.mid(tab + 1));
    }
    file.close();
    QFile::remove(note);
    if (!paths.isEmpty())
        qCWarning(lcFileWriter).noquote()
            << "the last run ended before these files reached the disk; their last changes are lost:"
            << paths.join(QStringLiteral(", "));
    return paths;
}

void VLFileWriter::removeLeftovers()
{
    Writer &w = writer();
    std::lock_guard<std::mutex> guard(w.lock);
    w.removeLeftoversOnce();
}

void VLFileWriter::setHeldForTesting(bool held)
{
    writer().worker.setHeldForTesting(held);
}
