#include "platform/VLPopover.h"

#include <QEvent>
#include <QScreen>
#include <QVBoxLayout>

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
    if (m_anchor != anchor) {
        if (m_anchor)
            m_anchor->removeEventFilter(this);
        m_anchor = anchor;
        anchor->installEventFilter(this);
        connect(anchor, &QObject::destroyed, this, &VLPopover::dismiss, Qt::UniqueConnection);
    }
    QPoint topLeft = anchor->mapToGlobal(QPoint(anchor->width() / 2 - width() / 2, anchor->height()));
    if (const QScreen *screen = anchor->screen()) {
        const QRect area = screen->availableGeometry();
        topLeft.setX(std::clamp(topLeft.x(), area.left(), std::max(area.left(), area.right() - width() + 1)));
    }
    move(topLeft);
    show();
    raise();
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
