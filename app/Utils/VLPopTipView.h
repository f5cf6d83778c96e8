#pragma once

#include <QColor>
#include <QFont>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>
#include <QWidget>

class VLPopTipView;

// Told when a tap dismisses a bubble (only bubbles that allow it).
class VLPopTipViewDelegate {
public:
    virtual ~VLPopTipViewDelegate() = default;
    virtual void popTipViewWasDismissedByUser(VLPopTipView *tip) = 0;
};

// A bubble with a pointer at a target point, holding a text or a custom view. It places itself
// inside its container (showClippedTipAtPointInView()): the bubble stays within the container's
// width and opens below the target (pointer up) when the target lies in the upper half or above
// the container, above it otherwise. Its own frame is the bubble plus the pointer plus room for
// the shadow. Geometry is in points (device-independent pixels). GUI thread.
class VLPopTipView : public QWidget {
    Q_OBJECT
public:
    enum PointDirection { PointUp = 0, PointDown = 1 };

    explicit VLPopTipView(QWidget *parent = nullptr);

    QString message() const { return m_message; }
    void setMessage(const QString &message);
    // Owned: becomes a child, laid out in the content frame.
    QWidget *customView() const { return m_customView; }
    void setCustomView(QWidget *view);

    QFont textFont() const { return m_textFont; }
    void setTextFont(const QFont &font) { m_textFont = font; }
    QColor textColor() const { return m_textColor; }
    void setTextColor(const QColor &color) { m_textColor = color; }
    Qt::Alignment textAlignment() const { return m_textAlignment; }
    void setTextAlignment(Qt::Alignment alignment) { m_textAlignment = alignment; }
    QColor backgroundColor() const { return m_backgroundColor; }
    void setBackgroundColor(const QColor &color) { m_backgroundColor = color; }
    // Opacity of the bubble's fill only; the text and custom view stay opaque.
    qreal fillAlpha() const { return m_fillAlpha; }
    void setFillAlpha(qreal alpha) { m_fillAlpha = alpha; }

    // Not owned; whoever sets it clears it before it goes.
    VLPopTipViewDelegate *delegate() const { return m_delegate; }
    void setDelegate(VLPopTipViewDelegate *delegate) { m_delegate = delegate; }
    bool disableTapToDismiss() const { return m_disableTapToDismiss; }
    void setDisableTapToDismiss(bool disable) { m_disableTapToDismiss = disable; }
    // Off: taps pass through the bubble to what lies below.
    void setUserInteractionEnabled(bool enabled);

    QPoint targetPoint() const { return m_targetPoint; }
    PointDirection pointDirection() const { return m_pointDirection; }
    int pointerSize() const { return m_pointerSize; }
    QSize bubbleSize() const { return m_bubbleSize; }
    int cornerRadius() const { return m_cornerRadius; }
    int sidePadding() const { return m_sidePadding; }
    int topMargin() const { return m_topMargin; }
    // The bubble inside the tip's own frame, and the bubble inset by the corner radius, where the
    // text is drawn and the custom view laid out.
    QRect bubbleFrame() const;
    QRect contentFrame() const;

    // Adds the tip to view and places it so that its pointer meets point (view coordinates).
    void showClippedTipAtPointInView(const QPoint &point, QWidget *view);
    // Fades out while sinking 10 points, then goes; at once without animation.
    void dismissAnimated(bool animated);
    static int dismissDurationMs();
    static void setDismissDurationMs(int ms);

    // The application's font at a size in points.
    static QFont systemFont(int pixels, bool bold);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void drawPointerBubble(QPainter &painter) const;

private:
    QString m_message;
    QPointer<QWidget> m_customView;
    QFont m_textFont;
    QColor m_textColor = Qt::white;
    Qt::Alignment m_textAlignment = Qt::AlignHCenter;
    QColor m_backgroundColor = Qt::black;
    qreal m_fillAlpha = 1.0;
    VLPopTipViewDelegate *m_delegate = nullptr;
    bool m_disableTapToDismiss = false;
    bool m_dismissing = false;
    QPoint m_targetPoint;
    PointDirection m_pointDirection = PointDown;
    int m_pointerSize = 12;
    QSize m_bubbleSize;
    int m_cornerRadius = 10;
    int m_sidePadding = 2;
    int m_topMargin = 2;
};
