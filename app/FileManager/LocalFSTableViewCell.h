#pragma once

#include "app/FileManager/FSTableViewCell.h"

class QLabel;

// A row of the local list: the name higher up with the size below it (the transferred and total
// bytes while a transfer is open), red when the transfer failed, a small state icon while one is
// open (download, upload or paused) and a done mark once the file is complete. GUI thread.
class LocalFSTableViewCell : public FSTableViewCell {
    Q_OBJECT
public:
    explicit LocalFSTableViewCell(QWidget *parent = nullptr);

    void formateCellwithTextAtIndexPathInParentViewController(
        const QString &text, int row, FileListViewController *list) override;

    QLabel *stateIcon() const { return m_stateIcon; }
    QLabel *doneMark() const { return m_doneMark; }

private:
    QLabel *m_stateIcon = nullptr;
    QLabel *m_doneMark = nullptr;
};
