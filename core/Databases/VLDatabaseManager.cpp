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
#include <QFileInfo>
#include <QLoggingCategory>

namespace {

Q_LOGGING_CATEGORY(lcDatabaseManager, "vl.core.databasemanager")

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

std::shared_ptr<VLDatabaseQueue> VLDatabaseManager::databaseQueueWithPath(const QString &path)
{
    const QString key = cachedKey(path);
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (auto queue = m_databaseQueueDic.value(key))
        return queue;
    std::shared_ptr<VLDatabase> database = DBHelperWithPath(key)->database();
    if (!database) {
        qCWarning(lcDatabaseManager) << "the database" << key << "could not be opened; asked again next time";
        return VLDatabaseQueue::databaseQueueWithDatabase(nullptr);
    }
    auto queue = VLDatabaseQueue::databaseQueueWithDatabase(database);
    m_databaseQueueDic.insert(key, queue);
    return queue;
}

std::shared_ptr<VLDatabase> VLDatabaseManager::databaseWithPath(const QString &path)
{
    const QString key = cachedKey(path);
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (auto database = m_databaseDic.value(key))
        return database;
    std::shared_ptr<VLDatabase> database = DBHelperWithPath(key)->database();
    if (!database) {
        qCWarning(lcDatabaseManager) << "the database" << key << "could not be opened; asked again next time";
        return nullptr;
    }
    m_databaseDic.insert(key, database);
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

void VLDatabaseManager::singletonDealloc()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    for (const auto &database : std::as_const(m_databaseDic))
        database->close();
    m_databaseDic.clear();
    for (const auto &queue : std::as_const(m_databaseQueueDic))
        queue->close();
    m_databaseQueueDic.clear();
    VLSingleton::singletonDealloc();
}
