#pragma once

#include "app/Base/VLBrowserHost.h"

#include <QList>
#include <QPointer>
#include <QWidget>

class CloudFileListViewController;
class FSSegmentedControl;
class LocalFileListViewController;
class QStackedWidget;

// The file manager, shown in the browser's right side panel: a bar with the Local/Cloud switch
// over two stacks, Local (downloads and transfers) and Cloud (the user's cloud folder), swapped by
// the switch. Both lists are made once with the window and kept while it lives, whichever shows.
//
// It keeps the lists current: a progress notice for a path refreshes that local row (one without a
// path refreshes both lists), a download-manager notice the row of the download's destination, and
// a change of the cloud folder both lists. Each time it is hidden it tells the menu-button
// indicator and posts "vl:quitFromDownloadManager". GUI thread.
class FileSyncViewController : public QWidget {
    Q_OBJECT
public:
    static constexpr int kBarHeight = 44;

    explicit FileSyncViewController(VLBrowserHost *host, QWidget *parent = nullptr);
    ~FileSyncViewController() override;

    // A new window for the browser's side panel.
    static FileSyncViewController *newInstance(VLBrowserHost *host);
    // The local download area (the cloud folder's local root); null for the guest.
    static QString getLocalFileCurrentDirectoryPath();

    // 0 Local, 1 Cloud.
    void changeStacksForIndex(int index);
    void addViewControllerForNewStack(QWidget *controller);
    int currentStackIndex() const { return m_currentStackIndex; }
    FSSegmentedControl *segmentedControl() const { return m_segmentedControl; }
    // The top of a stack, or null.
    QWidget *topControllerOfStack(int index) const;
    LocalFileListViewController *localList() const;
    CloudFileListViewController *cloudList() const;

    // Refreshes both lists.
    void update();
    // A progress notice (path or none) or a download's destination path.
    void updateWithPath(const QString &name, const QString &path);

signals:
    // A list asked to close the window (it opened a saved link in the browser).
    void dismissRequested();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    VLBrowserHostPointer m_host;
    QList<QList<QPointer<QWidget>>> m_controllerStacks;
    int m_currentStackIndex = 0;
    QWidget *m_bar = nullptr;
    FSSegmentedControl *m_segmentedControl = nullptr;
    QStackedWidget *m_stack = nullptr;
    QPointer<LocalFileListViewController> m_localList;
    QPointer<CloudFileListViewController> m_cloudList;
};
