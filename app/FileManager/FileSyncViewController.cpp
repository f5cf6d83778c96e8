/*
 * Puts a navigation bar over a QStackedWidget with two file lists and carries events between the
 * switch, the lists and the notification centre. A change of the switch goes to the list on top,
 * and changeStacksForIndex is where the stack index, the switch and the visible page are changed
 * together. Notices arrive through update and updateWithPath, which redraw one local row when they
 * can and reread lists when they cannot. The observers live from constructor to destructor, and
 * the lists are held through QPointer, so the refresh methods test them before use.
 */
#include "app/FileManager/FileSyncViewController.h"

#include "app/FileManager/CloudFileListViewController.h"
#include "app/FileManager/FSSegmentedControl.h"
#include "app/FileManager/LocalFileListViewController.h"
#include "app/Utils/VLFlashLightController.h"
#include "core/Account/VLAccountManager.h"
#include "core/CloudApp/CloudAppDelegate.h"
#include "core/Download/VLDownloadManager.h"
#include "core/Utils/AppUtils.h"
#include "platform/VLImage.h"
#include "platform/VLLocalization.h"
#include "platform/VLNotificationCenter.h"

#include <QHideEvent>
#include <QPainter>
#include <QStackedWidget>

FileSyncViewController::FileSyncViewController(VLBrowserHost *host, QWidget *parent)
    : QWidget(parent)
    , m_host(host)
{
    setObjectName(QStringLiteral("filePanel"));
    setAttribute(Qt::WA_StyledBackground, false);
    m_bar = new QWidget(this);
    m_bar->setObjectName(QStringLiteral("fileNavigationBar"));
    m_segmentedControl = new FSSegmentedControl(
        { QStringLiteral("   %1   ").arg(VLLocalizedString("download_manager_title_item_local")),
            QStringLiteral("   %1   ").arg(VLLocalizedString("download_manager_title_item_cloud")) },
        m_bar);
    m_stack = new QStackedWidget(this);
    m_stack->setObjectName(QStringLiteral("fileStacks"));

    // Both lists start without a parent. QStackedWidget::addWidget, called from
    // addViewControllerForNewStack, takes ownership of them, so the destructor has no list to
    // delete.
    m_localList = new LocalFileListViewController(host, QString());
    m_cloudList = new CloudFileListViewController(host);
    for (FileListViewController *list : { static_cast<FileListViewController *>(m_localList.data()),
             static_cast<FileListViewController *>(m_cloudList.data()) }) {
        list->setFileSyncWindow(this);
        connect(
            list, &FileListViewController::dismissRequested, this, &FileSyncViewController::dismissRequested);
    }
    // The order of these two calls fixes the stack numbers: local becomes 0 and cloud 1, the same
    // order as the titles given to the switch.
    addViewControllerForNewStack(m_localList);
    addViewControllerForNewStack(m_cloudList);
    // The switch speaks to the list on top, which decides whether to change stacks.
    connect(m_segmentedControl, &FSSegmentedControl::valueChanged, this, [this](int index) {
        if (auto *top = qobject_cast<FileListViewController *>(topControllerOfStack(m_currentStackIndex)))
            top->segmentedControlChangedValue(index);
    });

    VLNotificationCenter &center = VLNotificationCenter::defaultCenter();
    // The callbacks hold a QPointer rather than a bare this, so one that runs after the window is
    // gone does nothing.
    QPointer<FileSyncViewController> self(this);
    center.addObserver(this, CloudAppDelegate::kFileSyncUpdateNotification, [self](const VLNotification &) {
        if (self)
            self->update();
    });
    center.addObserver(this, CloudAppDelegate::kLocalProgressNotification, [self](const VLNotification &n) {
        if (self)
            self->updateWithPath(n.name, n.objectAs<QString>());
    });
    center.addObserver(this, VLDownloadedNotification, [self](const VLNotification &n) {
        if (self)
            self->updateWithPath(n.name, n.objectAs<VLDownloadTransferFacts>().destinationPath);
    });
}

FileSyncViewController::~FileSyncViewController()
{
    VLNotificationCenter::defaultCenter().removeObserver(this);
}

LocalFileListViewController *FileSyncViewController::localList() const
{
    return m_localList;
}

CloudFileListViewController *FileSyncViewController::cloudList() const
{
    return m_cloudList;
}

FileSyncViewController *FileSyncViewController::newInstance(VLBrowserHost *host)
{
    return new FileSyncViewController(host);
}

QString FileSyncViewController::getLocalFileCurrentDirectoryPath()
{
    if (!CloudAppDelegate::sharedInstance()->hasCloudFolder())
        return QString();
    return AppUtils::VLDownloadFilesPath();
}

void FileSyncViewController::addViewControllerForNewStack(QWidget *controller)
{
    if (!controller)
        return;
    // Each call opens a new stack with one controller in it; it does not push onto an existing
    // stack. The first one is shown at once, which agrees with m_currentStackIndex starting at 0.
    m_controllerStacks.append({ QPointer<QWidget>(controller) });
    m_stack->addWidget(controller);
    if (m_controllerStacks.size() == 1)
        m_stack->setCurrentWidget(controller);
}

QWidget *FileSyncViewController::topControllerOfStack(int index) const
{
    // Also gives null when the controller itself has been deleted, because the stacks hold
    // QPointers. Callers therefore test the result, not just the index.
    if (index < 0 || index >= m_controllerStacks.size() || m_controllerStacks.at(index).isEmpty())
        return nullptr;
    return m_controllerStacks.at(index).last();
}

void FileSyncViewController::changeStacksForIndex(int index)
{
    // An index without a living controller changes nothing: with two stacks, 2 or -1 leaves the
    // index, the switch and the page as they were.
    if (index == m_currentStackIndex || !topControllerOfStack(index))
        return;
    // Set before the switch is touched, so a call that comes back here with the same index ends at
    // the test above.
    m_currentStackIndex = index;
    m_segmentedControl->setSelectedIndex(index);
    QWidget *top = topControllerOfStack(index);
    if (auto *list = qobject_cast<FileListViewController *>(top))
        list->removeFlankView(false);
    m_stack->setCurrentWidget(top);
}

// Hides QWidget::update(): called on this class it rereads the lists instead of scheduling a
// repaint.
void FileSyncViewController::update()
{
    if (m_localList) {
        m_localList->removeFlankView(false);
        m_localList->getFileList();
    }
    if (m_cloudList)
        m_cloudList->getFileList();
}

void FileSyncViewController::updateWithPath(const QString &name, const QString &path)
{
    if (name == CloudAppDelegate::kLocalProgressNotification && path.isEmpty()) {
        update();
        return;
    }
    // A progress notice without a path has already returned, so an empty path from here on matters
    // only under VLDownloadedNotification; under another name it does nothing.
    if (!m_localList)
        return;
    // A download added, paused, continued or removed names no file, and the first word of one the
    // list has not seen yet names a file it has no row for: either way the list is read again, so
    // a download started while the list is open shows as it starts.
    if (path.isEmpty() ? name == VLDownloadedNotification : !m_localList->updateCellAtPath(path)) {
        m_localList->removeFlankView(false);
        m_localList->getFileList();
    }
}

void FileSyncViewController::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QRect bar(0, 0, width(), kBarHeight);
    // Decoded once: the bar is painted again with every repaint of the screen under it.
    static const VLImage background = VLImage::named(QStringLiteral("SideBar_Navigation_Bg"));
    if (!background.isNull())
        background.draw(&painter, bar);
    else
        painter.fillRect(bar, QColor(40, 45, 54));
}

void FileSyncViewController::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_bar->setGeometry(0, 0, width(), kBarHeight);
    // The switch keeps at least 10 pixels free on each side and is at most 32 high. In a window
    // 320 wide, a hint of 400 by 40 becomes 300 by 32, placed at x 10 and y 6.
    const QSize control = m_segmentedControl->sizeHint().boundedTo(QSize(width() - 20, 32));
    m_segmentedControl->setGeometry((width() - control.width()) / 2, (kBarHeight - control.height()) / 2,
        control.width(), control.height());
    m_stack->setGeometry(0, kBarHeight, width(), qMax(0, height() - kBarHeight));
}

void FileSyncViewController::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // A spontaneous hide comes from the window system, for example when the window is minimised.
    // The panel has not been left then, so neither the flag nor the notice goes out.
    if (event->spontaneous())
        return;
    VLFlashLightController::setcomeFromDownloadManager(true);
    VLNotificationCenter::defaultCenter().post(FileListViewController::kQuitFromDownloadNotification);
}
