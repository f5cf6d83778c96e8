#pragma once

#include "app/Base/FlankTableViewController.h"
#include "app/Base/VLBrowserHost.h"
#include "app/FileManager/FSFileItem.h"
#include "app/FileManager/FileSyncViewController.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class FSProgressTarget;
class FSSegmentedControl;
class FSTableViewCell;
class QListWidget;
class VLButton;

// What the two lists of the file manager share: the swipe table (a row dragged sideways with the
// mouse, or right-clicked, slides aside over four action buttons), the rows as FSFileItems, the
// progress of unfinished transfers kept per file path (so that pause and continue survive a
// rebuild of the rows), the transfers started from the list kept per path, and the Local/Cloud
// switch of the window. The lists reach the browser only through their host. GUI thread.
class FileListViewController : public FlankTableViewController {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 57;
    static constexpr int kDeleteDelayMilliseconds = 500;
    static constexpr int kSwipeButtonSize = 50;
    // The hint that Cloud is new, stored once the user has looked.
    static const QString kShowDeviceNewKey; // "ifShowDeviceNew_download_cloud"
    static const QString kQuitFromDownloadNotification; // "vl:quitFromDownloadManager"

    // One button of the swipe view.
    struct SwipeButton {
        QString image;
        int tag = 0;
        QString textKey; // what it does, for the tooltip and accessibility
        std::function<void()> action;
    };

    explicit FileListViewController(VLBrowserHost *host, QWidget *parent = nullptr);
    ~FileListViewController() override;

    // The window holding the list; set by the window as it adds the list.
    FileSyncViewController *fileSyncWindow() const { return m_window; }
    void setFileSyncWindow(FileSyncViewController *window) { m_window = window; }
    VLBrowserHost *host() const { return m_host.get(); }

    const QList<FSFileItem> &fileItems() const { return m_fileItems; }
    QListWidget *table() const { return m_table; }
    // The row's cell, or null. Cells are made for the rows in view (and a few around them) as the
    // table shows or scrolls, so a long list costs only what is on screen.
    FSTableViewCell *cellAtRow(int row) const;
    // The row's cell, made now if it has none yet; null past the end.
    FSTableViewCell *ensureCell(int row);
    // The swipe view's button with that tag (or at that position when the list has no tags).
    VLButton *swipeButton(int tagOrIndex) const;

    // Progress targets and started transfers, by the item's file path (an item without a path is
    // ignored).
    void addProgressTargetToFSFileItem(
        const std::shared_ptr<FSProgressTarget> &target, const FSFileItem &item);
    std::shared_ptr<FSProgressTarget> getProgressTargetFromFSFileItem(const FSFileItem &item) const;
    void removeTaskAtFSFileItem(const FSFileItem &item);
    void addCloudTaskToPath(const QString &key, const QString &path);
    QString getCloudTaskFromPath(const QString &path) const;

    // The rows become one item per entry, in this order, without a parent list (so no progress).
    void changeFileItemsFrom(const QList<VLCloudFileItem> &items);

    // The subclasses' hooks.
    virtual void getFileList() { }
    virtual QString getCellTitleFor(int /*row*/) const { return QString(); }
    virtual int getCellCount() const { return 0; }
    virtual int segSelectedIndex() const { return 0; }
    virtual QList<SwipeButton> swipeButtons() { return {}; }

    // Rebuilds the table's rows from the items.
    void updateTableView();
    // The progress bar's button: pause, continue or retry, by the target's state.
    void formateProgressButtonsOfProgressTarget(
        VLButton *button, const std::shared_ptr<FSProgressTarget> &target);

    // The Local/Cloud switch.
    FSSegmentedControl *segControl() const;
    void segmentedControlChangedValue(int index);
    void clickLocalButton(QObject *sender = nullptr);
    void clickCloudButton(QObject *sender = nullptr);
    static bool ifShowDeviceNew();

    // Each appearance rebuilds the swipe view.
    virtual void viewWillAppear(bool animated);
    virtual void viewDidAppear(bool animated);

signals:
    // The list is done with the window (it opened a saved link in the browser).
    void dismissRequested();

protected:
    // A new row cell (the local list makes its own kind).
    virtual FSTableViewCell *makeCell() const;
    // Removes the item at row now and, after the delay, the cell from the table (the row's cell
    // when none is given).
    void deleteRowLater(int row, QWidget *cell = nullptr);
    // The row the swipe view is open on, or -1.
    int flankRow() const;
    // Reveals the swipe view on the first row once, remembered under the user-default key.
    void showSwipeHintOnce(const QString &key);
    void setupFlankView();
    void setFileItems(const QList<FSFileItem> &items) { m_fileItems = items; }
    QList<FSFileItem> &mutableFileItems() { return m_fileItems; }
    int cellWidth() const;
    // Makes the cells of the rows in view.
    void populateVisibleCells();
    // A view over the whole list in the panel's colour, with a picture (pictureFrame, its x
    // centred in the list) above a centred white text at y textTop; shown at once.
    QWidget *makeNoticeView(const QString &objectName, int tag, const QString &picture, QRect pictureFrame,
        const QString &text, int textTop);

    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    VLBrowserHostPointer m_host;
    QPointer<FileSyncViewController> m_window;
    QList<FSFileItem> m_fileItems;
    QHash<QString, QString> m_currentCloudTasks;
    QHash<QString, std::shared_ptr<FSProgressTarget>> m_cachedProgressTargets;
    QListWidget *m_table = nullptr;
    QList<QPointer<VLButton>> m_swipeButtons;
};
