/*
 * Shows an avatar as a stack of child widgets: the masked picture at the bottom, a button over the
 * whole frame, and an optional caption on top. Only the button takes the mouse; the others let
 * events through to it. setUserAvatar passes each picture through maskedAvatar and keeps the
 * result in m_shown as well as in the label.
 */
#include "app/Account/UserAvatarView.h"

#include "app/Account/VLAccountScreenSupport.h"
#include "app/Base/VLButton.h"
#include "platform/VLLocalization.h"

#include <QLabel>
#include <QPainter>
#include <QPixmap>

namespace {
constexpr int kPicture = 58;
}

UserAvatarView::UserAvatarView(const QRect &frame, bool withEditLabel, QWidget *parent)
    : QWidget(parent)
{
    setGeometry(frame);
    m_avatarView = new QLabel(this);
    // Laid out for a 70 x 70 frame; a smaller frame (the toolbar's) shrinks it in proportion.
    const double sx = frame.width() / 70.0;
    const double sy = frame.height() / 70.0;
    // A 35 x 35 frame halves everything: the picture sits at (3, 2) and is 29 x 29.
    m_avatarView->setGeometry(qRound(6 * sx), qRound(4 * sy), qRound(kPicture * sx), qRound(kPicture * sy));
    m_avatarView->setScaledContents(true);
    m_avatarView->setAttribute(Qt::WA_TransparentForMouseEvents); // the button above takes the taps
    setUserAvatar(QImage());

    // Created after the picture, so it lies above it; siblings made later lie higher.
    m_avatarButton = new VLButton(this);
    m_avatarButton->setObjectName(QStringLiteral("avatarButton"));
    m_avatarButton->setGeometry(0, 0, frame.width(), frame.height());
    m_avatarButton->setBackgroundImageForState(
        VLAccountScreenSupport::picture(QStringLiteral("Account_Avatar_Cover_Normal")), VLButton::Normal);
    m_avatarButton->setBackgroundImageForState(
        VLAccountScreenSupport::picture(QStringLiteral("Account_Avatar_Cover_Pressed")),
        VLButton::Highlighted);
    m_avatarButton->setCursor(Qt::PointingHandCursor);

    if (withEditLabel) {
        auto *shade = new QLabel(this);
        // Not scaled like the picture: it fits a frame of 70 x 70, where it spans y = 42 to 62 and
        // ends with the picture at 4 + 58.
        shade->setGeometry(6, frame.height() - 28, kPicture, 20);
        shade->setStyleSheet(QStringLiteral("background: rgba(0, 0, 0, 77);"));
        shade->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_editLabel = new QLabel(VLLocalizedString(QStringLiteral("edit")), this);
        m_editLabel->setGeometry(6, frame.height() - 28, kPicture, 20);
        m_editLabel->setAlignment(Qt::AlignCenter);
        m_editLabel->setStyleSheet(QStringLiteral("color: white; font-size: 13px; background: transparent;"));
        m_editLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
}

QImage UserAvatarView::maskedAvatar(const QImage &image)
{
    QImage out(kPicture, kPicture, QImage::Format_ARGB32_Premultiplied);
    // Transparent parts of a picture show white.
    out.fill(Qt::white);
    QPainter painter(&out);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (!image.isNull())
        painter.drawImage(QRect(0, 0, kPicture, kPicture), image);
    const QImage mask = VLAccountScreenSupport::picture(QStringLiteral("Account_Avatar_Image_Mask")).image();
    if (!mask.isNull()) {
        // Keeps what is already painted in proportion to the mask's alpha, so it must come after
        // the picture. Without a mask the square stays uncut.
        painter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        painter.drawImage(QRect(0, 0, kPicture, kPicture), mask);
    }
    return out;
}

void UserAvatarView::setUserAvatar(const QImage &image)
{
    const QImage picture = image.isNull()
        ? VLAccountScreenSupport::picture(QStringLiteral("Account_Avatar_Image_Default")).image()
        : image;
    m_shown = maskedAvatar(picture);
    m_avatarView->setPixmap(QPixmap::fromImage(m_shown));
}
