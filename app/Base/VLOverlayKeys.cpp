/*
 * Accepts the shortcut-override event of Escape, Return and Enter, so Qt delivers them as ordinary
 * key presses instead of triggering shortcuts.
 */
#include "app/Base/VLOverlayKeys.h"

#include <QKeyEvent>

bool VLOverlayKeys::claimShortcut(QEvent *event)
{
    if (event->type() != QEvent::ShortcutOverride)
        return false;
    const int key = static_cast<QKeyEvent *>(event)->key();
    if (key != Qt::Key_Escape && key != Qt::Key_Return && key != Qt::Key_Enter)
        return false;
    event->accept();
    return true;
}
