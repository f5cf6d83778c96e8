/*
 * Writes, deletes and lists tab records through the requests of the CloudApp base class. Paths are
 * built from the device, window and tab identifiers, so a tab must be closed with the same
 * identifiers it was sent with. Listing takes two stages: the entries come first, then one read
 * per record fills in title and address, and the caller is answered when the last read has come
 * back. Reads under way are shared through m_recordReads, so that overlapping listings do not
 * compete for the same record.
 */
#include "core/CloudApp/TabSyncCloudApp.h"

#include "core/CloudApp/CloudAppManager.h"
#include "core/CloudApp/CloudServicesUtils.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

const QString TabSyncCloudApp::kAppName = QStringLiteral("tbsc");

namespace {

// Joins path components with single "/" between them, whatever slashes they bring.
QString joinComponents(const QStringList &components)
{
    // Splitting drops empty pieces, so "a/", "/b" and "c" give "a/b/c", and an empty component
    // vanishes instead of leaving "//".
    QStringList parts;
    for (const QString &component : components) {
        const QStringList pieces = component.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        parts += pieces;
    }
    return parts.join(QLatin1Char('/'));
}

// Works on a copy and returns it unchanged when the record is not an array starting with an
// object. A title or address that is missing or not a string leaves that field as it was, and
// filePath is never touched. Elements after the first are ignored, since tabsRecord() puts the
// current tab first.
CloudAppTabItem itemFromRecord(CloudAppTabItem item, const QByteArray &record)
{
    const QJsonDocument document = QJsonDocument::fromJson(record);
    if (!document.isArray() || document.array().isEmpty() || !document.array().first().isObject())
        return item;
    const QJsonObject first = document.array().first().toObject();
    if (first.value(QLatin1String("title")).isString())
        item.title = first.value(QLatin1String("title")).toString();
    if (first.value(QLatin1String("url")).isString())
        item.url = first.value(QLatin1String("url")).toString();
    return item;
}

} // namespace

TabSyncCloudApp::TabSyncCloudApp(CloudAppManager *manager, const QString &appRootPath)
    : CloudApp(manager, kAppName, appRootPath, NotifyModePatch)
{ }

QString TabSyncCloudApp::formattedDeviceID() const
{
    return CloudServicesUtils::formateDeviceID(appManager() ? appManager()->deviceID() : QString());
}

QString TabSyncCloudApp::generatePathWithWindowIDAndTabID(const QString &windowID, const QString &tabID) const
{
    return QLatin1Char('/') + joinComponents({ formattedDeviceID(), windowID, tabID });
}

QString TabSyncCloudApp::generatePathWithWindowID(const QString &windowID) const
{
    return joinComponents({ formattedDeviceID(), windowID });
}

// Null and empty differ here: a null title is left out, an empty one is written as "". Two tabs
// give "current" true, then false; no tabs give "[]", which itemFromRecord() reads as a record
// without details.
QByteArray TabSyncCloudApp::tabsRecord(const QList<CloudAppTabItem> &tabs)
{
    QJsonArray array;
    for (qsizetype i = 0; i < tabs.size(); ++i) {
        QJsonObject object;
        if (!tabs[i].url.isNull())
            object.insert(QStringLiteral("url"), tabs[i].url);
        if (!tabs[i].title.isNull())
            object.insert(QStringLiteral("title"), tabs[i].title);
        object.insert(QStringLiteral("current"), i == 0);
        array.append(object);
    }
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

void TabSyncCloudApp::sendTabsWithWindowIDWithTabIDWithReturnBlock(
    const QList<CloudAppTabItem> &tabs, const QString &windowID, const QString &tabID, CodeBlock block)
{
    sendTabsActionWithPathWithReturnBlock(
        tabs, generatePathWithWindowIDAndTabID(windowID, tabID), std::move(block));
}

void TabSyncCloudApp::sendTabsActionWithPathWithReturnBlock(
    const QList<CloudAppTabItem> &tabs, const QString &path, CodeBlock block)
{
    putDataNonBlockWithPathDataOnReturnBlock(
        path, tabsRecord(tabs),
        [block = std::move(block)](int code, const QByteArray &) {
            if (block)
                block(code);
        },
        OnDuplicate::AnswerTaskExists);
}

void TabSyncCloudApp::closeTabWithWindowIDWithTabIDWithReturnBlock(
    const QString &windowID, const QString &tabID, CodeBlock block)
{
    deleteNonBlockAtPathOnReturnBlock(generatePathWithWindowIDAndTabID(windowID, tabID),
        [block = std::move(block)](int code, const QByteArray &) {
            if (block)
                block(code);
        });
}

void TabSyncCloudApp::closeTabsWithWindowIDWithReturnBlock(const QString &windowID, CodeBlock block)
{
    deleteDirNonBlockAtPathOnReturnBlock(
        generatePathWithWindowID(windowID), [block = std::move(block)](int code, const QByteArray &) {
            if (block)
                block(code);
        });
}

void TabSyncCloudApp::getAllCloudTabsWithReturnBlock(TabsBlock block)
{
    // The records are read as the app's own requests, once the listing has come.
    listEntries(
        true, [this, block = std::move(block)](int code, const std::vector<_vl_cs_file_entry> &entries) {
            QList<CloudAppTabItem> items;
            for (const _vl_cs_file_entry &entry : entries) {
                // Folders carry no record, so just the files become tabs.
                if (entry.is_dir)
                    continue;
                CloudAppTabItem item;
                item.filePath = entryPath(entry);
                items.append(item);
            }
            readTabRecords(code, items, block);
        });
}

void TabSyncCloudApp::readTabRecords(int code, const QList<CloudAppTabItem> &items, const TabsBlock &block)
{
    // An empty list must be answered here: with no read to count down, the block would never be
    // called. The listing's code passes through, so finding nothing gives 0 and a failure gives
    // its own code.
    if (code != 0 || items.isEmpty()) {
        if (block)
            block(code, {});
        return;
    }
    // Every read answers once (a read of a record another listing is reading shares its answer),
    // so the last answer completes the whole.
    struct Reading {
        QList<CloudAppTabItem> items;
        qsizetype remaining = 0;
        TabsBlock block;
    };
    // Owned jointly by the read callbacks, so it lives until the last of them is gone.
    const auto reading = std::make_shared<Reading>();
    reading->items = items;
    // Set to the full count before the first read starts, so that no answer can bring it to zero
    // early.
    reading->remaining = items.size();
    reading->block = block;
    for (qsizetype i = 0; i < items.size(); ++i) {
        // The index ties an answer to its place, so the tabs keep listing order whatever order the
        // reads finish in. A failed read still counts down: with three tabs and the second
        // unreadable, the block gets code 0 and three tabs, the second with just its path.
        readTabRecord(items[i].filePath, [reading, i](int readCode, const QByteArray &data) {
            if (readCode == 0)
                reading->items[i] = itemFromRecord(reading->items[i], data);
            if (--reading->remaining == 0 && reading->block)
                reading->block(0, reading->items);
        });
    }
}

void TabSyncCloudApp::readTabRecord(const QString &path, CloudAppReturnBlock block)
{
    const auto under = m_recordReads.find(path);
    // A read whose task the app dropped (a change of user) never answers: start anew.
    if (under != m_recordReads.end() && cloudTaskWithIdentifier(under->task)) {
        under->waiting.append(std::move(block));
        return;
    }
    // The entry goes in before the request starts, with the task's key still empty, because the
    // key is known only once the call returns. It is filled in below, and from then on later
    // callers can join this read.
    m_recordReads.insert(path, { QString(), { std::move(block) } });
    const QString task = getDataNonBlockWithPathOnReturnBlock(
        path,
        [this, path](int code, const QByteArray &data) {
            // Taken before answering: a listing answered here may read the record again.
            const RecordRead read = m_recordReads.take(path);
            // Every listing that joined gets the same code and bytes, in the order they asked.
            for (const CloudAppReturnBlock &waiter : read.waiting) {
                if (waiter)
                    waiter(code, data);
            }
        },
        OnDuplicate::AnswerTaskExists);
    // An answer is never given inside the call, so the entry is still there.
    const auto made = m_recordReads.find(path);
    if (made != m_recordReads.end())
        made->task = task;
}
