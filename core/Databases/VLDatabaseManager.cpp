/*
 * Hands out one connection and one queue per cleaned path, opening the file on the first request
 * and keeping the result for later ones. A request finds or makes the path's slot under m_lock,
 * then opens under that slot's own lock, so a slow opening holds up only requests for the same
 * path. Connections and queues live in separate maps, so a path asked for both ways is opened
 * twice. At the end both maps are emptied and what they held is closed in parallel, with a limit
 * on waiting without progress.
 */
#include "core/Databases/VLDatabaseManager.h"

#include "core/Databases/CacheDatabaseCreator.h"
#include "core/Databases/CommonDatabaseCreator.h"
#include "core/Databases/UserDatabaseCreator.h"
#include "core/Databases/VLDBhandler.h"
#include "core/Library/Database/VLDatabase.h"
#include "core/Library/Database/VLDatabaseQueue.h"
#include "platform/VLBundle.h"
#include "platform/VLClassRegistry.h"
#include "platform/VLWorker.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QStringList>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <iterator>

namespace {

Q_LOGGING_CATEGORY(lcDatabaseManager, "vl.core.databasemanager")

// Closing the databases when it takes this long is logged, with each close's length.
constexpr qint64 kSlowCloseMs = 100;

// Zero means not set; closeStallBound() then falls back to kCloseStallBound.
std::atomic<qint64> closeStallBoundSet { 0 };

QString cachedKey(const QString &path)
{
    // Works on the text alone: "/a//x.db" and "/a/b/../x.db" both become "/a/x.db" and share a
    // slot, while a symbolic link to the file keeps a key of its own.
    return QDir::cleanPath(path);
}

} // namespace

void VLDatabaseManager::configureSQLite()
{
    VLDatabase::configureSQLite();
}

VLDatabaseManager::VLDatabaseManager()
{
    configureSQLite();
    // The catalogue names these classes; they must be known before the first file is opened. The
    // features' creators and schema steps are registered by the library's start (VLCoreClasses).
    VLClassRegistry::registerClass<UserDatabaseCreator>();
    VLClassRegistry::registerClass<CommonDatabaseCreator>();
    VLClassRegistry::registerClass<CacheDatabaseCreator>();
}

VLDatabaseManager::~VLDatabaseManager() = default;

// Checks the slot twice, before and after waiting for its opening lock. When two threads ask for
// one path, the first opens it; the second waits, finds the value at the second check and does not
// call open(). A null result is not stored, so the next request tries again.
template <typename T>
std::shared_ptr<T> VLDatabaseManager::cachedOrOpened(
    Slots<T> &cache, const QString &key, const std::function<std::shared_ptr<T>()> &open)
{
    std::shared_ptr<Slot<T>> slot;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        std::shared_ptr<Slot<T>> &found = cache[key];
        if (!found)
            found = std::make_shared<Slot<T>>();
        if (found->value)
            return found->value;
        // This copy keeps the slot alive once m_lock is released, even if takeAll() swaps the map
        // away meanwhile.
        slot = found;
    }
    // Only a request for this very path waits here, for the opening that runs.
    std::lock_guard<std::recursive_mutex> opening(slot->opening);
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (slot->value)
            return slot->value;
    }
    // Runs without m_lock, so a hook may ask for another path. The slot's lock is held, though:
    // code called from here must not wait for a thread that is itself asking for this path, or
    // both stand still.
    std::shared_ptr<T> value = open();
    if (value) {
        std::lock_guard<std::mutex> guard(m_lock);
        slot->value = value;
    }
    return value;
}

std::shared_ptr<VLDatabaseQueue> VLDatabaseManager::databaseQueueWithPath(const QString &path)
{
    const QString key = cachedKey(path);
    std::shared_ptr<VLDatabaseQueue> queue = cachedOrOpened<VLDatabaseQueue>(m_databaseQueueDic, key, [&] {
        // The helper is a temporary that ends with this statement; the shared pointer it returned
        // keeps the connection open.
        std::shared_ptr<VLDatabase> database = DBHelperWithPath(key)->database();
        return database ? VLDatabaseQueue::databaseQueueWithDatabase(database) : nullptr;
    });
    if (queue)
        return queue;
    qCWarning(lcDatabaseManager) << "the database" << key << "could not be opened; asked again next time";
    // Not put in the map, so a failed opening does not stand in the way of a later one.
    return VLDatabaseQueue::databaseQueueWithDatabase(nullptr);
}

// A failed opening gives null here, so callers must check the result.
std::shared_ptr<VLDatabase> VLDatabaseManager::databaseWithPath(const QString &path)
{
    const QString key = cachedKey(path);
    std::shared_ptr<VLDatabase> database
        = cachedOrOpened<VLDatabase>(m_databaseDic, key, [&] { return DBHelperWithPath(key)->database(); });
    if (!database)
        qCWarning(lcDatabaseManager) << "the database" << key << "could not be opened; asked again next time";
    return database;
}

std::unique_ptr<VLDBhandler> VLDatabaseManager::DBHelperWithPath(const QString &path)
{
    DatabaseInfo info;
    info.path = path;
    info.name = QFileInfo(path).fileName();
    // Looked up by file name only, so files of the same name in different folders share one entry
    // and one schema version.
    const QVariantMap entry
        = VLBundle::propertyListResource(QStringLiteral("Databases")).toMap().value(info.name).toMap();
    if (entry.isEmpty()) {
        qCWarning(lcDatabaseManager) << info.name
                                     << "is not in the database catalogue: opened without a schema";
    } else {
        // A missing or negative version counts as 0. No stored version is below that, so neither
        // create nor update runs.
        info.version
            = static_cast<quint32>(qMax<qlonglong>(0, entry.value(QStringLiteral("version")).toLongLong()));
        info.creatorName = entry.value(QStringLiteral("creator")).toString();
    }
    return std::make_unique<VLDBhandler>(info);
}

// Empties the map first, then visits the slots without holding m_lock while it waits for an
// opening. Waiting with m_lock held would deadlock, since the opening thread needs it to store its
// value.
template <typename T>
std::vector<VLDatabaseManager::Closing> VLDatabaseManager::takeAll(Slots<T> &cache, const QString &kind)
{
    Slots<T> taken;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        taken.swap(cache);
    }
    std::vector<Closing> closings;
    for (auto it = taken.cbegin(); it != taken.cend(); ++it) {
        // An opening that runs ends first, so that what it opens is closed too.
        std::lock_guard<std::recursive_mutex> opening(it.value()->opening);
        std::shared_ptr<T> value;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            value = it.value()->value;
        }
        // The closure holds its own reference, so the object outlives the slot until its close has
        // run.
        if (value)
            closings.push_back({ it.key() + kind, [value] { value->close(); } });
    }
    return closings;
}

std::chrono::milliseconds VLDatabaseManager::closeStallBound()
{
    const qint64 set = closeStallBoundSet.load();
    return set > 0 ? std::chrono::milliseconds(set) : kCloseStallBound;
}

void VLDatabaseManager::setCloseStallBoundForTesting(std::chrono::milliseconds bound)
{
    closeStallBoundSet = bound.count();
}

// Waits as long as closes keep ending, because the limit counts from the latest end and not from
// the start. With a limit of 10 s, closes ending at 8 s and 16 s are both waited for, and one
// still running at 26 s is left behind.
void VLDatabaseManager::closeSideBySide(std::vector<Closing> closings)
{
    if (closings.empty())
        return;
    using Clock = std::chrono::steady_clock;
    struct Progress {
        std::mutex lock;
        std::condition_variable ended;
        std::vector<qint64> took; // each close's length; -1 while under way
        Clock::time_point last; // the start, then the end of the latest close
    };
    // Shared with the workers because a close left behind still writes its result here after this
    // function has returned.
    const auto progress = std::make_shared<Progress>();
    // -1 and not 0 marks a close under way, since a quick one can truly take 0 ms.
    progress->took.assign(closings.size(), -1);
    progress->last = Clock::now();
    QElapsedTimer whole;
    whole.start();
    // Closing syncs the file (a write-ahead log is checkpointed into it): on a busy disk that is
    // a wait of its own, so each file is closed on a thread of its own and the waits overlap.
    std::vector<std::unique_ptr<VLWorker>> workers;
    for (size_t i = 0; i < closings.size(); ++i) {
        workers.push_back(std::make_unique<VLWorker>(VLWorker::Declaration { QStringLiteral("database close"),
            VLWorker::Runner::OwnThread, VLWorker::AtQuit::Finish, 0, true }));
        workers.back()->post([progress, i, close = closings[i].close] {
            QElapsedTimer took;
            took.start();
            close();
            std::lock_guard<std::mutex> guard(progress->lock);
            progress->took[i] = took.elapsed();
            progress->last = Clock::now();
            progress->ended.notify_all();
        });
    }
    const std::chrono::milliseconds stallBound = closeStallBound();
    QStringList lengths;
    QStringList underWay;
    std::vector<bool> ended(closings.size(), false);
    {
        std::unique_lock<std::mutex> guard(progress->lock);
        const auto allEnded = [&] {
            return std::all_of(
                progress->took.cbegin(), progress->took.cend(), [](qint64 ms) { return ms >= 0; });
        };
        // Both conditions are tested again after each wake-up: a close that ended has moved
        // `last`, and with it the next deadline.
        while (!allEnded() && Clock::now() - progress->last < stallBound)
            progress->ended.wait_until(guard, progress->last + stallBound);
        // The outcome is fixed here under the lock. A close that ends a moment later still counts
        // as under way, so the log and the handling of its worker agree.
        for (size_t i = 0; i < closings.size(); ++i) {
            ended[i] = progress->took[i] >= 0;
            if (ended[i])
                lengths << QStringLiteral("%1 in %2 ms").arg(closings[i].name).arg(progress->took[i]);
            else
                underWay << closings[i].name;
        }
    }
    for (size_t i = 0; i < closings.size(); ++i) {
        // A close under way keeps its worker, never destroyed: the end of the process sees the
        // worker busy and ends without the static destruction its close still runs under.
        if (ended[i])
            workers[i].reset();
        else
            static_cast<void>(workers[i].release());
    }
    if (whole.elapsed() >= kSlowCloseMs || !underWay.isEmpty())
        qCInfo(lcDatabaseManager).noquote()
            << "closed" << lengths.size() << "of" << closings.size() << "databases side by side in"
            << whole.elapsed() << "ms (waited while closes ended; gives up after" << stallBound.count()
            << "ms without one):"
            << (lengths.isEmpty() ? QStringLiteral("none") : lengths.join(QStringLiteral(", ")));
    if (!underWay.isEmpty())
        qCWarning(lcDatabaseManager).noquote()
            << "no database close ended for" << stallBound.count()
            << "ms; left to run on while the process ends (the write-ahead log keeps every commit):"
            << underWay.join(QStringLiteral(", "));
}

void VLDatabaseManager::singletonDealloc()
{
    std::vector<Closing> closings = takeAll(m_databaseDic, QStringLiteral(" (a connection of its own)"));
    std::vector<Closing> queued = takeAll(m_databaseQueueDic, QString());
    // One list for both kinds, so that their waits overlap instead of adding up.
    closings.insert(
        closings.end(), std::make_move_iterator(queued.begin()), std::make_move_iterator(queued.end()));
    closeSideBySide(std::move(closings));
    VLSingleton::singletonDealloc();
}
