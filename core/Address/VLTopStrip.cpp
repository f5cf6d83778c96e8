/*
 * Keeps a strip on the top edge of a sibling view. attach() puts both under one parent, so they
 * share coordinates, and a follower then copies the view's place and width to the strip, once at
 * the start and again after each move or resize.
 */
#include "core/Address/VLTopStrip.h"

#include <QEvent>
#include <QPointer>
#include <QWidget>

namespace {

class StripFollower : public QObject {
public:
    // The strip owns its follower, so the following ends when the strip is destroyed.
    StripFollower(QWidget *strip, QWidget *view)
        : QObject(strip)
        , m_strip(strip)
    {
        view->installEventFilter(this);
        place(view);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Resize || event->type() == QEvent::Move)
            place(static_cast<QWidget *>(watched));
        return QObject::eventFilter(watched, event);
    }

private:
    void place(QWidget *view)
    {
        if (m_strip)
            m_strip->setGeometry(view->x(), view->y(), view->width(), m_strip->height());
    }

    QPointer<QWidget> m_strip;
};

} // namespace

void VLTopStrip::attach(QWidget *strip, QWidget *view)
{
    // Changing the parent hides a widget, so the strip has to be shown after this.
    strip->setParent(view->parentWidget());
    new StripFollower(strip, view);
}
