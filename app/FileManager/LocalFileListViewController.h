#pragma once

#include "app/FileManager/FileListViewController.h"

#include <QHash>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QVariantList>

#include <optional>

class FSTableViewCell;
class VLFilePreviewDialog;

// The Local stack of the file manager: every file of the downloads folder the program knows of,
// fetched by the download manager or moved by a cloud transfer, newest first, with its size, its
// state and, while a transfer is unfinished, a progress bar with pause, continue or retry. A swiped
// row offers Upload (the guest is sent to Cloud, which asks to sign in) and Delete; a click opens a
// saved link (".vurl", http and https only) in a new tab or previews the file in the window.
//
// Delete forgets the file in the three tables, cancels its transfers and removes the file itself
// only when it is a regular file inside the downloads folder; the row goes half a second later.
// GUI thread.
class LocalFileListViewController : public FileListViewController {
    Q_OBJECT
public:
    // The swipe view's buttons: upload at both ends, delete next to them.
    enum SwipeTag { UploadLeftTag = 110, DeleteLeftTag = 111, UploadRightTag = 112, DeleteRightTag = 113 };
    static const QString kSwipeHintKey; // "show_slideView_for_cell_local"

    // relativeDirPath is not used: the list always shows the whole downloads folder.
    LocalFileListViewController(
        VLBrowserHost *host, const QString &relativeDirPath, QWidget *parent = nullptr);
    ~LocalFileListViewController() override;

    void getFileList() override;
    // Rebuilds the rows from the records.
    void updateLocalFiles();
    // Refreshes the one row showing path, read again from its record; whether the list has a row
    // for path.
    bool updateCellAtPath(const QString &path);
    // A fresh row for the item at row, read again from its record; none past the end.
    std::optional<FSFileItem> fileItemAtIndex(int row);
    // The row for a download record or a transfer row; none for anything else.
    std::optional<FSFileItem> changeItem(const QVariant &record);
    static QVariantList sortedFilesByTime(QVariantList records);
    static double getTimeInterval(const QVariant &record);

    QString getCellTitleFor(int row) const override;
    int getCellCount() const override { return int(fileItems().size()); }
    QList<SwipeButton> swipeButtons() override;

    // The swipe actions on the row the swipe view is open on.
    void cloudUpload();
    void deleteFile();
    // A click on the row.
    void selectRow(int row);

    QString currentFilePath() const { return m_currentFilePath; }
    // The view shown instead of an empty table, or null.
    QWidget *emptyView() const { return m_emptyView; }
    VLFilePreviewDialog *previewDialog() const;
    // The cell registered for path by the last rebuild.
    void registerCellForPath(FSTableViewCell *cell, const QString &path);

    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;

protected:
    FSTableViewCell *makeCell() const override;
    void tableInEdit(QWidget *cell) override;

private:
    void showEmptyView(bool show);
    // Opens the saved link's address when it is a web address.
    void openSavedLink(const QString &path);

    QString m_currentFilePath;
    QHash<QString, QPointer<FSTableViewCell>> m_indexDictionary;
    QPointer<QWidget> m_emptyView;
    QPointer<VLFilePreviewDialog> m_preview;
};
