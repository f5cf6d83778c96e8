/*
 * Paints a text button that looks like a link. sizeHint measures the title and adds margins,
 * titleRect works out the title's place from the actual size, and paintEvent draws the text and
 * its line there.
 */
#include "app/Account/VLUnderlineButton.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>

VLUnderlineButton::VLUnderlineButton(const QString &title, QWidget *parent)
    : QAbstractButton(parent)
{
    setText(title);
    setCursor(Qt::PointingHandCursor);
    QFont f = font();
    f.setPixelSize(15);
    setFont(f);
}

QSize VLUnderlineButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    return { metrics.horizontalAdvance(text()) + 8, metrics.height() + 6 };
}

// Keeps 4 pixels free on the right. With a width of 108 and a title of 100 the text starts at 108
// - 4 - 100 = 4; in a narrower button the text's width is capped at width() - 4 and it starts at
// 0.
QRect VLUnderlineButton::titleRect() const
{
    const QFontMetrics metrics(font());
    const int w = std::min(width() - 4, metrics.horizontalAdvance(text()));
    const int h = metrics.height();
    return { width() - 4 - w, (height() - h) / 2, w, h };
}

void VLUnderlineButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (isDown()) {
        QPainterPath path;
        path.addRoundedRect(rect(), 3, 3);
        painter.fillPath(path, QColor(211, 211, 211));
    }
    const QRect title = titleRect();
    // A link that leads nowhere (disabled) is drawn as plain grey text: no link colour, no
    // underline.
    if (!isEnabled()) {
        painter.setPen(palette().color(QPalette::Disabled, QPalette::WindowText));
        painter.drawText(title, Qt::AlignLeft | Qt::AlignVCenter, text());
        return;
    }
    painter.setPen(QColor(0, 0, 255));
    painter.drawText(title, Qt::AlignLeft | Qt::AlignVCenter, text());
    // Smoothing would spread the thin line over two pixel rows and blur it.
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(QPen(QColor(62, 62, 62), 1));
    painter.drawLine(title.left(), title.bottom(), title.right(), title.bottom());
}

void VLUnderlineButton::changeEvent(QEvent *event)
{
    QAbstractButton::changeEvent(event);
    // Qt does not change the cursor with the enabled state, so it is swapped here; the event also
    // comes when a parent is disabled.
    if (event->type() == QEvent::EnabledChange)
        setCursor(isEnabled() ? Qt::PointingHandCursor : Qt::ArrowCursor);
}
