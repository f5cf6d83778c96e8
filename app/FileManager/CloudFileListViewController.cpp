/*
 * Lists the cloud folder and carries out download and delete for the swiped row. A refresh redraws
 * the rows already held, then asks the cloud facade, whose answer replaces them only when it
 * differs. Answers can outlive the screen, so callbacks hold a guarded pointer and a copy of the
 * cloud path instead of relying on the row. The sign-in prompt and the table exclude each other,
 * and the prompt pointer records which one is up.
 */
#include "app/FileManager/CloudFileListViewController.h"

#include "app/FileManager/FSTableViewCell.h"
#include "app/FileManager/FileSyncViewController.h"
#include "app/Utils/VLCustomStatusBarManager.h"
#include "core/Account/VLAccountManager.h"
#include "core/CloudApp/CloudAppDelegate.h"
#include "core/Databases/FileDBManager.h"
#include "core/Utils/AppUtils.h"
#include "core/Utils/NinePatchImage.h"
#include "platform/VLImage.h"
#include "platform/VLLocalization.h"
#include "platform/VLNotificationCenter.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>

#include <algorithm>

const QString CloudFileListViewController::kSwipeHintKey = QStringLiteral("show_slideView_for_cell_cloud");

// Asks for the list at once, before the screen appears. The observer is registered under this
// object, and the destructor removes it by the same key.
CloudFileListViewController::CloudFileListViewController(VLBrowserHost *host, QWidget *parent)
    : FileListViewController(host, parent)
{
    setObjectName(QStringLiteral("cloudFileList"));
    updateCloudFiles();
    QPointer<CloudFileListViewController> self(this);
    VLNotificationCenter::defaultCenter().addObserver(
        this, VLAccountChangedNotification, [self](const VLNotification &) {
            // The cloud facade follows the account on the same notice: the list reads after it.
            QTimer::singleShot(0, self, [self] {
                if (self)
                    self->setUserAvatar();
            });
        });
}

CloudFileListViewController::~CloudFileListViewController()
{
    VLNotificationCenter::defaultCenter().removeObserver(this);
}

// The second pair repeats the first in reverse order, with the same two actions. The actions hold
// a plain pointer to this screen, so they must not be run after it is gone.
QList<FileListViewController::SwipeButton> CloudFileListViewController::swipeButtons()
{
    const auto download = [this] { cloudDownload(); };
    const auto remove = [this] { deleteFile(); };
    return {
        { QStringLiteral("SideBar_Slide_Icon_Download"), 0, QStringLiteral("download_swipe_download"),
            download },
        { QStringLiteral("SideBar_Slide_Icon_Delete"), 0, QStringLiteral("download_swipe_delete"), remove },
        { QStringLiteral("SideBar_Slide_Icon_Delete"), 0, QStringLiteral("download_swipe_delete"), remove },
        { QStringLiteral("SideBar_Slide_Icon_Download"), 0, QStringLiteral("download_swipe_download"),
            download },
    };
}

// The table is redrawn straight away from the rows already held; the answer to the request may
// redraw it again later.
void CloudFileListViewController::getFileList()
{
    updateCloudFiles();
    updateTableView();
}

// Works on its own copy. The sort is stable, so files with equal times keep the order they came
// in: times 5, 9, 5 become 9, first 5, second 5. An unstable order could make an unchanged folder
// look changed in updateCloudFiles.
QList<VLCloudFileItem> CloudFileListViewController::sortedFiles(QList<VLCloudFileItem> files)
{
    std::stable_sort(files.begin(), files.end(), [](const VLCloudFileItem &a, const VLCloudFileItem &b) {
        return a.lastModifyTime > b.lastModifyTime;
    });
    return files;
}

void CloudFileListViewController::updateCloudFiles()
{
    CloudAppDelegate *cloud = CloudAppDelegate::sharedInstance();
    // Without a cloud folder nothing is asked and the present rows stay.
    if (!cloud->hasCloudFolder())
        return;
    // The list comes on a later turn, once the engine has answered: the screen may be gone, and
    // the person may have opened a row's buttons meanwhile, which a list that did not change
    // leaves open.
    QPointer<CloudFileListViewController> self(this);
    cloud->getCloudFileListWithReturnBlock([self](const QList<VLCloudFileItem> &files) {
        if (!self)
            return;
        const QList<VLCloudFileItem> sorted = sortedFiles(files);
        if (self->shownFiles() == sorted)
            return;
        self->changeFileItemsFrom(sorted);
        self->updateTableView();
    });
}

// Strips the rows down to their files, so that they can be compared with an answer that knows
// nothing of the owning list.
QList<VLCloudFileItem> CloudFileListViewController::shownFiles() const
{
    QList<VLCloudFileItem> files;
    files.reserve(fileItems().size());
    for (const FSFileItem &item : fileItems())
        files.append(item.fileItem);
    return files;
}

// Cleaning resolves ".." before the test. With root "/d", "/a/b.txt" becomes "/d/a/b.txt", while
// "/../x" becomes "/x" and gives null. The slash in the test matters: without it "/../d2/x" would
// pass as inside "/d". A path that cleans to the root itself also gives null.
QString CloudFileListViewController::toLocalPath(const QString &cloudPath)
{
    const QString root = QDir::cleanPath(AppUtils::VLDownloadFilesPath());
    const QString local = QDir::cleanPath(root + QLatin1Char('/') + cloudPath);
    return local.startsWith(root + QLatin1Char('/')) ? local : QString();
}

QString CloudFileListViewController::getCellTitleFor(int row) const
{
    return row >= 0 && row < fileItems().size() ? fileItems().at(row).fileItem.filePath : QString();
}

void CloudFileListViewController::viewWillAppear(bool animated)
{
    FileListViewController::viewWillAppear(animated);
    // The guest gets the prompt and no request is made.
    if (VLAccountManager::sharedInstance()->isDefaultUser()) {
        showLoginPrompt(true);
        return;
    }
    showLoginPrompt(false);
    getFileList();
}

void CloudFileListViewController::viewDidAppear(bool)
{
    // The hint is about swiping rows, so it waits while the prompt hides the table.
    if (!m_prompt)
        showSwipeHintOnce(kSwipeHintKey);
}

void CloudFileListViewController::setUserAvatar()
{
    showLoginPrompt(false);
    getFileList();
}

void CloudFileListViewController::showLoginPrompt(bool show)
{
    table()->setVisible(!show);
    if (!show) {
        // Deleting also clears the guarded pointer, which lets a later call build a new prompt;
        // with no prompt this does nothing.
        delete m_prompt;
        return;
    }
    if (m_prompt)
        return;
    QWidget *prompt = makeNoticeView(QStringLiteral("loginPrompt"), 101, QStringLiteral("Account_BG_NoLogin"),
        QRect(0, 30, 218, 92), VLLocalizedString("download_tip_login"), 155);
    auto *button = new QPushButton(VLLocalizedString("vl4_signin_now"), prompt);
    button->setObjectName(QStringLiteral("loginButton"));
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QPushButton { color: white; font-size: 18px; border: none;"
                                         " border-radius: 5px; background: #3d8fe6; }"
                                         "QPushButton:pressed { background: #2c6fbc; }"));
    // Leaves at least 10 pixels on each side: a width of 500 gives a 280 button at x = 110, a
    // width of 260 gives a 240 button at x = 10.
    const int buttonWidth = qMin(280, width() - 20);
    button->setGeometry((width() - buttonWidth) / 2, 240, buttonWidth, 40);
    connect(button, &QPushButton::clicked, this, &CloudFileListViewController::loginButtonTapped);
    button->show();
    m_prompt = prompt;
}

void CloudFileListViewController::loginButtonTapped()
{
    if (VLBrowserHost *browser = host())
        browser->didTapinAvatarImage();
}

void CloudFileListViewController::cloudDownload()
{
    auto *cell = qobject_cast<FSTableViewCell *>(flankCell());
    // A guest, or a swipe view without a row, only has the view closed.
    if (VLAccountManager::sharedInstance()->isDefaultUser() || !cell) {
        removeFlankView(true);
        return;
    }
    const QString cloudPath = cell->fileItem().fileItem.filePath;
    // The facade cleans the name and keeps any file already there; the folder is its own.
    const QString destination
        = QDir(AppUtils::VLDownloadFilesPath()).filePath(QFileInfo(cloudPath).fileName());
    CloudAppDelegate *cloud = CloudAppDelegate::sharedInstance();
    const QString key = getCloudTaskFromPath(cloudPath);
    QPointer<CloudFileListViewController> self(this);
    // A task already running for this cloud path is not started twice; the switch to Local below
    // happens in both cases.
    if (key.isEmpty() || !cloud->fileSyncCloudTaskIsRunning(key)) {
        cloud->getFileToPathNamed(
            destination, cloudPath, [self, cloudPath](const QString &started, const QString &) {
                // Records the path the facade reports, which may differ from the destination asked
                // for.
                if (self)
                    self->addCloudTaskToPath(started, cloudPath);
            });
    }
    QTimer::singleShot(kSwitchToLocalMilliseconds, this, [self] {
        if (self)
            self->clickLocalButton(nullptr);
    });
    removeFlankView(true);
}

void CloudFileListViewController::deleteFile()
{
    // Row and cell are read before the swipe view is closed, since both are looked up through it.
    const int row = flankRow();
    auto *cell = qobject_cast<FSTableViewCell *>(flankCell());
    removeFlankView(true);
    if (row < 0 || !cell)
        return;
    const QString cloudPath = cell->fileItem().fileItem.filePath;
    const int count = int(fileItems().size());
    QPointer<CloudFileListViewController> self(this);
    QPointer<FSTableViewCell> deleted(cell);
    CloudAppDelegate::sharedInstance()->deleteCloudFileNamedWithReturnBlock(
        cloudPath, [self, cloudPath, row, count, deleted](const CloudResult &result) {
            VLCustomStatusBarManager *strip = VLCustomStatusBarManager::sharedInstance();
            // On failure the rows and the local records stay as they were.
            if (!result.ok()) {
                strip->showMessage(VLLocalizedString("download_tip_cloud_delete_failed"));
                return;
            }
            strip->showMessage(VLLocalizedString("download_tip_cloud_delete_success"));
            // This comes before the check for the screen, so the records are cleared even when the
            // window was closed meanwhile.
            const QString local = toLocalPath(cloudPath);
            if (!local.isEmpty()) {
                FileDBManager::deleteFileAtPath(local);
                CloudAppDelegate::sharedInstance()->deleteFileSyncCloudTaskIdentifierForFilePath(local);
            }
            if (!self)
                return;
            const QList<FSFileItem> &items = self->fileItems();
            // The list may have changed while the cloud answered. The single row is removed only
            // if the same path is still at that index, the count is the same and the cell still
            // exists. If 5 files became 6 meanwhile, the whole list is read again.
            if (row < items.size() && items.at(row).fileItem.filePath == cloudPath && items.size() == count
                && deleted) {
                self->deleteRowLater(row, deleted);
                return;
            }
            self->getFileList();
        });
}
