#include "app/Download/VLDownloadingViewCell.h"

#include "core/Download/VLDownloadManager.h"
#include "platform/VLImage.h"
#include "platform/VLLocalization.h"

#include <QFileInfo>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>

namespace {

// The picture of the resources when there is one, else a small drawn stand-in: a rounded tile
// with the glyph that names the picture's meaning.
QPixmap picture(const QString &name, const QSize &size)
{
    const QPixmap fromResources = VLImage::named(name).pixmap();
    if (!fromResources.isNull())
        return fromResources.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QPixmap drawn(size);
    drawn.fill(Qt::transparent);
    QPainter p(&drawn);
    p.setRenderHint(QPainter::Antialiasing);
    QColor color(110, 130, 160);
    QString glyph;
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
        glyph = name.section(QLatin1Char('_'), -1).left(4).toUpper();
        color = QColor(90, 110, 150);
    }
    p.setBrush(color);
    p.setPen(Qt::NoPen);
    const QRectF r = QRectF(drawn.rect()).adjusted(1, 1, -1, -1);
    p.drawRoundedRect(r, r.height() / 5, r.height() / 5);
    p.setPen(Qt::white);
    QFont f = p.font();
    f.setPixelSize(qMax(6, int(r.height() * (glyph.size() > 2 ? 0.3 : 0.6))));
    f.setBold(true);
    p.setFont(f);
    p.drawText(r, Qt::AlignCenter, glyph);
    return drawn;
}

} // namespace

VLDownloadingViewCell::VLDownloadingViewCell(QWidget *parent)
    : QWidget(parent)
{
    setFixedHeight(rowHeight);
    m_iconImage = new QLabel(this);
    m_iconImage->setGeometry(8, 9, 32, 32);
    m_iconImage->setPixmap(picture(QStringLiteral("Tips_Icon_Info"), QSize(32, 32)));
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
    m_deleteButton->setGeometry(460, 10, 70, 30);
    m_deleteButton->hide();
    connect(m_deleteButton, &QToolButton::clicked, this, &VLDownloadingViewCell::deleteRequested);
}

void VLDownloadingViewCell::setIconName(const QString &iconName)
{
    m_iconImage->setPixmap(picture(iconName, QSize(32, 32)));
}

void VLDownloadingViewCell::setLoadFileName(const QString &name)
{
    m_loadFileName = name;
    m_fileNameLabel->setText(m_fileNameLabel->fontMetrics().elidedText(name, Qt::ElideMiddle, 400));
    m_fileNameLabel->setToolTip(name);
}

void VLDownloadingViewCell::setLoadMsg(const QString &message)
{
    m_loadMsg = message;
    m_messageLabel->setText(message);
}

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
    case VLDownloadStatusResumed:
        state = QStringLiteral("Download_Status_Icon_Paused");
        m_rightStatusName = QStringLiteral("Download_Button_Pause");
        setLoadMsg(VLLocalizedString(QStringLiteral("download_manager_msg_waiting")));
        break;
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
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit tapped();
    QWidget::mouseReleaseEvent(event);
}
