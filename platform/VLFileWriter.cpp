#include "platform/VLFileWriter.h"

#include "platform/VLAppHome.h"

#include <QCoreApplication>
#include <QHash>
#include <QLoggingCategory>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace {

Q_LOGGING_CATEGORY(lcFileWriter, "vl.platform.filewriter")

// The longest the end of the application object waits for the writes still waiting.
const int kExitFlushMs = 3000;

// Lives as long as the process: a write still running at exit must not find it gone.
struct Writer {
    struct Write {
        QString path;
        quint64 number = 0;
    };
    struct Latest {
        QByteArray bytes;
        quint64 number = 0;
    };

    std::mutex lock;
    std::condition_variable changed;
    std::deque<Write> queue; // guarded by lock: each write() in order
    QHash<QString, Latest> latest; // guarded by lock: the last content of each file not yet on disk
    quint64 given = 0; // guarded by lock: write() calls so far
    quint64 done = 0; // guarded by lock: the number of the last write() whose turn has come
    bool started = false; // guarded by lock
    bool held = false; // guarded by lock

    void give(const QString &path, const QByteArray &bytes)
    {
        std::lock_guard<std::mutex> guard(lock);
        const quint64 number = ++given;
        latest.insert(path, { bytes, number });
        queue.push_back({ path, number });
        if (!started) {
            started = true;
            std::thread([this] { work(); }).detach();
            if (QCoreApplication::instance())
                qAddPostRoutine([] { VLFileWriter::flush(QDeadlineTimer(kExitFlushMs)); });
        }
        changed.notify_all();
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
                QString error;
                if (!VLAppHome::writePrivateFile(next.path, bytes, &error))
                    qCWarning(lcFileWriter) << "could not write" << next.path << ":" << error;
                guard.lock();
                // Answered from memory until now, so that no reader sees the old file meanwhile.
                const auto still = latest.constFind(next.path);
                if (still != latest.cend() && still->number == next.number)
                    latest.erase(still);
            }
            done = next.number;
            changed.notify_all();
        }
    }
};

Writer &writer()
{
    static Writer *const instance = new Writer;
    return *instance;
}

} // namespace

void VLFileWriter::write(const QString &path, const QByteArray &bytes)
{
    writer().give(path, bytes);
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

void VLFileWriter::setHeldForTesting(bool held)
{
    Writer &w = writer();
    std::lock_guard<std::mutex> guard(w.lock);
    w.held = held;
    w.changed.notify_all();
}
