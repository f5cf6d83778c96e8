/*
 * Lays out and paints one row of a file list and keeps its transfer display in step with the
 * transfer's state. Filling the row copies the list's entry and creates the icon and name labels
 * once, reusing them on later fills. The progress parts come and go separately:
 * showOrHideProgressView() asks the copied entry for its progress target, and addProgressView()
 * then places the bar and has the list set up the button. Widths follow the list's viewport rather
 * than the row itself, so the list pointer has to be set before anything is laid out.
 */
#include "app/FileManager/FSTableViewCell.h"

#include "app/Base/VLButton.h"
#include "app/FileManager/FSProgressTarget.h"
#include "app/FileManager/FileListViewController.h"
#include "core/Download/VLDownloadManager.h"
#include "core/Utils/NinePatchImage.h"
#include "platform/VLImage.h"

#include <QAbstractItemView>
#include <QLabel>
#include <QListWidget>
#include <QPainter>

namespace {

QLabel *tagged(QLabel *label, const char *name, int tag)
{
    label->setObjectName(QString::fromLatin1(name));
    label->setProperty("tag", tag);
    // Left to detect the format itself, a QLabel would render a file name that looks like HTML as
    // rich text.
    label->setTextFormat(Qt::PlainText);
    return label;
}

} // namespace

FSTableViewCell::FSTableViewCell(QWidget *parent)
    : FlankTableViewCell(parent)
{
    setObjectName(QStringLiteral("fileCell"));
    setAttribute(Qt::WA_StyledBackground, false);
    setAutoFillBackground(false);
    setFixedHeight(kRowHeight);
}

int FSTableViewCell::listWidth() const
{
    // A row without a list, or one that has outlived it, falls back on its own width.
    if (m_parent && m_parent->table())
        return m_parent->table()->viewport()->width();
    return width();
}

QString FSTableViewCell::imageNameFromFilePath(const QString &path)
{
    return VLDownloadManager::getFileIconByFileNameSuffix(path);
}

void FSTableViewCell::formateCellwithTextAtIndexPathInParentViewController(
    const QString &text, int row, FileListViewController *list)
{
    // Set first, because listWidth() below reads it.
    m_parent = list;
    // A row number out of range keeps the entry the cell had before; only the text changes.
    if (list && row >= 0 && row < list->fileItems().size())
        m_fileItem = list->fileItems().at(row);
    m_text = text;
    const int width = listWidth();

    if (!m_fileIcon) {
        m_fileIcon = tagged(new QLabel(this), "fileIcon", 8);
        m_fileIcon->setGeometry(10, 11, 35, 35);
        m_fileIcon->setScaledContents(true);
    }
    VLImage icon = VLImage::named(imageNameFromFilePath(m_fileItem.fileItem.filePath));
    if (icon.isNull())
        icon = VLImage::named(QStringLiteral("FileType_Icon_Other"));
    m_fileIcon->setPixmap(icon.pixmap());
    m_fileIcon->show();

    if (!m_nameLabel) {
        m_nameLabel = tagged(new QLabel(this), "nameLabel", 1);
        QFont font = m_nameLabel->font();
        font.setPixelSize(15);
        m_nameLabel->setFont(font);
        m_nameLabel->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    }
    // In a list 300 wide the name runs from x 50 for 210 pixels; a list narrower than 90 gives an
    // empty label, not a negative width.
    m_nameLabel->setGeometry(50, 19, qMax(0, width - 90), 38);
    m_nameLabel->setToolTip(text);
    m_nameLabel->show();
    elideName();
}

void FSTableViewCell::setNameGeometry(const QRect &frame)
{
    if (!m_nameLabel)
        return;
    m_nameLabel->setGeometry(frame);
    elideName();
}

// Cuts from the whole name in m_text, not from what the label shows, so a label that grows gets
// back the letters it had lost.
void FSTableViewCell::elideName()
{
    if (m_nameLabel)
        m_nameLabel->setText(
            m_nameLabel->fontMetrics().elidedText(m_text, Qt::ElideMiddle, m_nameLabel->width()));
}

// The target is looked up through the entry's parent list by file path, so an entry without a
// parent list has no progress and loses its bar and button here.
void FSTableViewCell::showOrHideProgressView()
{
    if (m_fileItem.progressTarget())
        addProgressView();
    else
        removeProgressView();
}

void FSTableViewCell::addProgressView()
{
    const std::shared_ptr<FSProgressTarget> target = m_fileItem.progressTarget();
    if (!target)
        return;
    const int content = listWidth();
    if (!m_progressBar) {
        m_progressBar = new QWidget(this);
        m_progressBar->setObjectName(QStringLiteral("progressBar"));
        m_progressBar->setProperty("tag", 4);
        m_progressBar->setAttribute(Qt::WA_StyledBackground, true);
        m_progressBar->setStyleSheet(QStringLiteral("background: #3d8fe6; border-radius: 2px;"));
    }
    // At least one pixel wide, so a transfer at ratio 0 still shows a bar; 300 wide at 0.25 gives
    // 75.
    m_progressBar->setGeometry(0, 53, qMax(1, int(content * target->ratio())), 4);
    m_progressBar->show();

    if (!m_actionButton) {
        m_actionButton = new VLButton(this);
        m_actionButton->setObjectName(QStringLiteral("actionButton"));
        m_actionButton->setProperty("tag", 20);
    }
    m_actionButton->setGeometry(content - 58, 0, 56, 56);
    m_actionButton->show();
    // The name stops short of the button.
    if (m_nameLabel && m_nameLabel->geometry().right() > content - 60) {
        // With 300 wide the name's right edge moves from 259 to 240, just before the button at
        // 242. Going through setNameGeometry() also cuts the text again to the new width.
        QRect frame = m_nameLabel->geometry();
        frame.setRight(content - 60);
        setNameGeometry(frame);
    }
    if (m_parent)
        m_parent->formateProgressButtonsOfProgressTarget(m_actionButton, target);

    if (!m_sizeLabel)
        return;
    // A failed download the person can act on says why instead of how far it came.
    if (target->isFailed() && target->progressOperation() == FSProgressTarget::Download) {
        // Without a download manager the note stays empty and the sizes are shown as usual; past
        // the isEmpty() check below the pointer is therefore set.
        const VLDownloadManager *downloads = VLDownloadManager::sharedInstance();
        const QString note
            = downloads ? downloads->failureNoteAtPath(m_fileItem.fileItem.filePath) : QString();
        if (!note.isEmpty()) {
            m_sizeLabel->setText(
                m_sizeLabel->fontMetrics().elidedText(note, Qt::ElideMiddle, qMax(0, m_sizeLabel->width())));
            m_sizeLabel->setToolTip(downloads->failureReasonAtPath(m_fileItem.fileItem.filePath));
            return;
        }
    }
    // Drops the failure reason that an earlier failed state may have left as the tooltip.
    m_sizeLabel->setToolTip(QString());
    // The amount done is worked back from the ratio: 0.25 of 4000 shows as 1000, in the manager's
    // number format.
    m_sizeLabel->setText(QStringLiteral("%1B / %2B")
                             .arg(VLDownloadManager::changeNumberToCorrectString(
                                      qint64(target->ratio() * double(target->totalSize()))),
                                 VLDownloadManager::changeNumberToCorrectString(target->totalSize())));
}

void FSTableViewCell::removeProgressView()
{
    // The pointers are cleared as well, since addProgressView() takes a null one as the sign to
    // create the part again.
    delete m_progressBar;
    m_progressBar = nullptr;
    delete m_actionButton;
    m_actionButton = nullptr;
}

void FSTableViewCell::resizeEvent(QResizeEvent *event)
{
    FlankTableViewCell::resizeEvent(event);
    // A resize may arrive before the row is filled; elideName() then finds no label and does
    // nothing.
    elideName();
}

void FSTableViewCell::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // Decoded once: a row is painted again at every step of its transfer.
    static const VLImage background = VLImage::named(QStringLiteral("SideBar_List_Bg"));
    if (!background.isNull())
        background.draw(&painter, QRectF(0, 0, width(), kRowHeight));
    else
        painter.fillRect(rect(), QColor(52, 58, 68));
    const VLImage split = NinePatchImage::imageCacheWithName(QStringLiteral("SideBar_Cell_Split_Line"));
    // The line covers the last two pixels, 55 and 56, of the 57-pixel row.
    if (!split.isNull())
        split.draw(&painter, QRectF(0, 55, width(), 2));
}
