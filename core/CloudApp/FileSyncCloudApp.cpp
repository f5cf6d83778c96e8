/*
 * Gives the cloud folder its calls for sending, fetching, deleting and listing, each a thin layer
 * over what CloudApp offers. The two file transfers also note their task key in m_keysByFilePath
 * under the local path, and cloudTaskIdentifierForFilePath() reads it back. Sending bytes leaves
 * no such note, as it has no local file. Listing turns the engine's entries into VLCloudFileItem
 * values before the caller sees them.
 */
#include "core/CloudApp/FileSyncCloudApp.h"

const QString FileSyncCloudApp::kAppName = QStringLiteral("disk");

FileSyncCloudApp::FileSyncCloudApp(CloudAppManager *manager, const QString &appRootPath)
    : CloudApp(manager, kAppName, appRootPath, NotifyModePatch)
{ }

QString FileSyncCloudApp::sendFileDataNamedWithReturnBlock(
    const QByteArray &data, const QString &name, CloudAppReturnBlock block, OnDuplicate onDuplicate)
{
    return putDataNonBlockWithPathDataOnReturnBlock(name, data, std::move(block), onDuplicate);
}

QString FileSyncCloudApp::sendFileAtPathNamedWithReturnBlockWithProgressBlock(const QString &filePath,
    const QString &name, CloudAppReturnBlock block, CloudAppProgressBlock progress, OnDuplicate onDuplicate)
{
    const QString key = putFileNonBlockWithPathAtFilePathOnReturnBlockOnProgressBlock(
        name, filePath, std::move(block), std::move(progress), onDuplicate);
    // A null key names no task, so the path then keeps the key of its earlier transfer. Uploads
    // and downloads share this table: a download into a file replaces the key of an upload from
    // it.
    if (!key.isNull())
        m_keysByFilePath.insert(filePath, key);
    return key;
}

QString FileSyncCloudApp::getFileToPathNamedWithReturnBlockWithProgressBlock(const QString &filePath,
    const QString &name, CloudAppReturnBlock block, CloudAppProgressBlock progress, OnDuplicate onDuplicate)
{
    const QString key = getFileNonBlockWithPathAtFilePathOnReturnBlockOnProgressBlock(
        name, filePath, std::move(block), std::move(progress), onDuplicate);
    if (!key.isNull())
        m_keysByFilePath.insert(filePath, key);
    return key;
}

QString FileSyncCloudApp::cloudTaskIdentifierForFilePath(const QString &filePath) const
{
    return filePath.isNull() ? QString() : m_keysByFilePath.value(filePath);
}

void FileSyncCloudApp::deleteFileNamedWithReturnBlock(
    const QString &path, std::function<void(int code)> block)
{
    // The answer of a request also carries bytes, which a deletion has no use for; the wrapper
    // drops them and accepts an empty block.
    deleteNonBlockAtPathOnReturnBlock(path, [block = std::move(block)](int code, const QByteArray &) {
        if (block)
            block(code);
    });
}

void FileSyncCloudApp::getFileListWithReturnBlock(std::function<void(const QList<VLCloudFileItem> &)> block)
{
    // The code is dropped here, so block gets a list either way and cannot tell a failed listing
    // from an empty folder.
    listEntries(false, [this, block = std::move(block)](int, const std::vector<_vl_cs_file_entry> &entries) {
        QList<VLCloudFileItem> items;
        items.reserve(qsizetype(entries.size()));
        for (const _vl_cs_file_entry &entry : entries)
            items.append(getCloudFileItemFromFileEntry(entry));
        if (block)
            block(items);
    });
}

VLCloudFileItem FileSyncCloudApp::getCloudFileItemFromFileEntry(const _vl_cs_file_entry &entry) const
{
    VLCloudFileItem item;
    item.filePath = entryPath(entry);
    item.fileSize = entry.size;
    item.lastModifyTime = double(entry.mtime);
    item.isDir = entry.is_dir;
    item.isFailed = false;
    return item;
}
