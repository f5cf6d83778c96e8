#pragma once

#include "app/FileManager/FileListViewController.h"

#include <QPointer>

// The Cloud stack of the file manager: for a signed-in user the files of the cloud folder, most
// recently changed first (full cloud paths as names); a swiped row offers Download (into the
// downloads folder under a safe free name, then the window turns to Local) and Delete (in the
// cloud; the local records of that file are forgotten, the local file stays). For the guest a
// sign-in prompt stands in for the table; signing in fills the list without leaving the window.
// Cloud names are shown as plain text. GUI thread.
class CloudFileListViewController : public FileListViewController {
    Q_OBJECT
public:
    static const QString kSwipeHintKey; // "show_slideView_for_cell_cloud"
    static constexpr int kSwitchToLocalMilliseconds = 500;

    explicit CloudFileListViewController(VLBrowserHost *host, QWidget *parent = nullptr);
    ~CloudFileListViewController() override;

    void getFileList() override;
    // Lists the cloud folder again (nothing for the guest); the table shows the list when the
    // engine's answer comes, if it changed.
    void updateCloudFiles();
    static QList<VLCloudFileItem> sortedFiles(QList<VLCloudFileItem> files);
    // The local path that mirrors a cloud path, inside the downloads folder; null when the cloud
    // path would lead outside it.
    static QString toLocalPath(const QString &cloudPath);

    QString getCellTitleFor(int row) const override;
    int getCellCount() const override { return int(fileItems().size()); }
    int segSelectedIndex() const override { return 1; }
    QList<SwipeButton> swipeButtons() override;

    // The account changed: the prompt goes and the list is read again.
    void setUserAvatar();
    void loginButtonTapped();
    // The swipe actions on the row the swipe view is open on.
    void cloudDownload();
    void deleteFile();

    // The sign-in prompt shown to the guest, or null.
    QWidget *loginPrompt() const { return m_prompt; }

    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;

private:
    void showLoginPrompt(bool show);
    QList<VLCloudFileItem> shownFiles() const;

    QPointer<QWidget> m_prompt;
};
