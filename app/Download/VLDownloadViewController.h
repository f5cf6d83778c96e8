#pragma once

#include "app/Base/VLContextMenuDelegate.h"
#include "core/Download/VLDownloadDelegate.h"
#include "core/Download/VLDownloadFileMsg.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

class QListWidget;
class QToolButton;
class VLAlertView;
class VLContextMenu;
class VLDownloadManager;
class VLDownloadingViewCell;

// The list of every download task, newest first, one VLDownloadingViewCell per task. Tapping a
// row pauses a running or waiting task, resumes a paused one, offers to retry a failed one, and
// opens the action menu of a finished file (open in a tab, hand to the desktop, rename). "Edit"
// shows a delete button on every row; "Done" closes the screen.
//
// While it exists it is the download manager's delegate and shows start, progress (in place,
// without rebuilding the list), completion and failure as they happen. The list is read when the
// screen is made; when the application becomes active again or resigns, it refreshes the records
// from the rows, matching them by task id.
//
// GUI thread.
class VLDownloadViewController : public QWidget, public VLDownloadDelegate, public VLContextMenuDelegate {
    Q_OBJECT
public:
    static constexpr int retryAlertTag = 1000;
    static constexpr int renameAlertTag = 1001;

    explicit VLDownloadViewController(QWidget *parent = nullptr);
    ~VLDownloadViewController() override;

    // Where "open" sends a finished file (the browser loads it in a new, selected tab).
    void setOpenInTab(std::function<void(const QString &path)> open) { m_openInTab = std::move(open); }
    // Called when the screen wants to close ("Done", or after opening a file in a tab).
    void setDismissHandler(std::function<void()> dismiss) { m_dismiss = std::move(dismiss); }

    // The bar buttons, for the navigation bar that shows this screen.
    QWidget *barWidget() const { return m_bar; }
    QToolButton *editButton() const { return m_editButton; }
    QToolButton *doneButton() const { return m_doneButton; }
    QListWidget *tableView() const { return m_list; }

    const QList<VLDownloadFileMsg> &downloadingArray() const { return m_records; }
    VLDownloadingViewCell *cellAtRow(int row) const;
    bool isEditing() const { return m_editing; }
    VLContextMenu *contextMenu() const { return m_contextMenu.get(); }
    VLAlertView *openAlert() const { return m_alert; }

    void tapRow(int row);
    void editDownloadfile();
    void dismiss();
    void refreshFromRows();

    void showContextMenu();
    void openInVorlane();
    void openInOthers();
    void renameFile();

    // What the engine shows itself, so that opening it in a tab does not download it again.
    static bool canOpenByVorlaneBrowser(const QString &path);
    // Whether a file may go to the desktop's application for it: never launchers or programs.
    static bool canHandToDesktop(const QString &path);

    // VLDownloadDelegate
    void downloadDidStart(quint32 taskId) override;
    void downloadDidFinish(quint32 taskId) override;
    void downloadDidFailWithError(quint32 taskId, int errorCode, const QString &message) override;
    void downloadDidReceiveBytesExpectedLength(quint32 taskId, qint64 bytes, qint64 expectedLength) override;

    // VLContextMenuDelegate
    void contextMenuDidDismiss(VLContextMenu *menu) override;

private:
    void reload();
    void fillCell(VLDownloadingViewCell *cell, const VLDownloadFileMsg &record);
    int rowOfTask(quint32 taskId) const;
    void deleteRow(int row);
    void answerRename(int buttonIndex, const QString &text);
    void showMessage(const QString &text);

    QList<VLDownloadFileMsg> m_records;
    // Why a task failed, where that is in words for the person (a refused redirect), by task id.
    QHash<quint32, QString> m_failureMessages;
    VLDownloadManager *m_downloadManager = nullptr;
    quint32 m_downloadTaskID = 0;
    std::unique_ptr<VLContextMenu> m_contextMenu;
    int m_selectedRow = -1;
    bool m_editing = false;
    QPointer<VLAlertView> m_alert;
    QListWidget *m_list = nullptr;
    QWidget *m_bar = nullptr;
    QToolButton *m_editButton = nullptr;
    QToolButton *m_doneButton = nullptr;
    std::function<void(const QString &)> m_openInTab;
    std::function<void()> m_dismiss;
};
