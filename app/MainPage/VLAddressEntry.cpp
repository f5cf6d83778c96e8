/*
 * Draws a normal line edit and then paints a thin bar over its bottom edge, as wide as the stored
 * progress; a changed value only schedules a repaint.
 */
#include "app/MainPage/VLAddressEntry.h"

#include <QPainter>

VLAddressEntry::VLAddressEntry(QWidget *parent)
    : QLineEdit(parent)
{
    setObjectName(QStringLiteral("VLAddressEntry"));
    setPlaceholderText(tr("Address or search words"));
    setClearButtonEnabled(true);
}

void VLAddressEntry::setProgress(float progress)
{
    progress = qBound(0.0f, progress, 1.0f);
    if (progress == m_progress)
        return;
    m_progress = progress;
    update();
}

void VLAddressEntry::paintEvent(QPaintEvent *event)
{
    QLineEdit::paintEvent(event);
    if (m_progress <= 0 || m_progress >= 1)
        return;
    QPainter painter(this);
    // At 0.25 in a field 400 wide, the bar is 100 wide.
    painter.fillRect(QRectF(0, height() - 3, width() * qreal(m_progress), 3), QColor(0x2f, 0x80, 0xed));
}
