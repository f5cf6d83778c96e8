/*
 * Draws a button from tables of images and title colours keyed by state bits. Setters fill the
 * tables and ask for a repaint; painting takes the current bits from state(), lets lookup() pick
 * the nearest entry, and lays background, image and title over one another in that order. Callers
 * need not fill each state, because the fallback ends at the normal entry or a default value.
 */
#include "app/Base/VLButton.h"

#include <QPainter>

VLButton::VLButton(QWidget *parent)
    : QAbstractButton(parent)
{
    // Keeps the keyboard focus where it was when the button is clicked.
    setFocusPolicy(Qt::NoFocus);
}

// Tries the exact combination, then Selected alone if that bit is set, then Normal. For selected
// and pressed, 4 | 1 = 5, the order is 5, 4, 0; for pressed and disabled, 3, it is 3, then 0, so
// an entry for Disabled alone is passed over. An entry that holds a null image still counts as
// found and stops the search.
template <typename T> T VLButton::lookup(const QMap<int, T> &map, int state)
{
    auto found = map.constFind(state);
    if (found != map.constEnd())
        return *found;
    if (state & Selected) {
        found = map.constFind(Selected);
        if (found != map.constEnd())
            return *found;
    }
    return map.value(Normal);
}

void VLButton::setBackgroundImageForState(const VLImage &image, int state)
{
    m_backgrounds.insert(state, image);
    update();
}

void VLButton::setImageForState(const VLImage &image, int state)
{
    m_images.insert(state, image);
    update();
}

void VLButton::setTitleColorForState(const QColor &color, int state)
{
    m_titleColors.insert(state, color);
    update();
}

void VLButton::setTitleEdgeInsets(const VLEdgeInsets &insets)
{
    if (m_titleEdgeInsets == insets)
        return;
    m_titleEdgeInsets = insets;
    update();
}

void VLButton::setSelected(bool selected)
{
    if (m_selected == selected)
        return;
    m_selected = selected;
    update();
}

int VLButton::state() const
{
    int state = Normal;
    if (isDown())
        state |= Highlighted;
    if (!isEnabled())
        state |= Disabled;
    if (m_selected)
        state |= Selected;
    return state;
}

VLImage VLButton::currentBackgroundImage() const
{
    return lookup(m_backgrounds, state());
}

VLImage VLButton::currentImage() const
{
    return lookup(m_images, state());
}

QColor VLButton::currentTitleColor() const
{
    const QColor color = lookup(m_titleColors, state());
    // An invalid colour comes back when no entry matched, and the palette then supplies one.
    return color.isValid() ? color : palette().color(QPalette::ButtonText);
}

QSize VLButton::sizeHint() const
{
    const VLImage image = currentImage().isNull() ? currentBackgroundImage() : currentImage();
    if (!image.isNull())
        return image.size().toSize();
    return QSize(44, 44);
}

void VLButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF bounds = rect();
    const VLImage background = currentBackgroundImage();
    if (!background.isNull())
        background.draw(&painter, bounds);
    const VLImage image = currentImage();
    if (!image.isNull()) {
        const QSizeF size = image.size();
        image.draw(&painter,
            QRectF(
                QPointF((bounds.width() - size.width()) / 2, (bounds.height() - size.height()) / 2), size));
    }
    if (!text().isEmpty()) {
        const QRectF box = bounds.marginsRemoved(m_titleEdgeInsets.toMargins());
        if (box.width() <= 0 || box.height() <= 0)
            return;
        painter.setFont(font());
        painter.setPen(currentTitleColor());
        const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, int(box.width()));
        painter.drawText(box, Qt::AlignCenter | Qt::TextSingleLine, shown);
    }
}
