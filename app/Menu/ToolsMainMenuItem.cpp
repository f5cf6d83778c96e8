/*
 * Builds a menu cell from a button and a label of fixed geometry, and shrinks the title's font
 * until its text fits the label.
 */
#include "app/Menu/ToolsMainMenuItem.h"

#include <QFontMetrics>
#include <QLabel>
#include <QToolButton>

ToolsMainMenuItem::ToolsMainMenuItem(const QPoint &point, QWidget *parent)
    : QWidget(parent)
{
    setGeometry(point.x(), point.y(), 78, 69);
    m_button = new QToolButton(this);
    m_button->setGeometry(15, 0, 48, 48);
    m_button->setAutoRaise(true);
    QFont glyph = m_button->font();
    glyph.setPointSize(20);
    m_button->setFont(glyph);
    m_label = new QLabel(this);
    m_label->setGeometry(0, 49, 78, 20);
    m_label->setAlignment(Qt::AlignCenter);
    QFont font = m_label->font();
    font.setBold(true);
    font.setPixelSize(14);
    m_label->setFont(font);
    QPalette palette = m_label->palette();
    palette.setColor(QPalette::WindowText, QColor(72, 72, 72));
    m_label->setPalette(palette);
}

void ToolsMainMenuItem::setTitle(const QString &title)
{
    m_label->setText(title);
    // The text has to be set first, as the fitting measures what the label holds.
    setTitlePixelSize(fittingTitlePixelSize());
}

int ToolsMainMenuItem::fittingTitlePixelSize() const
{
    QFont font = m_label->font();
    font.setPixelSize(14);
    // Starts at 14 whatever the label's current size, so a shorter title grows back; at 9 it
    // stops, even if the text is still too wide.
    while (font.pixelSize() > 9 && QFontMetrics(font).horizontalAdvance(m_label->text()) > m_label->width())
        font.setPixelSize(font.pixelSize() - 1);
    return font.pixelSize();
}

void ToolsMainMenuItem::setTitlePixelSize(int pixels)
{
    QFont font = m_label->font();
    font.setPixelSize(pixels);
    m_label->setFont(font);
}
