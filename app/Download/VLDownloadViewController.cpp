/*
 * Shows the download manager's transfers as a list of row widgets and lets the person pause,
 * resume, retry, delete, open or rename them. The view works on its own copy of the manager's
 * records, in the same order as the list rows, and a tap or menu action changes both the manager
 * and that copy. The manager reports back through the delegate calls at the end, which find the
 * record by task id, update it and redraw. Progress touches a single cell, while most other
 * changes rebuild the whole list from the records. The menu and rename steps share the selected
 * row, which a tap sets first.
 */
#include "app/Download/VLDownloadViewController.h"

#include "app/Base/VLContextMenu.h"
#include "app/Base/VLMenuItem.h"
#include "app/Download/VLDownloadingViewCell.h"
#include "core/Download/VLDownloadManager.h"
#include "core/Download/VLDownloadTransfer.h"
#include "platform/VLAlertView.h"
#include "platform/VLApplicationEvents.h"
#include "platform/VLExternalApplication.h"
#include "platform/VLLocalization.h"
#include "platform/VLNotificationCenter.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeDatabase>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

VLDownloadViewController::VLDownloadViewController(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("downloadView"));
    setWindowTitle(VLLocalizedString("download_manager_title_main"));
    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("downloadList"));
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_list);

    m_bar = new QWidget(this);
    auto *barLayout = new QHBoxLayout(m_bar);
    barLayout->setContentsMargins(0, 0, 0, 0);
    m_editButton = new QToolButton(m_bar);
    m_editButton->setObjectName(QStringLiteral("editButton"));
    m_editButton->setText(VLLocalizedString("edit"));
    m_doneButton = new QToolButton(m_bar);
    m_doneButton->setObjectName(QStringLiteral("doneButton"));
    m_doneButton->setText(VLLocalizedString("done"));
    barLayout->addWidget(m_editButton);
    barLayout->addWidget(m_doneButton);
    connect(m_editButton, &QToolButton::clicked, this, &VLDownloadViewController::editDownloadfile);
    connect(m_doneButton, &QToolButton::clicked, this, &VLDownloadViewController::dismiss);

    m_downloadManager = VLDownloadManager::sharedInstance();
    const QList<VLDownloadFileMsg> rows = m_downloadManager->allDownloadFileMsgs();
    // Copied back to front, so the manager's last entry comes first: ids 1, 2, 3 are listed as 3,
    // 2, 1.
    for (auto it = rows.rbegin(); it != rows.rend(); ++it)
        m_records.append(*it);
    m_downloadManager->setDelegate(this);
    // Quitting pauses the downloads in the manager; the list only shows what the rows say then.
    VLNotificationCenter &center = VLNotificationCenter::defaultCenter();
    // Both observers capture this view, so the destructor has to remove them before the view is
    // gone.
    center.addObserver(this, VLApplicationDidBecomeActiveNotification,
        [this](const VLNotification &) { refreshFromRows(); });
    center.addObserver(this, VLApplicationWillResignActiveNotification,
        [this](const VLNotification &) { refreshFromRows(); });
    reload();
}

VLDownloadViewController::~VLDownloadViewController()
{
    VLNotificationCenter::defaultCenter().removeObserver(this);
    // The manager has a single delegate. It is cleared only while it is still this view, so that
    // another view that has registered since keeps receiving its events.
    if (VLDownloadManager *manager = VLDownloadManager::sharedInstance();
        manager && manager->delegate() == this)
        manager->setDelegate(nullptr);
    // Detached first, so that a menu destroyed along with the members cannot call back into a
    // half-destroyed view.
    if (m_contextMenu)
        m_contextMenu->setDelegate(nullptr);
}

// Null when the row is out of range or has no cell, so callers test the result before using it.
VLDownloadingViewCell *VLDownloadViewController::cellAtRow(int row) const
{
    QListWidgetItem *item = m_list->item(row);
    return item ? qobject_cast<VLDownloadingViewCell *>(m_list->itemWidget(item)) : nullptr;
}

// Task ids stay the same while row numbers shift with each deletion, so anything that answers
// later keeps the id and asks here for the row. Returns -1 when no record has the id.
int VLDownloadViewController::rowOfTask(quint32 taskId) const
{
    for (int i = 0; i < m_records.size(); ++i)
        if (m_records[i].downloadFileId == taskId)
            return i;
    return -1;
}

// Throws away all the cells and builds new ones from the records, so a cell pointer obtained
// earlier must not be used after this call. The scroll position is read before the clear, which
// would lose it, and put back once the rows exist again; the scroll bar limits it to the new range
// if the list has become shorter.
void VLDownloadViewController::reload()
{
    const int scroll = m_list->verticalScrollBar() ? m_list->verticalScrollBar()->value() : 0;
    m_list->clear();
    for (int i = 0; i < m_records.size(); ++i) {
        // Giving the list as parent appends the item, which keeps list row i and record i the same
        // download. The other methods rely on this when they pass a record index to cellAtRow.
        auto *item = new QListWidgetItem(m_list);
        item->setSizeHint(QSize(0, VLDownloadingViewCell::rowHeight));
        auto *cell = new VLDownloadingViewCell;
        cell->setObjectName(QStringLiteral("downloadCell_%1").arg(m_records[i].downloadFileId));
        fillCell(cell, m_records[i]);
        // The handlers capture the id and not i. A cell built for row 2 still finds its own
        // download if the record at row 0 has been removed and it now sits at row 1.
        const quint32 id = m_records[i].downloadFileId;
        // Taps do nothing in edit mode, so a row cannot be paused or opened by accident while rows
        // are being deleted.
        connect(cell, &VLDownloadingViewCell::tapped, this, [this, id] {
            if (int row = rowOfTask(id); row >= 0 && !m_editing)
                tapRow(row);
        });
        connect(cell, &VLDownloadingViewCell::deleteRequested, this, [this, id] {
            if (int row = rowOfTask(id); row >= 0)
                deleteRow(row);
        });
        m_list->setItemWidget(item, cell);
    }
    if (m_list->verticalScrollBar())
        m_list->verticalScrollBar()->setValue(scroll);
}

void VLDownloadViewController::fillCell(VLDownloadingViewCell *cell, const VLDownloadFileMsg &record)
{
    cell->setEditStatus(m_editing);
    cell->setDownlodaStatus(record.downloadStatus);
    cell->setIconName(record.downloadFileTypePng);
    cell->setLoadFileName(record.downloadFileName);
    if (record.downloadStatus == VLDownloadStatusStarted) {
        if (record.downloadExpectedFilesize > 0) {
            // The record keeps a fraction, not a byte count, so the received size is worked back
            // from it: 0.25 of 4000 gives 1000. The fraction is a float, so for large files the
            // result is approximate.
            const auto done
                = qint64(double(record.downloadProgress) * double(record.downloadExpectedFilesize));
            cell->setLoadMsg(
                QStringLiteral("%1B / %2B")
                    .arg(VLDownloadManager::changeNumberToCorrectString(done),
                        VLDownloadManager::changeNumberToCorrectString(record.downloadExpectedFilesize)));
        } else {
            // With an unknown length the progress is kept as 0, so no received size can be derived
            // from it; the text stays blank until the next progress event writes one.
            cell->setLoadMsg(QString());
        }
        cell->setPercentComplete(record.downloadProgress);
    } else if (record.downloadStatus == VLDownloadStatusFailed
        && m_failureMessages.contains(record.downloadFileId)) {
        // Only failures with a stored text come here. Once the download is retried the status is
        // no longer failed, so a text still in the map is not shown.
        cell->setLoadMsg(m_failureMessages.value(record.downloadFileId));
    } else if (record.downloadStatus == VLDownloadStatusFinished) {
        cell->setLoadMsg(QStringLiteral("%1, %2").arg(
            VLDownloadManager::changeNumberToCorrectString(record.downloadExpectedFilesize),
            record.downloadDate.trimmed()));
    }
}

// The record's status decides what a tap does: running downloads pause, paused ones resume, failed
// ones ask before retrying and finished ones open the menu. Pausing and resuming change the record
// and its cell at once instead of waiting for the manager's event, so a second tap already sees
// the new status.
void VLDownloadViewController::tapRow(int row)
{
    if (row < 0 || row >= m_records.size())
        return;
    m_selectedRow = row;
    VLDownloadFileMsg &record = m_records[row];
    switch (record.downloadStatus) {
    case VLDownloadStatusStarted:
    case VLDownloadStatusResumed:
        m_downloadManager->cancelTask(record.downloadFileId);
        record.downloadStatus = VLDownloadStatusPaused;
        if (auto *cell = cellAtRow(row))
            cell->setDownlodaStatus(VLDownloadStatusPaused);
        break;
    case VLDownloadStatusPaused:
        m_downloadManager->resumeTask(record.downloadFileId);
        // Resumed counts as running for the next tap, and downloadDidStart later turns it into
        // started.
        record.downloadStatus = VLDownloadStatusResumed;
        if (auto *cell = cellAtRow(row))
            cell->setDownlodaStatus(VLDownloadStatusResumed);
        break;
    case VLDownloadStatusFailed: {
        // Kept as an id because the answer comes later, when the row may have moved.
        m_downloadTaskID = record.downloadFileId;
        auto *alert = new VLAlertView(this, VLLocalizedString("download_alert_title_redownload"),
            QStringLiteral("%1\n%2").arg(
                VLLocalizedString("download_alert_redownload_msg_ask"), record.downloadFileName),
            VLLocalizedString("cancel"), { VLLocalizedString("ok") });
        alert->setTag(retryAlertTag);
        m_alert = alert;
        alert->show([this](int index) {
            // Index 0 is the cancel button; the ok button comes after it.
            if (index == 0)
                return;
            if (int r = rowOfTask(m_downloadTaskID); r >= 0)
                m_records[r].downloadStatus = VLDownloadStatusStarted;
            m_downloadManager->resumeTask(m_downloadTaskID);
            reload();
        });
        break;
    }
    case VLDownloadStatusFinished:
        showContextMenu();
        break;
    default:
        break;
    }
}

// Cells learn the edit state only in fillCell, so switching it needs a full rebuild.
void VLDownloadViewController::editDownloadfile()
{
    m_editing = !m_editing;
    m_editButton->setText(m_editing ? VLLocalizedString("cancel") : VLLocalizedString("edit"));
    reload();
}

// Waits for the event loop, so that the click or menu action that asked for it has returned before
// the callback runs, since that may destroy this view. With the view as the timer's context,
// nothing runs if the view goes first.
void VLDownloadViewController::dismiss()
{
    QTimer::singleShot(0, this, [this] {
        if (m_dismiss)
            m_dismiss();
    });
}

void VLDownloadViewController::deleteRow(int row)
{
    if (row < 0 || row >= m_records.size())
        return;
    // The id is read from the record before the record is removed. Later events for this task find
    // no row and change none.
    m_downloadManager->removeTask(m_records[row].downloadFileId);
    m_records.removeAt(row);
    reload();
}

// Brings status, progress, size and date up to date from the manager, matched by id. It neither
// adds, removes nor reorders records, and one the manager no longer lists keeps its last values.
void VLDownloadViewController::refreshFromRows()
{
    QHash<quint32, VLDownloadFileMsg> current;
    for (const VLDownloadFileMsg &msg : m_downloadManager->allDownloadFileMsgs())
        current.insert(msg.downloadFileId, msg);
    for (VLDownloadFileMsg &record : m_records) {
        auto it = current.find(record.downloadFileId);
        if (it == current.end())
            continue;
        record.downloadStatus = it->downloadStatus;
        record.downloadProgress = it->downloadProgress;
        record.downloadExpectedFilesize = it->downloadExpectedFilesize;
        record.downloadDate = it->downloadDate;
    }
    reload();
}

// ---- the finished file ----

void VLDownloadViewController::showContextMenu()
{
    // The selected row may be unset or past the end by now, so each menu step checks it again
    // before indexing the records.
    if (m_selectedRow < 0 || m_selectedRow >= m_records.size())
        return;
    QList<VLContextMenu::Item> items;
    // The open entry appears only for file types the browser shows; the other two are offered for
    // every finished file.
    if (canOpenByVorlaneBrowser(m_records[m_selectedRow].downloadFilePath))
        items << VLMenuItem::itemWithTitleTargetAction(
            VLLocalizedString("ctm_download_open"), this, [this](VLMenuItem *) { openInVorlane(); });
    items << VLMenuItem::itemWithTitleTargetAction(
        VLLocalizedString("ctm_download_openInOthers"), this, [this](VLMenuItem *) { openInOthers(); });
    items << VLMenuItem::itemWithTitleTargetAction(
        VLLocalizedString("ctm_download_rename"), this, [this](VLMenuItem *) { renameFile(); });
    m_contextMenu = VLContextMenu::menuWithTitleItemsFromArray(QString(), items);
    m_contextMenu->setDelegate(this);
    QWidget *cell = cellAtRow(m_selectedRow);
    // The menu's point is in this view's coordinates, so the cell's centre is mapped up to it.
    // Without a cell the middle of the view serves.
    const QPoint centre = cell ? cell->mapTo(this, cell->rect().center()) : rect().center();
    m_contextMenu->showAtPointInViewAnimated(centre, this, true);
}

void VLDownloadViewController::contextMenuDidDismiss(VLContextMenu *menu)
{
    if (menu == m_contextMenu.get()) {
        // Not destroyed here: the menu is still delivering this call.
        QTimer::singleShot(0, this, [this, menu] {
            // Another menu may have replaced this one before the timer fires, so the pointer is
            // compared again; the captured value is only compared, not followed.
            if (m_contextMenu.get() == menu)
                m_contextMenu.reset();
        });
    }
}

void VLDownloadViewController::openInVorlane()
{
    if (m_selectedRow < 0 || m_selectedRow >= m_records.size())
        return;
    const QString path = m_records[m_selectedRow].downloadFilePath;
    if (!canOpenByVorlaneBrowser(path))
        return;
    if (m_openInTab)
        m_openInTab(path);
    dismiss();
}

void VLDownloadViewController::openInOthers()
{
    if (m_selectedRow < 0 || m_selectedRow >= m_records.size())
        return;
    const QString path = m_records[m_selectedRow].downloadFilePath;
    // Checked before the desktop is asked, so a refused file gets its own message and is not
    // reported as having no application.
    if (!canHandToDesktop(path)) {
        showMessage(VLLocalizedString("download_manager_msg_refused"));
        return;
    }
    if (!VLExternalApplication::openURL(QUrl::fromLocalFile(path), { QStringLiteral("file") }))
        showMessage(VLLocalizedString("download_manager_msg_no_application"));
}

void VLDownloadViewController::renameFile()
{
    if (m_selectedRow < 0 || m_selectedRow >= m_records.size())
        return;
    auto *alert = new VLAlertView(this, VLLocalizedString("ctm_download_rename"), QString(),
        VLLocalizedString("cancel"), { VLLocalizedString("ok") });
    alert->setTag(renameAlertTag);
    alert->addTextField(m_records[m_selectedRow].downloadFileName);
    m_alert = alert;
    const quint32 id = m_records[m_selectedRow].downloadFileId;
    alert->show([this, alert, id](int index) {
        if (index == 0)
            return;
        // The list may have changed while the alert was up, so the row is looked up again by id.
        // If the download has gone this gives -1, and answerRename returns without renaming.
        m_selectedRow = rowOfTask(id);
        answerRename(index, alert->textFieldText());
    });
}

void VLDownloadViewController::answerRename(int, const QString &text)
{
    if (m_selectedRow < 0 || m_selectedRow >= m_records.size())
        return;
    VLDownloadFileMsg &record = m_records[m_selectedRow];
    QString newPath;
    switch (m_downloadManager->renameTaskFile(record.downloadFileId, text, &newPath)) {
    case VLDownloadManager::RenameResult::Renamed:
        record.downloadFilePath = newPath;
        // Name and icon are taken from the path the manager returns, not from the typed text, so
        // the row shows the file as it is now. The icon is chosen again because the ending may
        // have changed, say from txt to pdf.
        record.downloadFileName = QFileInfo(newPath).fileName();
        record.downloadFileTypePng = VLDownloadManager::getFileIconByFileNameSuffix(record.downloadFileName);
        reload();
        break;
    case VLDownloadManager::RenameResult::NameTaken:
        showMessage(VLLocalizedString("download_manager_msg_name_taken"));
        break;
    case VLDownloadManager::RenameResult::MoveFailed:
        showMessage(VLLocalizedString("download_manager_msg_rename_failed"));
        break;
    default:
        break;
    }
}

void VLDownloadViewController::showMessage(const QString &text)
{
    auto *alert = new VLAlertView(this, text, QString(), VLLocalizedString("ok"));
    m_alert = alert;
    alert->show([](int) {});
}

// Goes by the last ending alone, in lower case, without looking at the contents: Photo.JPG is
// accepted, while archive.tar.gz counts as gz and is not, nor is a name without an ending.
bool VLDownloadViewController::canOpenByVorlaneBrowser(const QString &path)
{
    static const QStringList shown { "html", "htm", "xhtml", "xml", "pdf", "txt", "jpg", "jpeg", "png", "gif",
        "bmp", "webp", "svg", "mp3", "wav" };
    return shown.contains(QFileInfo(path).suffix().toLower());
}

// Refuses whatever looks like a program rather than a document, by three tests in turn: the
// ending, the execute permission and the detected type. One match is enough to refuse; yes means
// only that none matched. A missing file or a directory is refused at the start.
bool VLDownloadViewController::canHandToDesktop(const QString &path)
{
    const QFileInfo info(path);
    if (!info.isFile())
        return false;
    static const QStringList launchers { "desktop", "sh", "bash", "run", "bin", "appimage", "exe", "msi",
        "bat", "cmd", "com", "jar", "py", "pl", "rb", "deb", "rpm", "elf", "so" };
    if (launchers.contains(info.suffix().toLower()) || info.isExecutable())
        return false;
    // The type comes from name and contents together, so a shell script without an ending or
    // execute permission can still be recognised. Testing with inherits also catches types derived
    // from the listed ones.
    const QMimeType type = QMimeDatabase().mimeTypeForFile(info);
    for (const char *program :
        { "application/x-executable", "application/x-sharedlib", "application/x-desktop",
            "application/x-shellscript", "application/x-ms-dos-executable", "application/vnd.appimage" })
        if (type.inherits(QString::fromLatin1(program)))
            return false;
    return true;
}

// ---- the manager's events ----

void VLDownloadViewController::downloadDidStart(quint32 taskId)
{
    const int row = rowOfTask(taskId);
    if (row < 0)
        return;
    m_records[row].downloadStatus = VLDownloadStatusStarted;
    reload();
}

void VLDownloadViewController::downloadDidFinish(quint32 taskId)
{
    const int row = rowOfTask(taskId);
    if (row < 0)
        return;
    VLDownloadFileMsg &record = m_records[row];
    record.downloadStatus = VLDownloadStatusFinished;
    record.downloadDate = VLDownloadManager::dateText();
    // Set outright, because the last progress event may have stopped short of the end, or have
    // left 0 when the length was unknown.
    record.downloadProgress = 1.0f;
    const QString path = m_downloadManager->getDownldPathFromDownldID(taskId);
    // The manager's record supplies the final size, path, name and icon; the finished row shows
    // that size. If it has none for the path, the values already here stay.
    if (const auto fresh = m_downloadManager->getDownloadFileMsgAtPath(path)) {
        record.downloadExpectedFilesize = fresh->downloadExpectedFilesize;
        record.downloadFilePath = fresh->downloadFilePath;
        record.downloadFileName = fresh->downloadFileName;
        record.downloadFileTypePng = fresh->downloadFileTypePng;
    }
    reload();
}

void VLDownloadViewController::downloadDidFailWithError(quint32 taskId, int code, const QString &message)
{
    // What the person can act on is said in the row: a refused redirect, a full disk.
    if (code == VLDownloadTransfer::redirectRefusedError || code == VLDownloadTransfer::diskFullError)
        m_failureMessages.insert(taskId, message);
    else
        m_failureMessages.remove(taskId);
    const int row = rowOfTask(taskId);
    if (row < 0)
        return;
    m_records[row].downloadStatus = VLDownloadStatusFailed;
    m_records[row].downloadDate = VLDownloadManager::dateText();
    reload();
}

// Updates the record and then only this row's cell, since a reload for each piece of data received
// would rebuild every row. The record is written first, so the figures survive a later reload even
// when there is no cell now.
void VLDownloadViewController::downloadDidReceiveBytesExpectedLength(
    quint32 taskId, qint64 bytes, qint64 expectedLength)
{
    const int row = rowOfTask(taskId);
    if (row < 0)
        return;
    VLDownloadFileMsg &record = m_records[row];
    record.downloadExpectedFilesize = expectedLength;
    // For example, 512 of 2048 bytes gives 0.25. A length of 0 or less means unknown and gives 0,
    // which also avoids dividing by zero.
    record.downloadProgress = expectedLength > 0 ? float(double(bytes) / double(expectedLength)) : 0.0f;
    VLDownloadingViewCell *cell = cellAtRow(row);
    if (!cell)
        return;
    // Without a known length only the received size can be shown.
    cell->setLoadMsg(expectedLength > 0
            ? QStringLiteral("%1B / %2B")
                  .arg(VLDownloadManager::changeNumberToCorrectString(bytes),
                      VLDownloadManager::changeNumberToCorrectString(expectedLength))
            : QStringLiteral("%1B").arg(VLDownloadManager::changeNumberToCorrectString(bytes)));
    cell->setPercentComplete(record.downloadProgress);
}
