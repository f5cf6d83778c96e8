/*
 * Turns the user's download and cloud task records from the database into table rows, newest
 * first, and acts on them. changeItem converts one record and attaches a progress target while its
 * transfer is open; getFileList runs it over all records, updateCellAtPath over a single one.
 * m_indexDictionary leads from a path to the cell showing it: cells enter themselves when
 * formatted, and a reread empties it. Uploading, deleting and opening all start from the file item
 * held by a cell.
 */
#include "app/FileManager/LocalFileListViewController.h"

#include "app/Base/VLButton.h"
#include "app/FileManager/FSProgressTarget.h"
#include "app/FileManager/FileSyncViewController.h"
#include "app/FileManager/LocalFSTableViewCell.h"
#include "app/FileManager/VLFilePreviewDialog.h"
#include "core/Account/VLAccountManager.h"
#include "core/CloudApp/CloudAppDelegate.h"
#include "core/Databases/FileDBManager.h"
#include "core/Databases/VLDatabaseTables.h"
#include "core/Download/VLDownloadManager.h"
#include "core/Utils/AppUtils.h"
#include "platform/VLImage.h"
#include "platform/VLLocalization.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QUrl>

#include <algorithm>

namespace {

// A saved link is a small JSON document; anything larger is not one.
constexpr qint64 kSavedLinkMaximumBytes = 64 * 1024;

// Null for the guest and for an account without an id; the database is then asked with that null
// text. The id is dereferenced only on the branch where it is set.
QString currentUserText()
{
    VLAccountManager *account = VLAccountManager::sharedInstance();
    const std::optional<qint64> uid = account->currentUserID();
    return account->isDefaultUser() || !uid ? QString() : QString::number(*uid);
}

// Whether path names a regular file (not a link) somewhere inside the downloads folder.
bool isRegularFileInDownloads(const QString &path)
{
    // isFile() follows links, so a link to a file needs its own test.
    const QFileInfo file(path);
    if (!file.isFile() || file.isSymLink())
        return false;
    // Canonical paths have links and ".." resolved, so a file reached through a linked folder is
    // judged by where it really lies. They are empty for something that does not exist, and an
    // empty root has to be refused because its prefix would be "/" and match every absolute path.
    // The added slash keeps "/d/files2/a" from passing as inside "/d/files".
    const QString root = QFileInfo(AppUtils::VLDownloadFilesPath()).canonicalFilePath();
    const QString canonical = file.canonicalFilePath();
    return !root.isEmpty() && canonical.startsWith(root + QLatin1Char('/'));
}

} // namespace

const QString LocalFileListViewController::kSwipeHintKey = QStringLiteral("show_slideView_for_cell_local");

LocalFileListViewController::LocalFileListViewController(
    VLBrowserHost *host, const QString &, QWidget *parent)
    : FileListViewController(host, parent)
{
    setObjectName(QStringLiteral("localFileList"));
    updateLocalFiles();
    // The row is looked up at the time of the click, since rows move as files are added and
    // deleted.
    connect(table(), &QListWidget::itemClicked, this,
        [this](QListWidgetItem *item) { selectRow(table()->row(item)); });
}

LocalFileListViewController::~LocalFileListViewController()
{
    // The preview is opened over a top-level window, not inside this list, so it is dismissed here
    // explicitly.
    if (m_preview)
        m_preview->deleteLater();
}

VLFilePreviewDialog *LocalFileListViewController::previewDialog() const
{
    return m_preview;
}

FSTableViewCell *LocalFileListViewController::makeCell() const
{
    return new LocalFSTableViewCell;
}

QList<FileListViewController::SwipeButton> LocalFileListViewController::swipeButtons()
{
    // Each action is offered on both sides of a row. The four buttons have separate tags, which
    // tableInEdit uses to find both upload buttons.
    const auto upload = [this] { cloudUpload(); };
    const auto remove = [this] { deleteFile(); };
    return {
        { QStringLiteral("SideBar_Slide_Icon_Upload"), UploadLeftTag, QStringLiteral("download_swipe_upload"),
            upload },
        { QStringLiteral("SideBar_Slide_Icon_Delete"), DeleteLeftTag, QStringLiteral("download_swipe_delete"),
            remove },
        { QStringLiteral("SideBar_Slide_Icon_Delete"), DeleteRightTag,
            QStringLiteral("download_swipe_delete"), remove },
        { QStringLiteral("SideBar_Slide_Icon_Upload"), UploadRightTag,
            QStringLiteral("download_swipe_upload"), upload },
    };
}

void LocalFileListViewController::getFileList()
{
    updateLocalFiles();
    updateTableView();
    // While the list is hidden the empty view is left alone; viewWillAppear brings it up to date
    // later.
    if (isVisible())
        showEmptyView(fileItems().isEmpty());
}

void LocalFileListViewController::registerCellForPath(FSTableViewCell *cell, const QString &path)
{
    // A path formatted again replaces its earlier cell, so updates go to the latest one.
    if (!path.isEmpty())
        m_indexDictionary.insert(path, cell);
}

double LocalFileListViewController::getTimeInterval(const QVariant &record)
{
    // Read in place: sorting a long list copies no record.
    if (record.metaType() == QMetaType::fromType<VLDownloadFileMsg>())
        return static_cast<const VLDownloadFileMsg *>(record.constData())->createTime;
    if (record.metaType() == QMetaType::fromType<CloudTaskDBItem>())
        return static_cast<const CloudTaskDBItem *>(record.constData())->createTime;
    // A record of another type sorts as time 0 and is then dropped by changeItem.
    return 0;
}

QVariantList LocalFileListViewController::sortedFilesByTime(QVariantList records)
{
    // Sorts small pairs of time and original position, then moves each record once into place.
    // Times 10, 30, 20 give the pairs (30,1), (20,2), (10,0), so records 1, 2 and 0 are taken in
    // that order. std::sort is not stable: records with equal times may come out in either order.
    std::vector<std::pair<double, int>> keys;
    keys.reserve(records.size());
    for (int i = 0; i < records.size(); ++i)
        keys.emplace_back(getTimeInterval(records.at(i)), i);
    std::sort(keys.begin(), keys.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    QVariantList sorted;
    sorted.reserve(records.size());
    for (const auto &key : keys)
        sorted.append(std::move(records[key.second]));
    return sorted;
}

void LocalFileListViewController::updateLocalFiles()
{
    // The old cells no longer match the rows about to be set, so the index starts empty and fills
    // again as cells are formatted.
    m_indexDictionary.clear();
    QList<FSFileItem> rows;
    const QVariantList records = sortedFilesByTime(FileDBManager::getFilesForUser(currentUserText()));
    rows.reserve(records.size());
    for (const QVariant &record : records) {
        // Records that changeItem turns away get no row, so a row number is a position in
        // fileItems() and not in records.
        if (std::optional<FSFileItem> row = changeItem(record))
            rows.append(std::move(*row));
    }
    setFileItems(rows);
}

// Makes a row from a download or a cloud task record. A finished record loses its progress target,
// which is how the cell knows to show the done mark; an open or failed one leaves with a target
// carrying its state and bytes. A variant of neither type, an empty one included, gives nullopt.
std::optional<FSFileItem> LocalFileListViewController::changeItem(const QVariant &record)
{
    FSFileItem row { VLCloudFileItem(), this };
    qint64 done = 0;
    qint64 total = 0;
    std::shared_ptr<FSProgressTarget> target;
    if (record.metaType() == QMetaType::fromType<VLDownloadFileMsg>()) {
        const VLDownloadFileMsg &msg = *static_cast<const VLDownloadFileMsg *>(record.constData());
        row.fileItem.filePath = msg.downloadFilePath;
        // Clamped before the cast: -1 as an unsigned 64-bit number would show as an enormous size.
        row.fileItem.fileSize = quint64(qMax<qint64>(0, msg.downloadExpectedFilesize));
        row.fileItem.isFailed = msg.downloadStatus == VLDownloadStatusFailed;
        if (msg.downloadStatus == VLDownloadStatusFinished) {
            removeTaskAtFSFileItem(row);
            return row;
        }
        // A target already kept for this row is used again, so the same object follows a transfer
        // through repeated rereads; a new one is made only when there is none.
        target = getProgressTargetFromFSFileItem(row);
        if (!target)
            target = std::make_shared<FSProgressTarget>();
        target->setProgressOperation(FSProgressTarget::Download);
        target->setIsRunning(VLDownloadManager::sharedInstance()->taskIsRunningAtPath(msg.downloadFilePath));
        target->setIsFailed(row.fileItem.isFailed);
        total = qMax<qint64>(0, msg.downloadExpectedFilesize);
        // The record stores progress as a fraction of the expected size: 0.25 of 4000 gives 1000
        // bytes done. With an expected size of 0 the result is 0 too.
        done = qint64(double(msg.downloadProgress) * double(total));
    } else if (record.metaType() == QMetaType::fromType<CloudTaskDBItem>()) {
        const CloudTaskDBItem &item = *static_cast<const CloudTaskDBItem *>(record.constData());
        row.fileItem.filePath = item.taskPath;
        row.fileItem.fileSize = quint64(qMax<qint64>(0, item.expectedLength));
        row.fileItem.isFailed = item.cloudTaskStatus == VLCloudTaskStatusFailed;
        // For the guest, a cloud task is treated like a finished one and never gets a progress
        // target.
        if (item.cloudTaskStatus == VLCloudTaskStatusFinished
            || VLAccountManager::sharedInstance()->isDefaultUser()) {
            removeTaskAtFSFileItem(row);
            return row;
        }
        target = getProgressTargetFromFSFileItem(row);
        if (!target)
            target = std::make_shared<FSProgressTarget>();
        CloudAppDelegate *cloud = CloudAppDelegate::sharedInstance();
        const QString key = cloud->fileSyncCloudTaskIdentifierForFilePath(item.taskPath);
        // A path without a cloud task identifier counts as not running, so its row shows as paused
        // rather than as moving.
        target->setIsRunning(!key.isNull() && cloud->fileSyncCloudTaskIsRunning(key));
        target->setProgressOperation(item.cloudTaskOperation == VLCloudTaskOperationDownload
                ? FSProgressTarget::CloudDownload
                : FSProgressTarget::Upload);
        target->setIsFailed(row.fileItem.isFailed);
        done = item.currentProgress;
        total = item.expectedLength;
    } else {
        return std::nullopt;
    }
    // The state set above and the byte counts are in place before the target is attached to the
    // row.
    target->changeProgressWithDoneWithoutUpdateTotal(done, total);
    addProgressTargetToFSFileItem(target, row);
    return row;
}

std::optional<FSFileItem> LocalFileListViewController::fileItemAtIndex(int row)
{
    if (row < 0 || row >= fileItems().size())
        return std::nullopt;
    const QString path = fileItems().at(row).fileItem.filePath;
    // Reads the record from the database again, using the listed row only for its path. The result
    // is nullopt when the row is out of range or the record cannot be turned into a row.
    return changeItem(FileDBManager::itemAtPathForUser(path, currentUserText()));
}

// The result says whether the path has a row, not whether anything was redrawn.
// FileSyncViewController rereads the whole list on false, so a known row without a cell, or
// without a usable record, still answers true.
bool LocalFileListViewController::updateCellAtPath(const QString &path)
{
    int row = -1;
    for (int i = 0; i < fileItems().size(); ++i) {
        if (fileItems().at(i).fileItem.filePath == path) {
            row = i;
            break;
        }
    }
    if (row < 0)
        return false;
    const QPointer<FSTableViewCell> cell = m_indexDictionary.value(path);
    if (!cell)
        return true;
    const std::optional<FSFileItem> fresh = fileItemAtIndex(row);
    if (!fresh)
        return true;
    // The list is changed before the cell is formatted, because getCellTitleFor takes the title
    // from the stored item.
    mutableFileItems()[row] = *fresh;
    cell->formateCellwithTextAtIndexPathInParentViewController(getCellTitleFor(row), row, this);
    return true;
}

QString LocalFileListViewController::getCellTitleFor(int row) const
{
    return row >= 0 && row < fileItems().size() ? fileItems().at(row).name() : QString();
}

void LocalFileListViewController::viewWillAppear(bool animated)
{
    getFileList();
    FileListViewController::viewWillAppear(animated);
    // Needed although getFileList has just run, since that call skips the empty view while the
    // widget is not yet visible.
    showEmptyView(fileItems().isEmpty());
}

void LocalFileListViewController::viewDidAppear(bool)
{
    showSwipeHintOnce(kSwipeHintKey);
}

void LocalFileListViewController::showEmptyView(bool show)
{
    table()->setVisible(!show);
    if (!show) {
        delete m_emptyView;
        return;
    }
    // A second request keeps the notice already showing instead of stacking another on top.
    if (m_emptyView)
        return;
    m_emptyView = makeNoticeView(QStringLiteral("emptyView"), 102, QStringLiteral("NoDownload"),
        QRect(0, 100, 120, 120), VLLocalizedString("download_tip_to_download"), 225);
}

void LocalFileListViewController::tableInEdit(QWidget *cell)
{
    // A row whose transfer is unfinished cannot be sent again.
    auto *fileCell = qobject_cast<FSTableViewCell *>(cell);
    // A failed transfer counts as busy as well, because changeItem leaves a target on it.
    const bool busy = fileCell && fileCell->fileItem().progressTarget();
    for (int tag : { UploadLeftTag, UploadRightTag }) {
        if (VLButton *button = swipeButton(tag))
            button->setEnabled(!busy);
    }
}

void LocalFileListViewController::cloudUpload()
{
    auto *cell = qobject_cast<FSTableViewCell *>(flankCell());
    // The guest has no cloud to send to: the swipe buttons are put away and the tap is handled
    // like one on the cloud button.
    if (VLAccountManager::sharedInstance()->isDefaultUser()) {
        removeFlankView(false);
        clickCloudButton(nullptr);
        return;
    }
    if (cell) {
        const FSFileItem item = cell->fileItem();
        const QString path = item.fileItem.filePath;
        CloudAppDelegate *cloud = CloudAppDelegate::sharedInstance();
        const QString key = getCloudTaskFromPath(path);
        // A file whose task is running is not sent twice. One that has an identifier but whose
        // task has stopped is sent again.
        if (key.isEmpty() || !cloud->fileSyncCloudTaskIsRunning(key)) {
            // The callback may come after the list has closed, so it holds a QPointer and checks
            // it first.
            cloud->sendFileAtPathNamed(path, item.name(),
                [self = QPointer<LocalFileListViewController>(this)](
                    const QString &started, const QString &file) {
                    if (!self)
                        return;
                    self->addCloudTaskToPath(started, file);
                    // The file is now a transfer: its row shows the progress from here on.
                    self->updateCellAtPath(file);
                });
        }
    }
    removeFlankView(true);
}

void LocalFileListViewController::deleteFile()
{
    const int row = flankRow();
    auto *cell = qobject_cast<FSTableViewCell *>(flankCell());
    if (row < 0 || !cell) {
        removeFlankView(true);
        return;
    }
    // A copy, so the path and the item stay valid while the steps below change the list and its
    // cells.
    const FSFileItem item = cell->fileItem();
    const QString path = item.fileItem.filePath;
    // The download is cancelled before its record and its file are removed. A path without a
    // download record, such as one known only as a cloud task, skips this step.
    if (const std::optional<VLDownloadFileMsg> record
        = VLDownloadManager::sharedInstance()->getDownloadFileMsgAtPath(path))
        VLDownloadManager::sharedInstance()->cancelTask(record->downloadFileId);
    FileDBManager::deleteFileAtPath(path);
    CloudAppDelegate::sharedInstance()->deleteFileSyncCloudTaskIdentifierForFilePath(path);
    removeTaskAtFSFileItem(item);
    m_indexDictionary.remove(path);
    // The path comes from the database: only a file of ours is removed.
    if (isRegularFileInDownloads(path))
        QFile::remove(path);
    // The row is searched by path once more instead of using the number taken at the start: a
    // notice sent during the steps above can make the list reread itself and shift its rows. If
    // the path is already gone, itemRow stays -1 and there is no row to delete.
    int itemRow = -1;
    for (int i = 0; i < fileItems().size(); ++i) {
        if (fileItems().at(i).fileItem.filePath == path) {
            itemRow = i;
            break;
        }
    }
    removeFlankView(true);
    if (itemRow >= 0)
        deleteRowLater(itemRow, cell);
}

void LocalFileListViewController::selectRow(int row)
{
    auto *cell = cellAtRow(row);
    if (!cell)
        return;
    const QString path = cell->fileItem().fileItem.filePath;
    // Remembered even when nothing opens, for example for a transfer that has no file on disk yet.
    m_currentFilePath = path;
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return;
    if (path.endsWith(QLatin1String(".vurl"), Qt::CaseInsensitive)) {
        openSavedLink(path);
        return;
    }
    // At most one preview is kept, so the earlier one is let go before its pointer is replaced.
    if (m_preview)
        m_preview->deleteLater();
    QWidget *over = host() && host()->browserView() ? host()->browserView()->window() : window();
    m_preview = new VLFilePreviewDialog(path, over);
    // open() returns at once, so the list goes on handling notices while the preview is up.
    m_preview->open();
}

void LocalFileListViewController::openSavedLink(const QString &path)
{
    QFile file(path);
    // The size is checked before anything is read: 65536 bytes still pass, 65537 do not. A missing
    // file reports size 0 and then fails to open.
    if (file.size() > kSavedLinkMaximumBytes || !file.open(QIODevice::ReadOnly))
        return;
    // Malformed JSON, a document that is not an object, or a missing "url" all end as an empty
    // address, which the host test below refuses.
    const QJsonObject link = QJsonDocument::fromJson(file.readAll()).object();
    const QString address = link.value(QStringLiteral("url")).toString();
    // Strict mode makes a malformed address invalid, where the default mode would try to repair
    // it.
    const QUrl url(address, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    // The link may come from another device or from the service: only web addresses open.
    if (!url.isValid() || url.host().isEmpty()
        || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return;
    if (VLBrowserHost *browser = host())
        browser->loadUrlOrSearchKeywordInNewTabSetSelected(url.toString(QUrl::FullyEncoded), true);
    // Reached only once the address has been accepted, so a refused link leaves the file manager
    // open. FileSyncViewController passes the signal on as its own.
    emit dismissRequested();
}
