#pragma once

#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QString>
#include <QToolButton>
#include <QWidget>

// One row of the download list, 50 points high: file-type icon, name, a message (state or sizes),
// a progress bar while the transfer runs, a small state picture and the state button at the right
// (hidden, with a delete button in its place, while the list is being edited).
class VLDownloadingViewCell : public QWidget {
    Q_OBJECT
public:
    static constexpr int rowHeight = 50;
    static constexpr int iconSide = 32;
    // An extension longer than this is no readable mark on the file-type tile.
    static constexpr int longestExtensionMark = 4;

    explicit VLDownloadingViewCell(QWidget *parent = nullptr);

    // The file-type picture by name ("FileType_Icon_PDF"). A type without a picture of its own
    // shows the file name's extension in capitals when it has at most four letters or digits,
    // else the picture of a file of any type.
    void setIconName(const QString &iconName);
    void setLoadFileName(const QString &name);
    void setLoadMsg(const QString &message);
    void setPercentComplete(float percent);
    void setDownlodaStatus(int status);
    void setEditStatus(bool editing);

    QString loadFileName() const { return m_loadFileName; }
    QString loadMsg() const { return m_loadMsg; }
    float percentComplete() const { return m_percentComplete; }
    int downlodaStatus() const { return m_status; }
    bool hiddenStatusImage() const { return m_hiddenStatusImage; }
    QLabel *iconImage() const { return m_iconImage; }
    // The word drawn on the file-type tile in place of a missing picture; empty when a picture shows.
    QString fileTypeMark() const { return m_fileTypeMark; }
    QLabel *fileNameLabel() const { return m_fileNameLabel; }
    QLabel *messageLabel() const { return m_messageLabel; }
    QProgressBar *progressView() const { return m_progressView; }
    QLabel *rightStatusImage() const { return m_rightStatusImage; }
    QToolButton *deleteButton() const { return m_deleteButton; }
    QString rightStatusName() const { return m_rightStatusName; }

signals:
    void deleteRequested();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;

signals:
    void tapped();

private:
    void showFileType();

    QLabel *m_iconImage;
    QLabel *m_stateImageMin;
    QLabel *m_fileNameLabel;
    QLabel *m_messageLabel;
    QProgressBar *m_progressView;
    QLabel *m_rightStatusImage;
    QToolButton *m_deleteButton;
    QString m_loadFileName;
    QString m_iconName;
    QString m_fileTypeMark;
    QString m_loadMsg;
    QString m_rightStatusName;
    float m_percentComplete = 0;
    int m_status = 0x7FFFFFFF;
    bool m_hiddenStatusImage = false;
};
