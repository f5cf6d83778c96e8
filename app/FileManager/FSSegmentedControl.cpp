/*
 * Draws a row of titled segments by hand and turns a left click into a selection. Painting and hit
 * testing both take their geometry from segmentRect(), so the thumb, the titles and the clickable
 * areas stay aligned. The chosen index lives in m_selected, which changes through
 * setSelectedIndex() or a mouse release, each followed by a repaint.
 */
#include "app/FileManager/FSSegmentedControl.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

FSSegmentedControl::FSSegmentedControl(const QStringList &titles, QWidget *parent)
    : QWidget(parent)
    , m_titles(titles)
{
    setObjectName(QStringLiteral("segmentedControl"));
    QFont bold = font();
    bold.setBold(true);
    bold.setPixelSize(16);
    setFont(bold);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(titles.join(QLatin1Char('/')));
}

void FSSegmentedControl::setSelectedIndex(int index)
{
    // An index out of range leaves the selection as it was, and the current one costs no repaint.
    if (index < 0 || index >= m_titles.size() || index == m_selected)
        return;
    m_selected = index;
    update();
}

QRect FSSegmentedControl::segmentRect(int index) const
{
    const int count = qMax(1, int(m_titles.size()));
    // Whole pixels: 200 wide with three titles gives (200 - 4) / 3 = 65, so the segments start at
    // 2, 67 and 132 and the spare pixel stays at the right.
    const int width = (this->width() - 4) / count;
    return QRect(2 + index * width, 2, width, height() - 4);
}

QSize FSSegmentedControl::sizeHint() const
{
    int widest = 0;
    for (const QString &title : m_titles)
        widest = qMax(widest, fontMetrics().horizontalAdvance(title));
    // Equal segments, sized for the widest title: two titles of at most 50 give 2 * 86 + 4 = 176.
    return QSize(int(m_titles.size()) * (widest + 36) + 4, 32);
}

void FSSegmentedControl::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QColor(0, 0, 0, 120));
    painter.setBrush(QColor(38, 44, 54));
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    const QRect thumb = segmentRect(m_selected);
    QLinearGradient blue(thumb.topLeft(), thumb.bottomLeft());
    blue.setColorAt(0, QColor(86, 150, 232));
    blue.setColorAt(1, QColor(46, 108, 196));
    painter.setPen(Qt::NoPen);
    painter.setBrush(blue);
    painter.drawRoundedRect(thumb, 5, 5);
    for (int i = 0; i < m_titles.size(); ++i) {
        const QRect segment = segmentRect(i);
        // The thumb's title stands out of a one-point shadow below it.
        painter.setPen(QColor(0, 0, 0, 110));
        painter.drawText(segment.translated(0, 1), Qt::AlignCenter, m_titles.at(i));
        painter.setPen(i == m_selected ? Qt::white : QColor(200, 206, 214));
        painter.drawText(segment, Qt::AlignCenter, m_titles.at(i));
    }
}

void FSSegmentedControl::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    for (int i = 0; i < m_titles.size(); ++i) {
        if (segmentRect(i).contains(event->position().toPoint()) && i != m_selected) {
            m_selected = i;
            update();
            // m_selected is already new here, so a slot reading selectedIndex() gets the value it
            // was sent.
            emit valueChanged(i);
            return;
        }
    }
}
