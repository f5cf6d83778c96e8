/*
 * Lays a dimmed overlay over its parent with a frame the user drags, pinches or wheels into place,
 * then crops a picture of the window to the marked region. Touch and mouse events both become
 * lists of points for touchesBegan, touchesMoved and touchesEnded, which hit-test the frame and
 * hand movements to changePoint; this applies the limits and stores the result through
 * setMiddleRect. OK hides the overlay before the picture is taken, and Cancel takes none. Either
 * way the delegate, if set, is told first and the view then deletes itself.
 */
#include "app/Screenshot/ClipsView.h"

#include "app/Screenshot/ClipsViewDelegate.h"
#include "platform/VLLocalization.h"
#include "platform/VLPhotoAlbum.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTimer>
#include <QTouchEvent>
#include <QWheelEvent>
#include <QtMath>

namespace {

// Origin inside, far edges outside, as the hit rectangles are meant.
bool hits(qreal x, qreal y, qreal w, qreal h, const QPointF &point)
{
    return point.x() >= x && point.x() < x + w && point.y() >= y && point.y() < y + h;
}

qreal distance(const QPointF &a, const QPointF &b)
{
    return qSqrt((a.x() - b.x()) * (a.x() - b.x()) + (a.y() - b.y()) * (a.y() - b.y()));
}

} // namespace

ClipsView::ClipsView(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("ClipsView"));
    setAttribute(Qt::WA_AcceptTouchEvents);
    setMouseTracking(false);
    // Both buttons must exist before the first setMiddleRect, which places them without a null
    // check.
    m_okButton = new QPushButton(VLLocalizedString(QStringLiteral("ok")), this);
    m_okButton->setObjectName(QStringLiteral("clipsOkButton"));
    m_cancelButton = new QPushButton(VLLocalizedString(QStringLiteral("cancel")), this);
    m_cancelButton->setObjectName(QStringLiteral("clipsCancelButton"));
    connect(m_okButton, &QPushButton::clicked, this, &ClipsView::okButtonPress);
    connect(m_cancelButton, &QPushButton::clicked, this, &ClipsView::cancelButtonPress);
    m_middleRect = QRectF(0, 0, minimumSide, minimumSide);
    if (parent) {
        // Child widgets do not follow their parent's size by themselves, so eventFilter watches
        // for its resizes.
        parent->installEventFilter(this);
        setGeometry(parent->rect());
    }
    // The next resize event compares with this size to detect a turn. The call below centres the
    // initial frame; as that is a square, the swap of sides changes nothing.
    m_lastSize = size();
    willAnimateRotationToInterfaceOrientation();
}

void ClipsView::setMiddleRect(const QRectF &rect)
{
    m_middleRect = rect;
    const int w = width();
    const int h = height();
    // The buttons meet at the middle of the bottom edge: in a view 800 wide, OK spans 306 to 400
    // and Cancel 400 to 494. They are placed here because resizes also end in this method.
    m_okButton->setGeometry(w / 2 - 94, h - 57, 94, 57);
    m_cancelButton->setGeometry(w / 2, h - 57, 94, 57);
    update();
}

// The order of the tests decides where zones overlap. Corners are 30 by 30 inside the frame; edge
// bands reach 20 outside and 10 inside. For a frame at (100, 100) sized 200 by 200, the point
// (115, 105) lies in both the top left corner and the top band, and counts as the corner. Inside
// comes last because it covers the corners too.
int ClipsView::oprateTypeofPoint(const QPointF &p) const
{
    const qreal x = m_middleRect.x();
    const qreal y = m_middleRect.y();
    const qreal w = m_middleRect.width();
    const qreal h = m_middleRect.height();
    if (hits(x, y, 30, 30, p))
        return TopLeft;
    if (hits(x + w - 30, y, 30, 30, p))
        return TopRight;
    if (hits(x, y + h - 30, 30, 30, p))
        return BottomLeft;
    if (hits(x + w - 30, y + h - 30, 30, 30, p))
        return BottomRight;
    if (hits(x + 10, y - 20, w - 20, 30, p))
        return TopEdge;
    if (hits(x + 10, y + h - 10, w - 20, 30, p))
        return BottomEdge;
    if (hits(x - 20, y + 10, 30, h - 20, p))
        return LeftEdge;
    if (hits(x + w - 10, y + 10, 30, h - 20, p))
        return RightEdge;
    if (hits(x, y, w, h, p))
        return Inside;
    return None;
}

void ClipsView::changePoint(int region, QPointF d)
{
    // A larger jump on either axis is dropped whole, not shortened.
    if (qAbs(d.x()) > maximumJump || qAbs(d.y()) > maximumJump)
        return;
    qreal x = m_middleRect.x();
    qreal y = m_middleRect.y();
    qreal w = m_middleRect.width();
    qreal h = m_middleRect.height();
    const qreal dx = d.x();
    const qreal dy = d.y();
    switch (region) {
    case TopLeft:
        // Moving a left or top edge changes origin and size by opposite amounts, so the far edge
        // stays: x 100 and width 200 with dx 10 become 110 and 190, still ending at 300.
        x += dx, y += dy, w -= dx, h -= dy;
        break;
    case TopRight:
        y += dy, w += dx, h -= dy;
        break;
    case BottomLeft:
        x += dx, w -= dx, h += dy;
        break;
    case BottomRight:
        w += dx, h += dy;
        break;
    case TopEdge:
        y += dy, h -= dy;
        break;
    case BottomEdge:
        h += dy;
        break;
    case LeftEdge:
        x += dx, w -= dx;
        break;
    case RightEdge:
        w += dx;
        break;
    case Inside:
        x += dx, y += dy;
        break;
    case Apart:
        // Half the growth goes to the origin, which keeps the centre: x 100 and width 200 with dx
        // 10 become 95 and 210, centred on 200 as before.
        x -= dx / 2, y -= dy / 2, w += dx, h += dy;
        break;
    case Together:
        if (w > minimumSide)
            x += dx / 2, w -= dx;
        if (h > minimumSide)
            y += dy / 2, h -= dy;
        break;
    default:
        break;
    }
    const qreal W = width();
    const qreal H = height();
    // Size is limited before position, because the far-edge checks below use the final width and
    // height.
    if (w < minimumSide)
        w = minimumSide;
    if (h < minimumSide)
        h = minimumSide;
    if (x < -border)
        x = -border;
    if (y < -border)
        y = -border;
    if (x + w > W + border)
        x = W - w + border;
    if (y + h > H + border)
        y = H - h + border;
    setMiddleRect(QRectF(x, y, w, h));
}

void ClipsView::touchesBegan(const QList<QPointF> &touches)
{
    m_lastDistance = 0;
    if (touches.isEmpty() || touches.size() > 2)
        return;
    m_startLocation1 = touches.at(0);
    m_oprateType1 = oprateTypeofPoint(touches.at(0));
    if (touches.size() == 1) {
        m_startLocation2 = QPointF(0, 0);
        m_oprateType2 = None;
    } else {
        m_startLocation2 = touches.at(1);
        m_oprateType2 = oprateTypeofPoint(touches.at(1));
    }
}

void ClipsView::touchesMoved(const QList<QPointF> &touches)
{
    if (touches.isEmpty() || touches.size() > 2)
        return;
    if (touches.size() == 1) {
        const QPointF p = touches.at(0);
        // A start x of zero or less means no start point is set, and a nonzero last distance means
        // a pinch came before; in both cases this move only sets a new start.
        const QPointF movement
            = m_startLocation1.x() > 0 && m_lastDistance == 0 ? p - m_startLocation1 : QPointF(0, 0);
        changePoint(m_oprateType1, movement);
        m_startLocation1 = p;
        m_startLocation2 = QPointF(-1, 0);
        m_oprateType2 = None;
        m_lastDistance = 0;
        return;
    }
    const QPointF p1 = touches.at(0);
    const QPointF p2 = touches.at(1);
    QPointF d1(0, 0);
    QPointF d2(0, 0);
    if (m_startLocation1.x() > 0 && m_startLocation2.x() > 0) {
        d1 = p1 - m_startLocation1;
        d2 = p2 - m_startLocation2;
    } else {
        // Without two valid starts the regions are looked up afresh and the deltas stay zero, so
        // the frame does not jump.
        m_oprateType1 = oprateTypeofPoint(p1);
        m_oprateType2 = oprateTypeofPoint(p2);
    }
    // Fingers on different regions each move their own, the second working on the first's result.
    // With x 100 and width 200, left and right edges pulled 10 outwards give x 90 and width 220.
    if (m_oprateType1 != m_oprateType2) {
        changePoint(m_oprateType1, d1);
        changePoint(m_oprateType2, d2);
    } else if (m_oprateType1 == Inside) {
        const qreal m = distance(p1, p2);
        // The travel of both fingers is summed: 10 points each, in opposite directions, widen the
        // frame by 20. With an unchanged or not yet known distance, the frame follows the first
        // finger instead.
        const QPointF both(qAbs(d1.x()) + qAbs(d2.x()), qAbs(d1.y()) + qAbs(d2.y()));
        if (m_lastDistance != 0 && m > m_lastDistance)
            changePoint(Apart, both);
        else if (m_lastDistance != 0 && m < m_lastDistance)
            changePoint(Together, both);
        else
            changePoint(Inside, d1);
        m_lastDistance = m;
    } else {
        changePoint(m_oprateType1, d1);
        m_lastDistance = 0;
    }
    m_startLocation1 = p1;
    m_startLocation2 = p2;
}

// Clears the regions as well as the starts, so a single finger left down moves nothing until a new
// press; the one-finger path does no hit test of its own.
void ClipsView::touchesEnded()
{
    m_startLocation1.setX(-1);
    m_startLocation2.setX(-1);
    m_oprateType1 = None;
    m_oprateType2 = None;
    m_lastDistance = 0;
}

// Swaps the frame's sides and centres it, dropping its old position: 300 by 500 in a view now 800
// by 600 becomes 500 by 300 at (150, 150).
void ClipsView::willAnimateRotationToInterfaceOrientation()
{
    const qreal W = width();
    const qreal H = height();
    const qreal newWidth = qMin(m_middleRect.height(), H);
    const qreal newHeight = qMin(m_middleRect.width(), W);
    setMiddleRect(QRectF((W - newWidth) / 2, (H - newHeight) / 2, newWidth, newHeight));
}

void ClipsView::okButtonPress()
{
    hide();
    // The picture is taken once the overlay is off the screen.
    QTimer::singleShot(0, this, &ClipsView::clips);
}

void ClipsView::cancelButtonPress()
{
    // The delegate must not delete the view during this call, since hide() still runs on it.
    // deleteLater() lets the button's click signal finish first.
    if (m_delegate)
        m_delegate->dismissWithClickedCancelButton(this);
    hide();
    deleteLater();
}

void ClipsView::clips()
{
    QWidget *target = window();
    const QPixmap shot = target->grab();
    const qreal ratio = shot.devicePixelRatio();
    const QRectF marked = markedRect().intersected(QRectF(rect()));
    const QPointF origin = mapTo(target, QPoint(0, 0));
    // The grabbed picture is in device pixels, so the region is moved to window coordinates and
    // scaled: at ratio 2, a region at (50, 40) sized 100 by 80 in a view 20 below the window's top
    // gives (100, 120) sized 200 by 160. Fractions round outwards.
    const QRect crop = QRectF((marked.x() + origin.x()) * ratio, (marked.y() + origin.y()) * ratio,
        marked.width() * ratio, marked.height() * ratio)
                           .toAlignedRect()
                           .intersected(QRect(QPoint(0, 0), shot.size()));
    // Encoded and written off the main thread; the overlay, hidden already, waits for the answer.
    VLPhotoAlbum::saveImageInBackground(
        shot.toImage().copy(crop), this, [this](const QString &path, const QString &error) {
            if (m_delegate)
                m_delegate->dismissWithClickedOkButton(this, path, error);
            deleteLater();
        });
}

void ClipsView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QRectF marked = markedRect();
    // The path's default odd-even fill leaves the inner rectangle unpainted, so only the
    // surroundings darken.
    QPainterPath outside;
    outside.addRect(QRectF(rect()));
    outside.addRect(marked);
    painter.fillPath(outside, QColor(0, 0, 0, 153));
    // The frame: a light border around the marked region and handles at the corners.
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(255, 255, 255, 230), 2));
    painter.drawRect(marked);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 255, 255, 230));
    for (const QPointF &corner :
        { marked.topLeft(), marked.topRight(), marked.bottomLeft(), marked.bottomRight() })
        painter.drawEllipse(corner, 6, 6);
}

void ClipsView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const QSize now = size();
    // A turn is a change between wider than tall and not: 600 by 800 to 800 by 600 is one, 800 by
    // 600 to 1000 by 700 is not. Otherwise the zero move only reapplies the limits and places the
    // buttons.
    const bool turned = (m_lastSize.width() > m_lastSize.height()) != (now.width() > now.height());
    m_lastSize = now;
    if (turned)
        willAnimateRotationToInterfaceOrientation();
    else
        changePoint(None, QPointF(0, 0));
}

bool ClipsView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

bool ClipsView::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel: {
        auto *touch = static_cast<QTouchEvent *>(event);
        QList<QPointF> pressed;
        bool released = event->type() == QEvent::TouchEnd || event->type() == QEvent::TouchCancel;
        for (const QEventPoint &point : touch->points()) {
            if (point.state() == QEventPoint::Released)
                released = true;
            else
                pressed.append(point.position());
        }
        // One lifted finger ends the gesture for all of them, and a newly pressed one restarts it
        // with fresh regions.
        if (released)
            touchesEnded();
        else if (event->type() == QEvent::TouchBegin || touch->touchPointStates() & QEventPoint::Pressed)
            touchesBegan(pressed);
        else
            touchesMoved(pressed);
        // Accepting the touch keeps its updates coming here and stops Qt from synthesizing mouse
        // events, which would move the frame a second time.
        event->accept();
        return true;
    }
    default:
        return QWidget::event(event);
    }
}

// The left button acts as a single finger.
void ClipsView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        touchesBegan({ event->position() });
}

void ClipsView::mouseMoveEvent(QMouseEvent *event)
{
    if (event->buttons() & Qt::LeftButton)
        touchesMoved({ event->position() });
}

void ClipsView::mouseReleaseEvent(QMouseEvent *)
{
    touchesEnded();
}

void ClipsView::wheelEvent(QWheelEvent *event)
{
    // A wheel turn over the frame is the two-finger pinch: it grows or shrinks the frame about its
    // centre.
    if (!m_middleRect.contains(event->position()) || event->angleDelta().y() == 0)
        return;
    const qreal notches = event->angleDelta().y() / 120.0;
    // Capped because changePoint ignores anything above maximumJump; a fast turn would otherwise
    // do nothing. An angle delta of 120 is one notch, and finer devices send fractions of it.
    const qreal step = qMin(maximumJump, qAbs(notches) * wheelStep);
    changePoint(notches > 0 ? Apart : Together, QPointF(step, step));
    event->accept();
}
