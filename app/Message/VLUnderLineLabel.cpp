/*
 * Draws a label's text with a centred line at the text's lower edge.
 */
#include "app/Message/VLUnderLineLabel.h"

#include <QPainter>

QLine VLUnderLineLabel::underline(const QSize &labelSize, const QSize &textSize)
{
    // A label of 100 by 20 with a text of 60 by 16 gets y = 10 + 8 = 18, from x 20 to 80.
    const int y = labelSize.height() / 2 + textSize.height() / 2;
    return QLine(
        labelSize.width() / 2 - textSize.width() / 2, y, labelSize.width() / 2 + textSize.width() / 2, y);
}

QLine VLUnderLineLabel::underline() const
{
    const QFontMetrics metrics(font());
    // The cap keeps the line of a too long text inside the label.
    const QSize text(qMin(metrics.horizontalAdvance(this->text()), width()), metrics.height());
    return underline(size(), text);
}

void VLUnderLineLabel::paintEvent(QPaintEvent *event)
{
    QLabel::paintEvent(event);
    QPainter painter(this);
    painter.setPen(QPen(palette().color(QPalette::WindowText), 1));
    painter.drawLine(underline());
    // The text lies over the line.
    painter.end();
    QLabel::paintEvent(event);
}
