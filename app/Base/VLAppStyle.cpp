/*
 * Replaces the four message-box icons with ones painted in code and leaves the other standard
 * icons to QProxyStyle. A request for one of the four looks in m_messageIcons, and drawnIcon()
 * fills the slot the first time, so later boxes reuse the picture.
 */
#include "app/Base/VLAppStyle.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>

namespace {

// A round or three-cornered badge with one sign in white, drawn at each size a box asks for. The
// signs are strokes, not text: a font not used yet would be read from the disk too.
QIcon drawnIcon(QStyle::StandardPixmap kind)
{
    QIcon icon;
    for (const int size : { 32, 48, 64, 128 }) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        // Shapes are given on a 32-unit grid and scaled: at size 64 the factor is 2, so the 3.6
        // stroke comes out 7.2 pixels wide.
        painter.scale(size / 32.0, size / 32.0);
        painter.setPen(Qt::NoPen);
        const QRectF box(1.5, 1.5, 29, 29);
        if (kind == QStyle::SP_MessageBoxWarning) {
            QPainterPath triangle;
            triangle.moveTo(16, 1.5);
            triangle.lineTo(30.5, 29.5);
            triangle.lineTo(1.5, 29.5);
            triangle.closeSubpath();
            painter.setBrush(QColor(0xF2, 0xB1, 0x1E));
            painter.drawPath(triangle);
        } else {
            painter.setBrush(
                kind == QStyle::SP_MessageBoxCritical ? QColor(0xD0, 0x3A, 0x3A) : QColor(0x28, 0x78, 0xE6));
            painter.drawEllipse(box);
        }
        QPen stroke(Qt::white, 3.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        painter.setPen(stroke);
        painter.setBrush(Qt::NoBrush);
        switch (kind) {
        case QStyle::SP_MessageBoxWarning:
            painter.drawLine(QPointF(16, 11), QPointF(16, 20));
            // With a round cap, a point becomes a dot as wide as the pen.
            painter.drawPoint(QPointF(16, 25.5));
            break;
        case QStyle::SP_MessageBoxCritical:
            painter.drawLine(QPointF(11, 11), QPointF(21, 21));
            painter.drawLine(QPointF(21, 11), QPointF(11, 21));
            break;
        case QStyle::SP_MessageBoxQuestion: {
            QPainterPath hook;
            hook.moveTo(11.5, 12.5);
            // Starts at the left of the circle (180 degrees) and sweeps clockwise over the top and
            // right to its bottom, (16, 16.5), where the stem begins.
            hook.arcTo(QRectF(11.5, 7.5, 9, 9), 180, -270);
            hook.quadTo(QPointF(16, 16.5), QPointF(16, 19));
            painter.drawPath(hook);
            painter.drawPoint(QPointF(16, 24.5));
            break;
        }
        default:
            painter.drawPoint(QPointF(16, 9.5));
            painter.drawLine(QPointF(16, 15), QPointF(16, 23));
            break;
        }
        // Painting has to end before the pixmap is handed to the icon.
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace

VLAppStyle::VLAppStyle() = default;

void VLAppStyle::install()
{
    // A repeated call keeps the installed style and its drawn icons; QApplication takes ownership
    // of the new one.
    if (!qobject_cast<VLAppStyle *>(QApplication::style()))
        QApplication::setStyle(new VLAppStyle);
}

QIcon VLAppStyle::standardIcon(
    StandardPixmap standardIcon, const QStyleOption *option, const QWidget *widget) const
{
    switch (standardIcon) {
    case SP_MessageBoxInformation:
    case SP_MessageBoxWarning:
    case SP_MessageBoxCritical:
    case SP_MessageBoxQuestion: {
        // The four enum values are consecutive, so information maps to slot 0, warning to 1,
        // critical to 2 and question to 3.
        QIcon &icon = m_messageIcons[standardIcon - SP_MessageBoxInformation];
        if (icon.isNull())
            icon = drawnIcon(standardIcon);
        return icon;
    }
    default:
        return QProxyStyle::standardIcon(standardIcon, option, widget);
    }
}
