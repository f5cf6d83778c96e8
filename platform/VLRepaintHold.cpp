/*
 * Moves one way through waiting, holding and over, kept in two flags. Event filters drive it: a
 * paint of the first widget queues begin(), and input anywhere in the application calls release().
 * begin() notes which widgets it switched off, so that release() switches on those alone.
 */
#include "platform/VLRepaintHold.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

VLRepaintHold::VLRepaintHold(const QList<QWidget *> &widgets, int longestMs, QObject *parent)
    : QObject(parent)
    , m_longestMs(longestMs)
{
    for (QWidget *widget : widgets) {
        if (widget)
            m_widgets.append(widget);
    }
    // With nothing to hold, the object starts out over and installs no filters.
    if (m_widgets.isEmpty()) {
        m_over = true;
        return;
    }
    m_widgets.first()->installEventFilter(this);
    qApp->installEventFilter(this);
}

VLRepaintHold::~VLRepaintHold()
{
    release();
}

bool VLRepaintHold::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::Paint:
        // The first paint shows the widgets as they are; the hold starts once it is through.
        if (!m_holding && !m_over && !m_widgets.isEmpty() && watched == m_widgets.first())
            QMetaObject::invokeMethod(this, &VLRepaintHold::begin, Qt::QueuedConnection);
        break;
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
    case QEvent::Wheel:
    case QEvent::TouchBegin:
        release();
        break;
    default:
        break;
    }
    // Events are only watched; returning true would swallow them.
    return false;
}

void VLRepaintHold::begin()
{
    // Several paints can queue several calls before the first one runs, and a queued call can
    // arrive after release().
    if (m_holding || m_over)
        return;
    m_holding = true;
    for (const QPointer<QWidget> &widget : std::as_const(m_widgets)) {
        if (widget && widget->updatesEnabled()) {
            widget->setUpdatesEnabled(false);
            m_held.append(widget);
        }
    }
    // If release() ran earlier, the late timer finds m_over set and does nothing.
    QTimer::singleShot(m_longestMs, this, &VLRepaintHold::release);
}

void VLRepaintHold::release()
{
    if (m_over)
        return;
    m_over = true;
    qApp->removeEventFilter(this);
    if (!m_widgets.isEmpty() && m_widgets.first())
        m_widgets.first()->removeEventFilter(this);
    m_holding = false;
    // Turned on again, each widget repaints whole, with whatever changed meanwhile.
    for (const QPointer<QWidget> &widget : std::as_const(m_held)) {
        if (widget)
            widget->setUpdatesEnabled(true);
    }
    m_held.clear();
}
