#include "core/Databases/VLDatabaseManager.h"

#include "core/Databases/CacheDatabaseCreator.h"
#include "core/Databases/CommonDatabaseCreator.h"
#include "core/Databases/UserDatabaseCreator.h"
#include "core/Databases/VLDBhandler.h"
#include "core/Library/Database/VLDatabase.h"
#include "core/Library/Database/VLDatabaseQueue.h"
#include "platform/VLBundle.h"
#include "platform/VLClassRegistry.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLoggingCategory>

namespace {

Q_LOGGING_CATEGORY(lcDatabaseManager, "vl.core.databasemanager")

// A database's closing that takes this long is logged.
constexpr qint64 kSlowCloseMs = 100;

QString cachedKey(const QString &path)
{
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
        slot = found;
    }
    // Only a request for this very path waits here, for the opening that runs.
    std::lock_guard<std::recursive_mutex> opening(slot->opening);
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (slot->value)
            return slot->value;
    }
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
        std::shared_ptr<VLDatabase> database = DBHelperWithPath(key)->database();
        return database ? VLDatabaseQueue::databaseQueueWithDatabase(database) : nullptr;
    });
    if (queue)
        return queue;
    qCWarning(lcDatabaseManager) << "the database" << key << "could not be opened; asked again next time";
    return VLDatabaseQueue::databaseQueueWithDatabase(nullptr);
}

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
    const QVariantMap entry
        = VLBundle::propertyListResource(QStringLiteral("Databases")).toMap().value(info.name).toMap();
    if (entry.isEmpty()) {
        qCWarning(lcDatabaseManager) << info.name
                                     << "is not in the database catalogue: opened without a schema";
    } else {
        info.version
            = static_cast<quint32>(qMax<qlonglong>(0, entry.value(QStringLiteral("version")).toLongLong()));
        info.creatorName = entry.value(QStringLiteral("creator")).toString();
    }
    return std::make_unique<VLDBhandler>(info);
}

template <typename T> void VLDatabaseManager::closeAll(Slots<T> &cache)
{
    Slots<T> taken;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        taken.swap(cache);
    }
    for (auto it = taken.cbegin(); it != taken.cend(); ++it) {
        // An opening that runs ends first, so that what it opens is closed too.
        std::lock_guard<std::recursive_mutex> opening(it.value()->opening);
        std::shared_ptr<T> value;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            value = it.value()->value;
        }
        if (!value)
            continue;
        // Closing syncs the file (a write-ahead log is checkpointed into it): on a busy disk that
        // is a wait of its own, and the log says how long it took.
        QElapsedTimer took;
        took.start();
        value->close();
        if (took.elapsed() >= kSlowCloseMs)
            qCInfo(lcDatabaseManager) << "closing" << it.key() << "took" << took.elapsed() << "ms";
    }
}

void VLDatabaseManager::singletonDealloc()
{
    closeAll(m_databaseDic);
    closeAll(m_databaseQueueDic);
    VLSingleton::singletonDealloc();
}
