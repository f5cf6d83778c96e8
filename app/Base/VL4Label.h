#pragma once

#include <QColor>
#include <QLabel>
#include <QPointF>
#include <QSizeF>

#include <array>

// A label drawn with relief: an outer shadow with a blur, an inner shadow along the glyphs'
// edge (a one-point dark band at the top of every glyph for an offset of (0, 1)) and an
// optional two-colour gradient over the text. The navigation-bar titles are made with
// reliefLabel().
//
// The text is drawn in one line in the label's font (shrunk down to minimumFontSize() when
// adjustsFontSizeToFitWidth() is on), placed by the label's alignment. Gradient points are in
// units of the text's box. A label with none of the three effects draws its text plainly in its
// text colour. GUI thread.
class VL4Label : public QLabel {
    Q_OBJECT
public:
    explicit VL4Label(const QRect &frame = QRect(), QWidget *parent = nullptr);

    // The relief title: "HelveticaNeue-Bold" (or the closest bold face) at that size, centred,
    // white outer shadow (alpha 0.8, offset (0, 1), blur 1), black inner shadow offset (0, 1),
    // clear background and the whole label at alpha 0.67.
    static VL4Label *reliefLabelWithFrameAndFontSizeAndTextColor(
        const QRect &frame, qreal fontSize, const QColor &textColor, QWidget *parent = nullptr);
    // (0, 0, 200, 30), size 20, grey 0.4.
    static VL4Label *reliefLabel(QWidget *parent = nullptr);

    QColor textColor() const { return m_textColor; }
    void setTextColor(const QColor &color);
    QColor shadowColor() const { return m_shadowColor; }
    void setShadowColor(const QColor &color);
    QSizeF shadowOffset() const { return m_shadowOffset; }
    void setShadowOffset(const QSizeF &offset);
    qreal shadowBlur() const { return m_shadowBlur; }
    void setShadowBlur(qreal blur);
    QSizeF innerShadowOffset() const { return m_innerShadowOffset; }
    void setInnerShadowOffset(const QSizeF &offset);
    QColor innerShadowColor() const { return m_innerShadowColor; }
    void setInnerShadowColor(const QColor &color);
    QColor gradientStartColor() const { return m_gradientStartColor; }
    void setGradientStartColor(const QColor &color);
    QColor gradientEndColor() const { return m_gradientEndColor; }
    void setGradientEndColor(const QColor &color);
    QPointF gradientStartPoint() const { return m_gradientStartPoint; }
    void setGradientStartPoint(const QPointF &point) { m_gradientStartPoint = point; }
    QPointF gradientEndPoint() const { return m_gradientEndPoint; }
    void setGradientEndPoint(const QPointF &point) { m_gradientEndPoint = point; }
    bool adjustsFontSizeToFitWidth() const { return m_adjustsFontSize; }
    void setAdjustsFontSizeToFitWidth(bool adjusts);
    qreal minimumFontSize() const { return m_minimumFontSize; }
    void setMinimumFontSize(qreal size);
    // The whole label's opacity (0 to 1).
    qreal alpha() const { return m_alpha; }
    void setAlpha(qreal alpha);

    // Red, green, blue and alpha of the colour (an invalid colour gives opaque black).
    static std::array<qreal, 4> getComponentsForColor(const QColor &color);
    // The foreground colour laid over the background one.
    static QColor colorBlendedWithColor(const QColor &foreground, const QColor &background);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_textColor = Qt::black;
    QColor m_shadowColor;
    QSizeF m_shadowOffset { 0, -1 };
    qreal m_shadowBlur = 0;
    QSizeF m_innerShadowOffset;
    QColor m_innerShadowColor;
    QColor m_gradientStartColor;
    QColor m_gradientEndColor;
    QPointF m_gradientStartPoint { 0.5, 0 };
    QPointF m_gradientEndPoint { 0.5, 0.75 };
    bool m_adjustsFontSize = false;
    qreal m_minimumFontSize = 0;
    qreal m_alpha = 1;
};
