#include "app/Base/VLOverlayStack.h"

#include <QEvent>
#include <QKeyEvent>
#include <QWidget>

VLOverlayStack::VLOverlayStack(QWidget *view, std::function<void()> focusPage)
    : QObject(view)
    , m_view(view)
    , m_focusPage(std::move(focusPage))
{
    setObjectName(QStringLiteral("VLOverlayStack"));
}

VLOverlayStack *VLOverlayStack::of(QWidget *widget)
{
    if (!widget)
        return nullptr;
    for (QWidget *w = widget; w; w = w->parentWidget()) {
        if (auto *stack = w->findChild<VLOverlayStack *>(QString(), Qt::FindDirectChildrenOnly))
            return stack;
    }
    return new VLOverlayStack(widget->window(), {});
}

void VLOverlayStack::push(QWidget *overlay, Shortcuts shortcuts, QWidget *keyboard, bool takeKeyboard)
{
    if (!overlay)
        return;
    const int at = indexOf(overlay);
    if (at >= 0) {
        m_entries.removeAt(at);
    } else {
        overlay->installEventFilter(this);
        // An overlay may go without a pop (with its tab): its entry goes with it.
        connect(overlay, &QObject::destroyed, this,
            [this] { m_entries.removeIf([](const Entry &entry) { return entry.overlay.isNull(); }); });
    }
    m_entries.append({ overlay, keyboard ? keyboard : overlay, shortcuts });
    if (takeKeyboard && topEntry() == &m_entries.last())
        m_entries.last().keyboard->setFocus(Qt::OtherFocusReason);
}

void VLOverlayStack::pop(QWidget *overlay)
{
    const int at = indexOf(overlay);
    if (at < 0)
        return;
    const Entry entry = m_entries.takeAt(at);
    overlay->removeEventFilter(this);
    disconnect(overlay, &QObject::destroyed, this, nullptr);
    if (holdsKeyboard(entry))
        handOn(entry);
}

void VLOverlayStack::handOn(const Entry &from)
{
    if (const Entry *below = topEntry(); below && below->overlay != from.overlay)
        resume(*below);
    else if (m_focusPage)
        m_focusPage();
    // Nothing else could take it: the overlay lets it go rather than pass it along.
    if (holdsKeyboard(from)) {
        if (QWidget *focus = from.overlay->window()->focusWidget())
            focus->clearFocus();
    }
}

bool VLOverlayStack::contains(const QWidget *overlay) const
{
    return indexOf(overlay) >= 0;
}

QWidget *VLOverlayStack::top() const
{
    const Entry *entry = topEntry();
    return entry ? entry->overlay.data() : nullptr;
}

bool VLOverlayStack::claims(Shortcuts shortcuts, const QKeyEvent *key)
{
    switch (shortcuts) {
    case Shortcuts::None:
        return false;
    case Shortcuts::All:
        return true;
    case Shortcuts::AnswerKeys:
        break;
    }
    if ((key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
        return false;
    return key->key() == Qt::Key_Escape || key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
}

bool VLOverlayStack::eventFilter(QObject *watched, QEvent *event)
{
    const int at = indexOf(watched);
    if (at < 0)
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::ShortcutOverride:
        // Only a key of the focus inside the overlay comes this way: the overlay holds the keyboard.
        if (claims(m_entries.at(at).shortcuts, static_cast<QKeyEvent *>(event))) {
            event->accept();
            return true;
        }
        break;
    case QEvent::Show: {
        // Once whatever the showing set off has run (a tab coming back focuses its page): the top
        // overlay shown takes the keyboard.
        const QPointer<QObject> overlay(watched);
        QMetaObject::invokeMethod(
            this,
            [this, overlay] {
                const Entry *entry = topEntry();
                if (overlay && entry && entry->overlay == overlay)
                    resume(*entry);
            },
            Qt::QueuedConnection);
        break;
    }
    case QEvent::Hide:
        // Hidden itself (not with its tab) while it holds the keyboard: the keyboard moves on now,
        // before the hiding would pass it along the window's chain.
        if (const Entry entry = m_entries.at(at); entry.overlay->isHidden() && holdsKeyboard(entry))
            handOn(entry);
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

int VLOverlayStack::indexOf(const QObject *overlay) const
{
    for (int i = 0; i < m_entries.size(); ++i) {
        if (overlay && m_entries.at(i).overlay == overlay)
            return i;
    }
    return -1;
}

// Shown, or to be shown with the view: an overlay on a tab in the background is not.
bool VLOverlayStack::isShown(const Entry &entry) const
{
    QWidget *overlay = entry.overlay;
    if (!overlay)
        return false;
    return m_view && m_view->isAncestorOf(overlay) ? overlay->isVisibleTo(m_view) : overlay->isVisible();
}

const VLOverlayStack::Entry *VLOverlayStack::topEntry() const
{
    for (int i = int(m_entries.size()) - 1; i >= 0; --i) {
        if (isShown(m_entries.at(i)))
            return &m_entries.at(i);
    }
    return nullptr;
}

bool VLOverlayStack::holdsKeyboard(const Entry &entry)
{
    QWidget *overlay = entry.overlay;
    QWidget *focus = overlay ? overlay->window()->focusWidget() : nullptr;
    return focus
        && (focus == overlay || overlay->isAncestorOf(focus)
            || (entry.keyboard && (focus == entry.keyboard || entry.keyboard->isAncestorOf(focus))));
}

void VLOverlayStack::resume(const Entry &entry)
{
    QWidget *overlay = entry.overlay;
    QWidget *keyboard = entry.keyboard ? entry.keyboard.data() : overlay;
    if (!overlay || !keyboard)
        return;
    // Where the overlay's own keyboard was last, when it keeps it inside (a question's second
    // field, the prompt's other button).
    QWidget *last = overlay->focusWidget();
    const bool inside = keyboard == overlay || overlay->isAncestorOf(keyboard);
    if (inside && last && overlay->isAncestorOf(last) && last->isVisibleTo(overlay) && last->isEnabled())
        keyboard = last;
    keyboard->setFocus(Qt::OtherFocusReason);
}
