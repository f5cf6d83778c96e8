#include "platform/VLPopover.h"

#include <QEvent>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>

VLPopover::VLPopover(QWidget *content, QWidget *parent)
    : QFrame(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus)
    , m_content(content)
{
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    setFrameShape(QFrame::StyledPanel);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(1, 1, 1, 1);
    if (content)
        layout->addWidget(content);
}

void VLPopover::setPopoverContentSize(const QSize &size)
{
    resize(size + QSize(2, 2));
}

void VLPopover::presentFromWidget(QWidget *anchor)
{
    if (!anchor)
        return;
    watchAnchor(anchor);
    m_arrow = ArrowUp;
    QPoint topLeft = anchor->mapToGlobal(QPoint(anchor->width() / 2 - width() / 2, anchor->height()));
    if (const QScreen *screen = anchor->screen()) {
        const QRect area = screen->availableGeometry();
        topLeft.setX(std::clamp(topLeft.x(), area.left(), std::max(area.left(), area.right() - width() + 1)));
    }
    move(topLeft);
    show();
    raise();
}

void VLPopover::watchAnchor(QWidget *anchor)
{
    if (m_anchor == anchor)
        return;
    if (m_anchor)
        m_anchor->removeEventFilter(this);
    m_anchor = anchor;
    anchor->installEventFilter(this);
    connect(anchor, &QObject::destroyed, this, &VLPopover::dismiss, Qt::UniqueConnection);
}

QRect VLPopover::placeBesideRect(
    const QRect &rect, const QSize &size, const QRect &area, int allowedArrows, ArrowDirection *arrow)
{
    const ArrowDirection order[] = { ArrowUp, ArrowDown, ArrowLeft, ArrowRight };
    // Room on each side of the rectangle, and the room the panel needs there.
    auto room = [&](ArrowDirection side) {
        switch (side) {
        case ArrowUp:
            return area.bottom() - rect.bottom();
        case ArrowDown:
            return rect.top() - area.top();
        case ArrowLeft:
            return area.right() - rect.right();
        default:
            return rect.left() - area.left();
        }
    };
    auto need = [&](ArrowDirection side) {
        return side == ArrowUp || side == ArrowDown ? size.height() : size.width();
    };
    int chosen = 0;
    for (ArrowDirection side : order) {
        if ((allowedArrows & side) && room(side) >= need(side)) {
            chosen = side;
            break;
        }
    }
    if (!chosen) {
        int best = std::numeric_limits<int>::min();
        for (ArrowDirection side : order) {
            if ((allowedArrows & side) && room(side) - need(side) > best) {
                best = room(side) - need(side);
                chosen = side;
            }
        }
    }
    if (arrow)
        *arrow = ArrowDirection(chosen);
    if (!chosen)
        return QRect();
    QPoint topLeft;
    switch (chosen) {
    case ArrowUp:
        topLeft = QPoint(rect.center().x() - size.width() / 2, rect.bottom() + 1);
        break;
    case ArrowDown:
        topLeft = QPoint(rect.center().x() - size.width() / 2, rect.top() - size.height());
        break;
    case ArrowLeft:
        topLeft = QPoint(rect.right() + 1, rect.center().y() - size.height() / 2);
        break;
    default:
        topLeft = QPoint(rect.left() - size.width(), rect.center().y() - size.height() / 2);
        break;
    }
    // Slide along the side to stay inside the area where it can.
    if (chosen == ArrowUp || chosen == ArrowDown)
        topLeft.setX(
            std::clamp(topLeft.x(), area.left(), std::max(area.left(), area.right() - size.width() + 1)));
    else
        topLeft.setY(
            std::clamp(topLeft.y(), area.top(), std::max(area.top(), area.bottom() - size.height() + 1)));
    return QRect(topLeft, size);
}

void VLPopover::presentFromRect(const QRect &rect, QWidget *view, int allowedArrows)
{
    if (!view || !(allowedArrows & ArrowAny))
        return;
    watchAnchor(view);
    const QRect global(view->mapToGlobal(rect.topLeft()), rect.size());
    const QScreen *screen = view->screen();
    const QRect area = screen ? screen->availableGeometry()
                              : QRect(global.center() - QPoint(5000, 5000), QSize(10000, 10000));
    const QRect frame = placeBesideRect(global, size(), area, allowedArrows, &m_arrow);
    move(frame.topLeft());
    show();
    raise();
    if (!windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus))
        activateWindow();
}

void VLPopover::setTakesFocus(bool takes)
{
    setWindowFlag(Qt::WindowDoesNotAcceptFocus, !takes);
    setAttribute(Qt::WA_ShowWithoutActivating, !takes);
    setFocusPolicy(takes ? Qt::StrongFocus : Qt::NoFocus);
}

void VLPopover::dismiss()
{
    if (!isVisible())
        return;
    hide();
    emit dismissed();
}

bool VLPopover::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_anchor && event->type() == QEvent::Hide)
        dismiss();
    return QFrame::eventFilter(watched, event);
}
