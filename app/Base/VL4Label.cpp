/*
 * Paints a single line of text itself in place of QLabel's drawing, with an optional outer shadow,
 * gradient and inner shadow. The setters store values and ask for a repaint; paintEvent() then
 * works out everything afresh from them and from QLabel's text, font and alignment. It fits the
 * font, places the text's box, and composes transparent images of the label's size, from the
 * shadow at the bottom to the masked face on top. The same box and font serve each image, which is
 * what keeps the layers aligned.
 */
#include "app/Base/VL4Label.h"

#include <QDebug>
#include <QLinearGradient>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

qreal fontSizeOf(const QFont &font)
{
    // A font set in points reports a pixel size of -1, so its point size is taken instead.
    return font.pixelSize() > 0 ? font.pixelSize() : font.pointSizeF();
}

QFont withSize(QFont font, qreal size)
{
    // Pixel sizes are whole and must be above 0: 17.5 becomes 18, and 0.3 becomes 1.
    font.setPixelSize(std::max(1, int(std::lround(size))));
    return font;
}

// A separable box blur of a premultiplied image, twice, which comes close to a gaussian of
// about that radius (in pixels).
void blur(QImage &image, int radius)
{
    if (radius <= 0)
        return;
    const int w = image.width();
    const int h = image.height();
    auto pass = [&](bool horizontal) {
        // Reads come from a copy, as pixels already averaged would otherwise feed into their
        // neighbours.
        const QImage source = image.copy();
        const int lines = horizontal ? h : w;
        const int length = horizontal ? w : h;
        for (int line = 0; line < lines; ++line) {
            for (int i = 0; i < length; ++i) {
                int r = 0, g = 0, b = 0, a = 0, count = 0;
                // The window is cut at the image's edges and divided by what it really holds: with
                // radius 2, pixel 0 averages 3 pixels and one in the middle 5. The cost of each of
                // the four passes grows with the radius.
                for (int k = std::max(0, i - radius); k <= std::min(length - 1, i + radius); ++k) {
                    const QRgb px = horizontal ? source.pixel(k, line) : source.pixel(line, k);
                    r += qRed(px);
                    g += qGreen(px);
                    b += qBlue(px);
                    a += qAlpha(px);
                    ++count;
                }
                const QRgb out = qRgba(r / count, g / count, b / count, a / count);
                if (horizontal)
                    image.setPixel(i, line, out);
                else
                    image.setPixel(line, i, out);
            }
        }
    };
    for (int n = 0; n < 2; ++n) {
        pass(true);
        pass(false);
    }
}

} // namespace

VL4Label::VL4Label(const QRect &frame, QWidget *parent)
    : QLabel(parent)
{
    // An empty rectangle is not valid and leaves the geometry to the caller or a layout.
    if (frame.isValid())
        setGeometry(frame);
    setAttribute(Qt::WA_TranslucentBackground);
    setAutoFillBackground(false);
}

// Gives the text a pressed-in look: the black inner shadow, shifted down by 1, darkens the upper
// edges of the glyphs, while the pale outer one shows just below them.
VL4Label *VL4Label::reliefLabelWithFrameAndFontSizeAndTextColor(
    const QRect &frame, qreal fontSize, const QColor &textColor, QWidget *parent)
{
    auto *label = new VL4Label(frame, parent);
    label->setTextColor(textColor);
    QFont font(QStringLiteral("Helvetica Neue"));
    font.setBold(true);
    label->setFont(withSize(font, fontSize));
    label->setAlignment(Qt::AlignCenter);
    label->setShadowColor(QColor::fromRgbF(1, 1, 1, 0.8f));
    label->setShadowOffset(QSizeF(0, 1));
    label->setShadowBlur(1);
    label->setInnerShadowColor(Qt::black);
    label->setInnerShadowOffset(QSizeF(0, 1));
    label->setAlpha(0.67);
    return label;
}

VL4Label *VL4Label::reliefLabel(QWidget *parent)
{
    return reliefLabelWithFrameAndFontSizeAndTextColor(
        QRect(0, 0, 200, 30), 20, QColor::fromRgbF(0.4f, 0.4f, 0.4f, 1), parent);
}

void VL4Label::setTextColor(const QColor &color)
{
    // An unchanged value causes no repaint, here and in the other colour and shadow setters.
    if (m_textColor != color) {
        m_textColor = color;
        update();
    }
}

void VL4Label::setShadowColor(const QColor &color)
{
    if (m_shadowColor != color) {
        m_shadowColor = color;
        update();
    }
}

void VL4Label::setShadowOffset(const QSizeF &offset)
{
    if (m_shadowOffset != offset) {
        m_shadowOffset = offset;
        update();
    }
}

void VL4Label::setShadowBlur(qreal blur)
{
    if (m_shadowBlur != blur) {
        m_shadowBlur = blur;
        update();
    }
}

void VL4Label::setInnerShadowOffset(const QSizeF &offset)
{
    if (m_innerShadowOffset != offset) {
        m_innerShadowOffset = offset;
        update();
    }
}

void VL4Label::setInnerShadowColor(const QColor &color)
{
    if (m_innerShadowColor != color) {
        m_innerShadowColor = color;
        update();
    }
}

void VL4Label::setGradientStartColor(const QColor &color)
{
    if (m_gradientStartColor != color) {
        m_gradientStartColor = color;
        update();
    }
}

void VL4Label::setGradientEndColor(const QColor &color)
{
    if (m_gradientEndColor != color) {
        m_gradientEndColor = color;
        update();
    }
}

void VL4Label::setAdjustsFontSizeToFitWidth(bool adjusts)
{
    m_adjustsFontSize = adjusts;
    update();
}

void VL4Label::setMinimumFontSize(qreal size)
{
    m_minimumFontSize = size;
    update();
}

void VL4Label::setAlpha(qreal alpha)
{
    m_alpha = std::clamp<qreal>(alpha, 0, 1);
    update();
}

std::array<qreal, 4> VL4Label::getComponentsForColor(const QColor &color)
{
    // An invalid colour counts as opaque black, so callers get usable numbers; other colour models
    // are converted to RGB first.
    if (!color.isValid()) {
        qDebug() << "Unsupported gradient color format:" << int(color.spec());
        return { 0, 0, 0, 1 };
    }
    const QColor rgb = color.toRgb();
    return { rgb.redF(), rgb.greenF(), rgb.blueF(), rgb.alphaF() };
}

QColor VL4Label::colorBlendedWithColor(const QColor &foreground, const QColor &background)
{
    const auto f = getComponentsForColor(foreground);
    const auto b = getComponentsForColor(background);
    if (f[3] >= 1)
        return QColor::fromRgbF(float(f[0]), float(f[1]), float(f[2]), 1);
    // White at 0.25 over opaque black gives 0.25 in each channel and an alpha of 1 + 0.25 * 0 = 1.
    // Over a background of alpha 0.5, a foreground of 0.5 gives 0.5 + 0.5 * 0.5 = 0.75.
    const qreal a = f[3];
    return QColor::fromRgbF(float(a * f[0] + (1 - a) * b[0]), float(a * f[1] + (1 - a) * b[1]),
        float(a * f[2] + (1 - a) * b[2]), float(b[3] + a * (1 - b[3])));
}

void VL4Label::paintEvent(QPaintEvent *)
{
    const QRectF bounds = rect();
    QString shown = text();
    if (shown.isEmpty() || bounds.isEmpty())
        return;

    // 1. The drawing font and the text's size.
    QFont font = this->font();
    if (m_adjustsFontSize) {
        qreal size = fontSizeOf(font);
        // Shrinks in half steps until the text fits or the minimum is reached, never below 1. Text
        // still too wide at the minimum is shortened with an ellipsis below.
        while (size > std::max<qreal>(1, m_minimumFontSize)
            && QFontMetricsF(withSize(font, size)).horizontalAdvance(shown) > bounds.width())
            size -= 0.5;
        font = withSize(font, size);
    }
    const QFontMetricsF metrics(font);
    shown = metrics.elidedText(shown, Qt::ElideRight, bounds.width());
    const QSizeF textSize(std::min(metrics.horizontalAdvance(shown), bounds.width()), metrics.height());

    // 2. The text's box.
    QRectF box(QPointF(bounds.x(), 0), textSize);
    // Without a right or centre flag the text stays at the left; without a top or bottom flag it
    // is centred vertically. A text of 80 x 24 centred in 200 x 30 lands at (60, 3).
    const Qt::Alignment align = alignment();
    if (align & Qt::AlignRight)
        box.moveLeft(bounds.width() - textSize.width());
    else if (align & Qt::AlignHCenter)
        box.moveLeft((bounds.width() - textSize.width()) / 2);
    if (align & Qt::AlignTop)
        box.moveTop(0);
    else if (align & Qt::AlignBottom)
        box.moveTop(bounds.height() - textSize.height());
    else
        box.moveTop((bounds.height() - textSize.height()) / 2);

    // 3. What is wanted.
    const bool outerShadow = m_shadowColor.isValid() && m_shadowColor.alpha() > 0
        && (m_shadowBlur > 0 || !m_shadowOffset.isNull());
    // Without an offset the shifted glyphs would cover the real ones exactly and no inner shadow
    // would be left to see. A gradient likewise needs both of its colours.
    const bool innerShadow
        = m_innerShadowColor.isValid() && m_innerShadowColor.alpha() > 0 && !m_innerShadowOffset.isNull();
    const bool gradient = m_gradientStartColor.isValid() && m_gradientEndColor.isValid();
    const bool maskNeeded = innerShadow || gradient;

    const qreal dpr = devicePixelRatioF();
    auto layer = [&] {
        // The image has device pixels but is drawn on in label coordinates: a label of 200 x 30 at
        // a ratio of 2 gets 400 x 60 pixels.
        QImage image((bounds.size() * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(dpr);
        image.fill(Qt::transparent);
        return image;
    };
    auto glyphs = [&](const QColor &color) {
        QImage image = layer();
        QPainter p(&image);
        p.setFont(font);
        p.setPen(color);
        p.drawText(box, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
        return image;
    };

    QPainter painter(this);
    // The opacity applies to each image drawn, so the shadow and the text above it fade
    // separately.
    painter.setOpacity(m_alpha);

    // 5. The outer shadow beneath the text.
    if (outerShadow) {
        QColor fill = m_textColor;
        // Without a mask this fill is the finished text, and nothing more is drawn after it. With
        // one, the masked face will cover it, so it takes the shadow's colour and keeps the text's
        // alpha.
        if (maskNeeded) {
            fill = m_shadowColor;
            fill.setAlphaF(m_textColor.alphaF());
        }
        QColor shadow = m_shadowColor;
        // Translucent text casts a weaker shadow: a shadow alpha of 0.8 under text of 0.5 gives
        // 0.4.
        shadow.setAlphaF(m_shadowColor.alphaF() * fill.alphaF());
        QImage shadowImage = glyphs(shadow);
        // The radius is in device pixels, rounded up: a blur of 1 at a ratio of 1.5 becomes 2. A
        // blur of 0 leaves the shadow sharp.
        blur(shadowImage, int(std::ceil(m_shadowBlur * dpr)));
        painter.drawImage(QPointF(m_shadowOffset.width(), m_shadowOffset.height()), shadowImage);
        painter.drawImage(QPointF(0, 0), glyphs(fill));
    }
    if (!maskNeeded) {
        if (!outerShadow)
            painter.drawImage(QPointF(0, 0), glyphs(m_textColor)); // no effect at all: plain text
        return;
    }

    // 6. Inside the glyphs: the inner shadow where the glyphs shifted by its offset do not
    // reach, the text colour or gradient everywhere else.
    const QImage mask = glyphs(Qt::black);
    QImage face = layer();
    {
        // The block ends the painter before the image is used as a source.
        QPainter p(&face);
        if (gradient) {
            QLinearGradient fill(QPointF(box.x() + box.width() * m_gradientStartPoint.x(),
                                     box.y() + box.height() * m_gradientStartPoint.y()),
                QPointF(box.x() + box.width() * m_gradientEndPoint.x(),
                    box.y() + box.height() * m_gradientEndPoint.y()));
            // Translucent gradient colours let the text colour show through, as they are blended
            // over it first.
            fill.setColorAt(0, colorBlendedWithColor(m_gradientStartColor, m_textColor));
            fill.setColorAt(1, colorBlendedWithColor(m_gradientEndColor, m_textColor));
            p.fillRect(bounds, fill);
        } else {
            p.fillRect(box, m_textColor);
        }
        if (innerShadow) {
            // DestinationIn keeps the face where the shifted glyphs are opaque and clears it
            // elsewhere. With an offset of (0, 1) the topmost pixels of a stroke are cleared.
            p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
            p.drawImage(QPointF(m_innerShadowOffset.width(), m_innerShadowOffset.height()), mask);
        }
    }
    QImage inside = layer();
    {
        QPainter p(&inside);
        // The shadow colour goes down first and shows through the gaps in the face. The unshifted
        // mask comes last, cutting both to the shape of the glyphs.
        if (innerShadow)
            p.fillRect(box, m_innerShadowColor);
        p.drawImage(QPointF(0, 0), face);
        p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        p.drawImage(QPointF(0, 0), mask);
    }
    painter.drawImage(QPointF(0, 0), inside);
}
