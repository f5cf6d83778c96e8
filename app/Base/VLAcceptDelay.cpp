/*
 * Disables the accept button and runs a single-shot timer when the question shows, while an
 * application-wide event filter swallows keys aimed at the question or its descendants. The
 * timer's end and a hide both go through stop(), and m_holding keeps the installing and removing
 * of that filter paired, so a repeated start() only restarts the timer.
 */
#include "app/Base/VLAcceptDelay.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

VLAcceptDelay *VLAcceptDelay::hold(QWidget *question, QAbstractButton *accept, int delayMs)
{
    if (!question || !accept)
        return nullptr;
    return new VLAcceptDelay(question, accept, delayMs);
}

VLAcceptDelay::VLAcceptDelay(QWidget *question, QAbstractButton *accept, int delayMs)
    : QObject(question)
    , m_question(question)
    , m_accept(accept)
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(delayMs);
    connect(&m_timer, &QTimer::timeout, this, &VLAcceptDelay::stop);
    question->installEventFilter(this);
    accept->setEnabled(false);
    // A question already on screen sends no new Show event, so its first hold starts here.
    if (question->isVisible())
        start();
}

void VLAcceptDelay::start()
{
    if (!m_holding) {
        m_holding = true;
        // Keys go to the question's focus widget, whichever it is; only for the moment.
        QCoreApplication::instance()->installEventFilter(this);
    }
    if (m_accept)
        m_accept->setEnabled(false);
    m_timer.start();
}

void VLAcceptDelay::stop()
{
    m_timer.stop();
    if (m_holding) {
        m_holding = false;
        QCoreApplication::instance()->removeEventFilter(this);
    }
    // On a hide the question is no longer visible, so the button stays disabled for the next
    // showing.
    if (m_accept && m_question && m_question->isVisible())
        m_accept->setEnabled(true);
}

bool VLAcceptDelay::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (watched == m_question) {
        if (type == QEvent::Show) {
            start();
        } else if (type == QEvent::Hide) {
            // Shown again, it holds off again.
            stop();
            if (m_accept)
                m_accept->setEnabled(false);
        }
    }
    // The application's filter sees events for objects of other kinds too; the widget check makes
    // the cast below valid.
    if (m_holding && (type == QEvent::KeyPress || type == QEvent::KeyRelease) && watched->isWidgetType()) {
        auto *widget = static_cast<QWidget *>(watched);
        if (m_question && (widget == m_question || m_question->isAncestorOf(widget)))
            return true;
    }
    return QObject::eventFilter(watched, event);
}
