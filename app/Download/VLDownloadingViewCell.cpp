/*
 * Lays out one download row from fixed child widgets and redraws the parts affected whenever a
 * setter hands in a new value. The icon name and the file name both feed the file-type tile, so
 * they may arrive in either order. The status chooses colours, pictures and, except while running,
 * the message, so a caller's own message has to be set after the status. Status and edit mode
 * share the right-hand space through one flag and one picture name. User actions leave the row
 * only as signals; it changes no download itself.
 */
#include "app/Download/VLDownloadingViewCell.h"

#include "core/Download/VLDownloadManager.h"
#include "platform/VLImage.h"
#include "platform/VLLocalization.h"

#include <QFileInfo>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace {

// The picture of the resources when there is one, else a small drawn stand-in for a state: a
// rounded tile with the glyph that names the state; null for any other name.
QPixmap picture(const QString &name, const QSize &size)
{
    // A resource picture keeps its proportions, so it may come out narrower or lower than the size
    // asked for; the drawn tile fills that size exactly.
    const QPixmap fromResources = VLImage::named(name).pixmap();
    if (!fromResources.isNull())
        return fromResources.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QColor color(110, 130, 160);
    QString glyph;
    // The match is case-sensitive, and the order relies on it: "Download_Button_Restart" holds
    // "start" but not "Start", so it passes the green branch and reaches the red one. Ignoring
    // case would give a failed download the start glyph.
    if (name.contains(QLatin1String("Pause"))) {
        glyph = QStringLiteral("\u2016");
    } else if (name.contains(QLatin1String("Start"))) {
        glyph = QStringLiteral("\u25B6");
        color = QColor(60, 140, 80);
    } else if (name.contains(QLatin1String("Restart")) || name.contains(QLatin1String("Error"))) {
        glyph = name.contains(QLatin1String("Error")) ? QStringLiteral("!") : QStringLiteral("\u21BB");
        color = QColor(201, 0, 0);
    } else if (name.contains(QLatin1String("Completed"))) {
        glyph = QStringLiteral("\u2713");
        color = QColor(60, 140, 80);
    } else {
        return QPixmap();
    }
    QPixmap drawn(size);
    drawn.fill(Qt::transparent);
    QPainter p(&drawn);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(color);
    p.setPen(Qt::NoPen);
    // One pixel is left free on each side so that the smoothed edge is not cut off. A 14 by 9
    // picture leaves a 12 by 7 tile.
    const QRectF r = QRectF(drawn.rect()).adjusted(1, 1, -1, -1);
    p.drawRoundedRect(r, r.height() / 5, r.height() / 5);
    p.setPen(Qt::white);
    QFont f = p.font();
    // The floor matters for the small state picture: 7 * 0.6 gives 4, which is raised to 6. A 40
    // by 40 picture gives 38 * 0.6, cut to 22.
    f.setPixelSize(qMax(6, int(r.height() * 0.6)));
    f.setBold(true);
    p.setFont(f);
    p.drawText(r, Qt::AlignCenter, glyph);
    return drawn;
}

// The file's extension in capitals when it is short enough to read on the tile ("PDF", "EPUB");
// empty otherwise.
QString extensionMark(const QString &fileName)
{
    const int dot = int(fileName.lastIndexOf(QLatin1Char('.')));
    // Covers a name without a dot (-1) and one whose only dot comes first (0), so ".pdf" gets no
    // mark. The last dot counts: "a.tar.gz" gives "GZ".
    if (dot <= 0)
        return QString();
    const QString extension = fileName.mid(dot + 1);
    if (extension.isEmpty() || extension.size() > VLDownloadingViewCell::longestExtensionMark)
        return QString();
    for (const QChar c : extension) {
        // Qt counts letters of every script here, so the ASCII test is needed as well. It also
        // means capitals cannot lengthen the mark past the limit checked above.
        if (c.unicode() >= 0x80 || !c.isLetterOrNumber())
            return QString();
    }
    return extension.toUpper();
}

// A sheet of paper with a folded corner and, when given, a word across it; the word's font
// shrinks until the word fits within the sheet.
QPixmap drawnFileTile(const QString &word, const QSize &size)
{
    QPixmap drawn(size);
    drawn.fill(Qt::transparent);
    QPainter p(&drawn);
    p.setRenderHint(QPainter::Antialiasing);
    // For a 32 by 32 tile the side margins are 3.84 each, which leaves a sheet 24.32 wide and 30
    // high.
    const QRectF sheet = QRectF(drawn.rect()).adjusted(size.width() * 0.12, 1, -size.width() * 0.12, -1);
    const qreal fold = sheet.width() * 0.3;
    QPainterPath outline;
    outline.moveTo(sheet.topLeft());
    outline.lineTo(sheet.right() - fold, sheet.top());
    outline.lineTo(sheet.right(), sheet.top() + fold);
    outline.lineTo(sheet.bottomRight());
    outline.lineTo(sheet.bottomLeft());
    outline.closeSubpath();
    p.setPen(QPen(QColor(150, 160, 175), 1));
    p.setBrush(QColor(245, 247, 250));
    p.drawPath(outline);
    if (word.isEmpty())
        return drawn;
    // The band reaches past the sheet on both sides to give the word more room: on a 32 pixel tile
    // it is 29.44 wide and 10.8 high, so the font starts at 8 pixels.
    const QRectF band(sheet.left() - size.width() * 0.08, sheet.center().y() - sheet.height() * 0.18,
        sheet.width() + size.width() * 0.16, sheet.height() * 0.36);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(90, 110, 150));
    p.drawRoundedRect(band, 2, 2);
    QFont f = p.font();
    f.setBold(true);
    f.setPixelSize(qMax(1, int(band.height() * 0.8)));
    // Shrinks a pixel at a time, keeping one pixel free at each end of the band, and stops at 5
    // pixels whatever the width.
    while (f.pixelSize() > 5 && QFontMetricsF(f).horizontalAdvance(word) > band.width() - 2)
        f.setPixelSize(f.pixelSize() - 1);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(band, Qt::AlignCenter, word);
    return drawn;
}

} // namespace

// Builds the widgets once, as children that Qt deletes with the row. Positions are absolute and
// reach x = 530, so a narrower row cuts off the right-hand picture and button. No state is shown
// until setDownlodaStatus is called.
VLDownloadingViewCell::VLDownloadingViewCell(QWidget *parent)
    : QWidget(parent)
{
    setFixedHeight(rowHeight);
    m_iconImage = new QLabel(this);
    m_iconImage->setObjectName(QStringLiteral("fileType"));
    m_iconImage->setGeometry(8, 9, iconSide, iconSide);
    m_iconImage->setPixmap(picture(QStringLiteral("Tips_Icon_Info"), QSize(iconSide, iconSide)));
    m_fileNameLabel = new QLabel(this);
    m_fileNameLabel->setObjectName(QStringLiteral("fileName"));
    m_fileNameLabel->setGeometry(50, 0, 400, 30);
    QFont bold = m_fileNameLabel->font();
    bold.setBold(true);
    bold.setPixelSize(15);
    m_fileNameLabel->setFont(bold);
    m_messageLabel = new QLabel(this);
    m_messageLabel->setObjectName(QStringLiteral("message"));
    m_messageLabel->setGeometry(350, 25, 100, 20);
    QFont small = m_messageLabel->font();
    small.setPixelSize(12);
    m_messageLabel->setFont(small);
    m_messageLabel->setStyleSheet(QStringLiteral("color: rgb(136,136,136)"));
    m_progressView = new QProgressBar(this);
    m_progressView->setObjectName(QStringLiteral("progress"));
    m_progressView->setGeometry(50, 30, 300, 10);
    // The bar counts in thousandths, the scale setPercentComplete multiplies by; change both
    // together.
    m_progressView->setRange(0, 1000);
    m_progressView->setTextVisible(false);
    m_stateImageMin = new QLabel(this);
    m_stateImageMin->setGeometry(50, 32, 14, 9);
    m_rightStatusImage = new QLabel(this);
    m_rightStatusImage->setObjectName(QStringLiteral("rightStatus"));
    m_rightStatusImage->setGeometry(490, 5, 40, 40);
    m_deleteButton = new QToolButton(this);
    m_deleteButton->setObjectName(QStringLiteral("deleteButton"));
    m_deleteButton->setText(VLLocalizedString(QStringLiteral("delete")));
    // This overlaps the state picture at 490 to 530, which is why setEditStatus shows one and
    // hides the other.
    m_deleteButton->setGeometry(460, 10, 70, 30);
    m_deleteButton->hide();
    connect(m_deleteButton, &QToolButton::clicked, this, &VLDownloadingViewCell::deleteRequested);
}

void VLDownloadingViewCell::setIconName(const QString &iconName)
{
    m_iconName = iconName;
    showFileType();
}

// Runs after either name changes, because the fallback mark comes from the file name while the
// picture comes from the icon name.
void VLDownloadingViewCell::showFileType()
{
    const QSize side(iconSide, iconSide);
    QPixmap mark = VLImage::named(m_iconName).pixmap();
    // Cleared first, so that a mark from an earlier name does not remain once a picture is found.
    m_fileTypeMark.clear();
    if (!mark.isNull()) {
        mark = mark.scaled(side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    } else {
        // The type has no picture of its own: the file's short extension, else the picture of a
        // file of any type. Never a cut-off word of the picture's name.
        m_fileTypeMark = extensionMark(m_loadFileName);
        if (m_fileTypeMark.isEmpty())
            mark = VLImage::named(QStringLiteral("FileType_Icon_Other")).pixmap();
        // The mark is null here either because there is a word to draw or because the general
        // picture is absent too; the latter gives a blank sheet.
        mark = mark.isNull() ? drawnFileTile(m_fileTypeMark, side)
                             : mark.scaled(side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    m_iconImage->setPixmap(mark);
}

void VLDownloadingViewCell::setLoadFileName(const QString &name)
{
    m_loadFileName = name;
    showFileType();
    // The 400 matches the label's width. Only the label is shortened; loadFileName() and the
    // tooltip keep the whole name.
    m_fileNameLabel->setText(m_fileNameLabel->fontMetrics().elidedText(name, Qt::ElideMiddle, 400));
    m_fileNameLabel->setToolTip(name);
}

void VLDownloadingViewCell::setLoadMsg(const QString &message)
{
    m_loadMsg = message;
    m_messageLabel->setText(message);
}

// Takes a fraction, not a percentage: 0.375 sets the bar to 375 of 1000. The bar's value is
// clamped, while percentComplete() returns what was passed in.
void VLDownloadingViewCell::setPercentComplete(float percent)
{
    m_percentComplete = percent;
    m_progressView->setValue(int(qBound(0.0f, percent, 1.0f) * 1000));
}

void VLDownloadingViewCell::setDownlodaStatus(int status)
{
    m_status = status;
    const bool running = status == VLDownloadStatusStarted;
    m_progressView->setVisible(running);
    // While running, the message stands right of the bar, which ends at 350. Otherwise the bar is
    // hidden and the message starts at 65, just after the small state picture that ends at 64.
    m_messageLabel->setGeometry(running ? QRect(360, 25, 120, 20) : QRect(65, 25, 400, 20));
    QString colour = QStringLiteral("rgb(43,43,43)");
    QString messageColour = QStringLiteral("rgb(136,136,136)");
    QString state;
    switch (status) {
    case VLDownloadStatusFinished:
        state = QStringLiteral("Download_Status_Icon_Completed");
        m_rightStatusName = QStringLiteral("Download_Icon_Completed");
        setLoadMsg(QString());
        break;
    // Resumed means queued here: the text says waiting, yet the button picture is pause, as for a
    // running task.
    case VLDownloadStatusResumed:
        state = QStringLiteral("Download_Status_Icon_Paused");
        m_rightStatusName = QStringLiteral("Download_Button_Pause");
        setLoadMsg(VLLocalizedString(QStringLiteral("download_manager_msg_waiting")));
        break;
    // The message is left alone, since the sizes shown during a transfer come in through
    // setLoadMsg.
    case VLDownloadStatusStarted:
        m_rightStatusName = QStringLiteral("Download_Button_Pause");
        break;
    case VLDownloadStatusPaused:
        state = QStringLiteral("Download_Status_Icon_Paused");
        m_rightStatusName = QStringLiteral("Download_Button_Start");
        setLoadMsg(VLLocalizedString(QStringLiteral("download_manager_msg_pause")));
        break;
    case VLDownloadStatusFailed:
        state = QStringLiteral("Download_Status_Icon_Error");
        m_rightStatusName = QStringLiteral("Download_Button_Restart");
        setLoadMsg(VLLocalizedString(QStringLiteral("download_manager_msg_connection_failed")));
        colour = messageColour = QStringLiteral("rgb(201,0,0)");
        break;
    // An unknown status removes both pictures but keeps the last message.
    default:
        m_rightStatusName.clear();
        break;
    }
    m_fileNameLabel->setStyleSheet(QStringLiteral("color: %1").arg(colour));
    m_messageLabel->setStyleSheet(QStringLiteral("color: %1").arg(messageColour));
    m_stateImageMin->setPixmap(state.isEmpty() ? QPixmap() : picture(state, QSize(14, 9)));
    m_stateImageMin->setVisible(!state.isEmpty());
    m_rightStatusImage->setPixmap(
        m_rightStatusName.isEmpty() ? QPixmap() : picture(m_rightStatusName, QSize(40, 40)));
    // The edit flag is checked again so that a status change during editing does not put the
    // picture over the delete button.
    m_rightStatusImage->setVisible(!m_hiddenStatusImage && !m_rightStatusName.isEmpty());
}

void VLDownloadingViewCell::setEditStatus(bool editing)
{
    m_hiddenStatusImage = editing;
    m_rightStatusImage->setVisible(!editing && !m_rightStatusName.isEmpty());
    m_deleteButton->setVisible(editing);
}

void VLDownloadingViewCell::mouseReleaseEvent(QMouseEvent *event)
{
    // Letting go outside the row gives no tap. Clicks on the delete button are handled by the
    // button itself and do not arrive here.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit tapped();
    QWidget::mouseReleaseEvent(event);
}
