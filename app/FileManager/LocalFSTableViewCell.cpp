/*
 * Lays out one row of the local list from the file item its base class holds, and registers the
 * cell with the list so that later progress can reach it. The same method builds a new row and
 * refreshes an old one, so child labels are made on first need and each state icon is deleted
 * again once its state has passed. Whether the item has a progress target, and whether that target
 * has failed, decides which icon shows.
 */
#include "app/FileManager/LocalFSTableViewCell.h"

#include "app/FileManager/FSProgressTarget.h"
#include "app/FileManager/LocalFileListViewController.h"
#include "core/Utils/AppUtils.h"
#include "platform/VLImage.h"

#include <QLabel>

namespace {

QLabel *iconLabel(QWidget *parent, const char *name, int tag)
{
    auto *label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setProperty("tag", tag);
    label->setScaledContents(true);
    return label;
}

} // namespace

LocalFSTableViewCell::LocalFSTableViewCell(QWidget *parent)
    : FSTableViewCell(parent)
{ }

void LocalFSTableViewCell::formateCellwithTextAtIndexPathInParentViewController(
    const QString &text, int row, FileListViewController *list)
{
    // The base call comes first, since the path, size and state below are read from fileItem()
    // after it.
    FSTableViewCell::formateCellwithTextAtIndexPathInParentViewController(text, row, list);
    if (auto *local = qobject_cast<LocalFileListViewController *>(list))
        local->registerCellForPath(this, fileItem().fileItem.filePath);
    const int width = listWidth();
    // 50 pixels are kept on the left and 40 on the right for icons. At a list width of 320 the
    // name spans x 50 to 280 and the done mark starts at 290.
    setNameGeometry(QRect(50, 7, qMax(0, width - 90), 31));
    if (!m_sizeLabel) {
        m_sizeLabel = new QLabel(this);
        m_sizeLabel->setObjectName(QStringLiteral("sizeLabel"));
        m_sizeLabel->setProperty("tag", 9);
        m_sizeLabel->setTextFormat(Qt::PlainText);
        QFont font = m_sizeLabel->font();
        font.setPixelSize(13);
        m_sizeLabel->setFont(font);
    }
    m_sizeLabel->setGeometry(50, 38, qMax(0, width - 90), 14);
    m_sizeLabel->setText(AppUtils::toFormationUnit(qint64(fileItem().fileItem.fileSize)));
    m_sizeLabel->show();
    const bool failed = fileItem().fileItem.isFailed;
    const QString colour = failed ? QStringLiteral("#ff5a4e") : QStringLiteral("white");
    nameLabel()->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(colour));
    m_sizeLabel->setStyleSheet(QStringLiteral("color: %1; background: transparent;")
                                   .arg(failed ? colour : QStringLiteral("#c8ced6")));

    // A target that has not failed means an open transfer: the pause icon shows unless it is
    // running, and then its operation picks the arrow.
    const std::shared_ptr<FSProgressTarget> target = fileItem().progressTarget();
    if (target && !target->isFailed()) {
        if (!m_stateIcon)
            m_stateIcon = iconLabel(this, "stateIcon", 10);
        m_stateIcon->setGeometry(30, 31, 13, 13);
        QString state = QStringLiteral("SideBar_Download_State_Icon_Pause");
        if (target->isRunning())
            state = target->progressOperation() == FSProgressTarget::Upload
                ? QStringLiteral("SideBar_Download_State_Icon_Upload")
                : QStringLiteral("SideBar_Download_State_Icon_Download");
        m_stateIcon->setProperty("image", state);
        m_stateIcon->setPixmap(VLImage::named(state).pixmap());
        m_stateIcon->show();
        m_stateIcon->raise();
    } else {
        // Set to null after the delete, because the next refresh of this cell tests the pointer to
        // decide whether to make the icon again.
        delete m_stateIcon;
        m_stateIcon = nullptr;
    }
    // A failed row gets neither icon; its red text alone shows the state.
    if (!target && !failed) {
        if (!m_doneMark) {
            m_doneMark = iconLabel(this, "doneMark", 157);
            m_doneMark->setPixmap(VLImage::named(QStringLiteral("SideBar_Download_State_Icon_Ok")).pixmap());
        }
        m_doneMark->setGeometry(width - 30, 23, 10, 10);
        m_doneMark->show();
    } else {
        delete m_doneMark;
        m_doneMark = nullptr;
    }
    showOrHideProgressView();
}
