#include "platform/VLFileWriter.h"

#include "platform/VLAppHome.h"
#include "platform/VLDispatch.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLoggingCategory>
#include <QObject>
#include <QPointer>

#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>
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

// Appends the paths to the note without syncing it: the disk that did not answer the writer may
// still take a small write into its cache, and the process must end.
void noteUnwritten(const QStringList &paths)
{
    QByteArray lines;
    const QByteArray now = QDateTime::currentDateTimeUtc().toString(Qt::ISODate).toUtf8();
    for (const QString &path : paths)
        lines += now + '\t' + path.toUtf8() + '\n';
    const int fd = ::open(
        QFile::encodeName(unwrittenNotePath()).constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    if (::write(fd, lines.constData(), size_t(lines.size())) != lines.size())
        qCWarning(lcFileWriter) << "could not note the files not written for the next start";
    ::close(fd);
}

// Lives as long as the process: a write still running at exit must not find it gone.
struct Writer {
    struct Waiting {
        VLFileWriter::Answer answer;
        QPointer<QObject> context;
        bool hasContext = false;
    };
    struct Write {
        QString path;
        quint64 number = 0;
    };
    struct Latest {
        QByteArray bytes;
        quint64 number = 0;
        // Answered with the outcome of these bytes: a replaced write's answers move here.
        std::vector<Waiting> answers;
    };

    std::mutex lock;
    std::condition_variable changed;
    std::deque<Write> queue; // guarded by lock: each write() in order
    QHash<QString, Latest> latest; // guarded by lock: the last content of each file not yet on disk
    quint64 given = 0; // guarded by lock: write() calls so far
    quint64 done = 0; // guarded by lock: the number of the last write() whose turn has ended
    bool started = false; // guarded by lock
    bool held = false; // guarded by lock
    std::thread::id thread; // guarded by lock: the writer's thread, once started
    pid_t process = 0; // guarded by lock: the process the thread runs in (a forked child has none)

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
        queue.push_back({ path, number });
        if (!started)
            start();
        changed.notify_all();
    }

    // Called with the lock held.
    void start()
    {
        started = true;
        process = ::getpid();
        std::thread running([this] { work(); });
        thread = running.get_id();
        running.detach();
        // Made before the exit hooks are registered, so that it is destroyed after they ran.
        lcFileWriter();
        std::atexit([] { VLFileWriter::flushAtExit(); });
        // The application object's end comes first where there is one, while Qt is whole.
        if (QCoreApplication::instance())
            qAddPostRoutine([] { VLFileWriter::flushAtExit(); });
    }

    void work()
    {
        std::unique_lock<std::mutex> guard(lock);
        for (;;) {
            changed.wait(guard, [this] { return !queue.empty() && !held; });
            const Write next = queue.front();
            queue.pop_front();
            const auto found = latest.constFind(next.path);
            // A later write() of the same file comes in its own turn, with its newer content.
            if (found != latest.cend() && found->number == next.number) {
                const QByteArray bytes = found->bytes;
                guard.unlock();
                VLFileWriter::Outcome outcome;
                outcome.written
                    = VLAppHome::writePrivateFile(next.path, bytes, &outcome.error, &outcome.diskFull);
                if (!outcome.written)
                    qCWarning(lcFileWriter) << "could not write" << next.path << ":" << outcome.error;
                guard.lock();
                // Answered from memory until now, so that no reader sees the old file meanwhile.
                std::vector<Waiting> answers;
                const auto still = latest.find(next.path);
                if (still != latest.end() && still->number == next.number) {
                    answers = std::move(still->answers);
                    latest.erase(still);
                }
                answer(std::move(answers), outcome);
            }
            done = next.number;
            changed.notify_all();
        }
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
    Writer &w = writer();
    std::unique_lock<std::mutex> guard(w.lock);
    const quint64 last = w.given;
    while (w.done < last) {
        const qint64 left = deadline.remainingTime();
        if (left == 0)
            return false;
        if (left < 0)
            w.changed.wait(guard);
        else
            w.changed.wait_for(guard, std::chrono::milliseconds(left));
    }
    return true;
}

bool VLFileWriter::flushAtExit(std::chrono::milliseconds stallBound)
{
    using Clock = std::chrono::steady_clock;
    Writer &w = writer();
    std::unique_lock<std::mutex> guard(w.lock);
    const quint64 last = w.given;
    if (w.done >= last)
        return true;
    if (std::this_thread::get_id() == w.thread || ::getpid() != w.process) {
        qCWarning(lcFileWriter) << "the end of the process cannot wait for the files here;" << w.latest.size()
                                << "files were not written";
        return false;
    }
    const qsizetype waiting = w.latest.size();
    QElapsedTimer took;
    took.start();
    quint64 seen = w.done;
    Clock::time_point progress = Clock::now();
    while (w.done < last) {
        if (w.done != seen) {
            seen = w.done;
            progress = Clock::now();
        }
        if (Clock::now() - progress >= stallBound)
            break;
        w.changed.wait_until(guard, progress + stallBound);
    }
    if (w.done >= last) {
        qCInfo(lcFileWriter).nospace()
            << "the " << waiting << " files waiting at the end were written in " << took.elapsed() << " ms";
        return true;
    }
    QStringList unwritten = w.latest.keys();
    unwritten.sort();
    guard.unlock();
    qCWarning(lcFileWriter).nospace().noquote()
        << "the disk completed no write for " << stallBound.count() << " ms at the end (after "
        << took.elapsed() << " ms); these files were not written: " << unwritten.join(QStringLiteral(", "));
    noteUnwritten(unwritten);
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

void VLFileWriter::setHeldForTesting(bool held)
{
    Writer &w = writer();
    std::lock_guard<std::mutex> guard(w.lock);
    w.held = held;
    w.changed.notify_all();
}
