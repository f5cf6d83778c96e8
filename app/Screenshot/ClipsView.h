#pragma once

#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QWidget>

class QPushButton;
class ClipsViewDelegate;

// An overlay over the browser that marks a region of the screen and saves it as a picture. The
// frame (the marked region plus a 10-point border on each side) is moved by dragging inside it,
// resized by its edges and corners, and grown or shrunk about its centre by two fingers moving
// apart or together, or by the mouse wheel. The frame is at least 300 x 300 and may reach 10 points
// beyond each side. OK saves the marked region from the window's own picture into the photo album
// and tells the delegate the outcome; Cancel leaves.
//
// Main thread only. Fills its parent and follows its size.
class ClipsView : public QWidget {
    Q_OBJECT
public:
    // Region codes: where a finger went down, and the two-finger moves.
    enum Region {
        None = -1,
        Inside = 1,
        TopEdge = 2,
        BottomEdge = 3,
        LeftEdge = 4,
        RightEdge = 5,
        TopLeft = 6,
        BottomLeft = 7,
        TopRight = 8,
        BottomRight = 9,
        Apart = 10,
        Together = 11,
    };
    static constexpr qreal minimumSide = 300;
    static constexpr qreal border = 10;
    static constexpr qreal maximumJump = 100;
    // How far one wheel notch grows or shrinks the frame, in points (both sides together).
    static constexpr qreal wheelStep = 20;

    explicit ClipsView(QWidget *parent = nullptr);

    ClipsViewDelegate *delegate() const { return m_delegate; }
    void setDelegate(ClipsViewDelegate *delegate) { m_delegate = delegate; }

    QRectF middleRect() const { return m_middleRect; }
    void setMiddleRect(const QRectF &rect);
    // The region that is saved: the frame less its border.
    QRectF markedRect() const { return m_middleRect.adjusted(border, border, -border, -border); }
    int oprateTypeofPoint(const QPointF &point) const;
    void changePoint(int region, QPointF movement);

    // Touches in the overlay's coordinates; events with more than two touches are ignored.
    void touchesBegan(const QList<QPointF> &touches);
    void touchesMoved(const QList<QPointF> &touches);
    void touchesEnded();

    // Re-fits the frame into the overlay's new size (width and height trade places, centred).
    void willAnimateRotationToInterfaceOrientation();

    void okButtonPress();
    void cancelButtonPress();
    // Cuts the marked region out of the window's picture and saves it; the delegate gets the result.
    void clips();

    QPushButton *okButton() const { return m_okButton; }
    QPushButton *cancelButton() const { return m_cancelButton; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    bool event(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    ClipsViewDelegate *m_delegate = nullptr;
    QRectF m_middleRect;
    QPushButton *m_okButton = nullptr;
    QPushButton *m_cancelButton = nullptr;
    QPointF m_startLocation1 { -1, 0 };
    QPointF m_startLocation2 { -1, 0 };
    int m_oprateType1 = None;
    int m_oprateType2 = None;
    qreal m_lastDistance = 0;
    QSize m_lastSize;
};
