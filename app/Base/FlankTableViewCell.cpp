/*
 * Holds a row's edit flag, or passes a refusal on to the enclosing table by clearing its "editing"
 * property.
 */
#include "app/Base/FlankTableViewCell.h"

#include <QAbstractItemView>

FlankTableViewCell::FlankTableViewCell(QWidget *parent)
    : QWidget(parent)
{
    setAutoFillBackground(true); // a sliding row covers the swipe view beneath it
}

void FlankTableViewCell::setEditingAnimated(bool editing, bool)
{
    // A refusing cell leaves its own flag as it was; without an enclosing table nothing happens.
    if (m_supressDeleteButton) {
        if (QAbstractItemView *table = getTableView(this))
            table->setProperty("editing", false);
        return;
    }
    m_editing = editing;
}

QAbstractItemView *FlankTableViewCell::getTableView(QWidget *view)
{
    for (QWidget *w = view ? view->parentWidget() : nullptr; w; w = w->parentWidget()) {
        if (auto *table = qobject_cast<QAbstractItemView *>(w))
            return table;
    }
    return nullptr;
}
