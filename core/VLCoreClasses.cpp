/*
 * Connects parts of the core library at run time: it enters classes in the registry, then gives
 * VLConfig and FileDBManager functions that reach the configuration and download managers. Those
 * functions capture nothing and ask for the shared managers only when they run.
 */
#include "core/VLCoreClasses.h"

#include "core/Bookmark/BookmarkSchemaStep.h"
#include "core/Databases/CacheDatabaseCreator.h"
#include "core/Databases/CommonDatabaseCreator.h"
#include "core/Databases/FileDBManager.h"
#include "core/Databases/UserDatabaseCreator.h"
#include "core/Download/VLDownloadManager.h"
#include "core/QuickAccess/QDConfigManager.h"
#include "core/QuickAccess/QDSchemaStep.h"
#include "core/Settings/VLConfig.h"
#include "core/UIUEStatistics/UIStatisticsBatabaseCreator.h"
#include "platform/VLClassRegistry.h"

#include <mutex>

void VLCoreClasses::registerClasses()
{
    // Threads that arrive during the first call wait until it has finished, so all of them return
    // with the hooks in place. Nothing inside the block may call registerClasses() again, as it
    // would wait for itself.
    static std::once_flag once;
    std::call_once(once, [] {
        VLClassRegistry::registerClass<UserDatabaseCreator>();
        VLClassRegistry::registerClass<CommonDatabaseCreator>();
        VLClassRegistry::registerClass<CacheDatabaseCreator>();
        VLClassRegistry::registerClass<UIStatisticsBatabaseCreator>();
        VLClassRegistry::registerClass<QDSchemaStep>();
        VLClassRegistry::registerClass<BookmarkSchemaStep>();

        VLConfigSource source;
        source.configurationURL = [] { return QDConfigManager::sharedInstance()->getConfigurationURL(); };
        source.resourceItems = [](const QByteArray &document) {
            QList<ConfigItem> items;
            for (const ConfigInfo &info : QDConfigManager::parseConfigXml(document))
                items.append({ info.version, QString(), info.name });
            return items;
        };
        source.announceVersion = [](const QByteArray &document, bool manual) {
            QDConfigManager::sharedInstance()->announceVersion(document, manual);
        };
        // The source is moved from here, so its functions have to be set above this line.
        VLConfig::setConfigSource(std::move(source));

        // The file lists' download records come from the download layer, above the tables.
        FileDBManager::setDownloadRecordResolver([](const QString &path) {
            VLDownloadManager *downloads = VLDownloadManager::sharedInstance();
            const std::optional<VLDownloadFileMsg> record
                = downloads ? downloads->getDownloadFileMsgAtPath(path) : std::nullopt;
            // An invalid QVariant stands both for a missing manager and for a path without a
            // record.
            return record ? QVariant::fromValue(*record) : QVariant();
        });
        FileDBManager::setDownloadRecordsResolver([] {
            QHash<QString, QVariant> records;
            VLDownloadManager *downloads = VLDownloadManager::sharedInstance();
            if (!downloads)
                return records;
            // When several records share a path, the first one listed is kept; without the
            // contains() test, insert() would replace it with the last.
            for (const VLDownloadFileMsg &msg : downloads->allDownloadFileMsgs()) {
                if (!records.contains(msg.downloadFilePath))
                    records.insert(msg.downloadFilePath, QVariant::fromValue(msg));
            }
            return records;
        });
    });
}
