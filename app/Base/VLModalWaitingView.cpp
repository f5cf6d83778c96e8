/*
 * Lays a grey cover with a spinner over a view and keeps it the size of that view by filtering the
 * view's resize events. showInView() comes before dismiss(), after which the pointer must not be
 * used, as the object is queued for deletion.
 */
#include "app/Base/VLModalWaitingView.h"

#include "app/Base/VLActivityIndicatorView.h"

#include <QEvent>
#include <QPainter>

VLModalWaitingView::VLModalWaitingView()
    : QWidget(nullptr)
{ }

void VLModalWaitingView::showInView(QWidget *view)
{
    if (!view)
        return;
    setParent(view);
    setGeometry(view->rect());
    view->installEventFilter(this);
    m_waitingIndicator = new VLActivityIndicatorView(this);
    m_waitingIndicator->setColor(Qt::white);
    m_waitingIndicator->resize(37, 37);
    // In a view 320 wide, x is (320 - 37) / 2 = 141, rounded down.
    m_waitingIndicator->move((width() - 37) / 2, (height() - 37) / 2);
    m_waitingIndicator->startAnimating();
    show();
    raise();
}

void VLModalWaitingView::dismiss()
{
    if (m_waitingIndicator)
        m_waitingIndicator->stopAnimating();
    // Removed while the parent is still known; after setParent(nullptr) the covered view could no
    // longer be reached from here.
    if (parentWidget())
        parentWidget()->removeEventFilter(this);
    hide();
    setParent(nullptr);
    deleteLater();
}

void VLModalWaitingView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    QColor grey(Qt::gray);
    grey.setAlphaF(0.5);
    painter.fillRect(rect(), grey);
}

bool VLModalWaitingView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
        if (m_waitingIndicator)
            m_waitingIndicator->move((width() - 37) / 2, (height() - 37) / 2);
    }
    return QWidget::eventFilter(watched, event);
}
