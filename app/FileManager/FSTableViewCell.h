#pragma once

#include "app/Base/FlankTableViewCell.h"
#include "app/FileManager/FSFileItem.h"

#include <QPointer>
#include <QString>

class FileListViewController;
class QLabel;
class VLButton;

// A row of the file lists, 57 points high: the file's icon, its name in white (cut in the middle
// when long) over the panel's row background and split line, and while the file has an unfinished
// transfer a progress bar along the bottom with a pause, continue or retry button at the right.
// Its parts are found by object name (and carry their old numeric tag as the "tag" property):
// "nameLabel" 1, "progressBar" 4, "fileIcon" 8, "sizeLabel" 9, "stateIcon" 10, "actionButton" 20,
// "doneMark" 157. Names from outside are shown as plain text. GUI thread.
class FSTableViewCell : public FlankTableViewCell {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 57;

    explicit FSTableViewCell(QWidget *parent = nullptr);

    // Fills the row for entry row of the list's items, with text as its name.
    virtual void formateCellwithTextAtIndexPathInParentViewController(
        const QString &text, int row, FileListViewController *list);
    // The icon of a file by its name's extension.
    static QString imageNameFromFilePath(const QString &path);

    // With a progress target the bar and button show, without they go.
    void showOrHideProgressView();
    void addProgressView();
    void removeProgressView();

    const FSFileItem &fileItem() const { return m_fileItem; }
    FileListViewController *parentViewController() const { return m_parent; }
    // The name shown, whole (the label may show it cut).
    QString fullText() const { return m_text; }

    QLabel *nameLabel() const { return m_nameLabel; }
    QLabel *fileIcon() const { return m_fileIcon; }
    QWidget *progressBar() const { return m_progressBar; }
    VLButton *actionButton() const { return m_actionButton; }
    QLabel *sizeLabel() const { return m_sizeLabel; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    // The list's width, which the parts are laid out to.
    int listWidth() const;
    void setNameGeometry(const QRect &frame);

    QLabel *m_sizeLabel = nullptr; // made by the local list's rows

private:
    void elideName();

    QPointer<FileListViewController> m_parent;
    FSFileItem m_fileItem;
    QString m_text;
    QLabel *m_fileIcon = nullptr;
    QLabel *m_nameLabel = nullptr;
    QWidget *m_progressBar = nullptr;
    VLButton *m_actionButton = nullptr;
};
