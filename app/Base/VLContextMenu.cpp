/*
 * Shows a list of shared items as an action sheet and turns the sheet's answer back into a call of
 * the chosen item. The sheet receives only titles, so the index it answers with is looked up in
 * the item list when the answer comes. Item actions and delegate calls run code that may destroy
 * the menu, which is why self pointers are checked between the steps.
 */
#include "app/Base/VLContextMenu.h"

#include "app/Base/VLContextMenuDelegate.h"
#include "platform/VLActionSheet.h"
#include "platform/VLAlertView.h"

#include <QDebug>
#include <QMenu>
#include <QWidget>

VLContextMenu::VLContextMenu() = default;

VLContextMenu::VLContextMenu(const QString &title, std::initializer_list<Item> items)
    : m_title(title)
{
    appendMenuItems(items);
}

VLContextMenu::VLContextMenu(const QString &title, const QList<Item> &items)
    : m_title(title)
    , m_menuItems(items)
{ }

VLContextMenu::~VLContextMenu()
{
    // Cleared first, because taking the sheet down can lead back into sheetDidDismiss(), which
    // would otherwise call it.
    m_delegate = nullptr;
    dismissMenuAnimated(false);
}

std::unique_ptr<VLContextMenu> VLContextMenu::menuWithTitleItems(
    const QString &title, std::initializer_list<Item> items)
{
    return std::make_unique<VLContextMenu>(title, items);
}

std::unique_ptr<VLContextMenu> VLContextMenu::menuWithTitleItemsFromArray(
    const QString &title, const QList<Item> &items)
{
    return std::make_unique<VLContextMenu>(title, items);
}

void VLContextMenu::appendMenuItem(const Item &item)
{
    // Null items are dropped here, as showing the menu and removing by title call title() on each
    // item unchecked.
    if (item)
        m_menuItems.append(item);
}

void VLContextMenu::appendMenuItems(std::initializer_list<Item> items)
{
    for (const Item &item : items)
        appendMenuItem(item);
}

void VLContextMenu::appendMenuItemsFromArray(const QList<Item> &items)
{
    for (const Item &item : items)
        appendMenuItem(item);
}

void VLContextMenu::insertMenuItemAtIndex(const Item &item, int index)
{
    if (!item || index < 0 || index > m_menuItems.size()) {
        qWarning() << "VLContextMenu: no place" << index << "among" << m_menuItems.size() << "items";
        return;
    }
    m_menuItems.insert(index, item);
}

void VLContextMenu::removeItemByTitle(const QString &title)
{
    m_menuItems.removeIf([&title](const Item &item) { return item->title() == title; });
}

void VLContextMenu::showAtPointInViewAnimated(const QPoint &point, QWidget *view, bool)
{
    QStringList titles;
    for (const Item &item : std::as_const(m_menuItems))
        titles.append(item->title());
    if (m_actionSheet) {
        // The earlier sheet goes quietly: its answer must not reach the new one.
        VLActionSheet *old = m_actionSheet;
        // Cleared before the dismissal: if the old sheet answers, sheetDidDismiss() finds that it
        // is no longer the current one and returns without telling the delegate.
        m_actionSheet = nullptr;
        old->dismissWithClickedButtonIndex(VLAlertViewNoAnswer);
    }
    auto *sheet = new VLActionSheet(m_title, titles);
    m_actionSheet = sheet;
    if (m_delegate)
        m_delegate->contextMenuWillPresent(this);
    QPointer<VLContextMenu> self(this);
    sheet->showFromPointInView(point, view, [self, sheet](int buttonIndex) {
        if (self)
            self->sheetDidDismiss(sheet, buttonIndex);
    });
    // Skipped if the menu was destroyed, or its sheet dismissed or replaced, while the sheet was
    // being shown.
    if (self && m_delegate && m_actionSheet == sheet)
        m_delegate->contextMenuDidPresent(this);
}

void VLContextMenu::dismissMenuAnimated(bool)
{
    if (isVisible())
        m_actionSheet->dismissWithClickedButtonIndex(VLAlertViewNoAnswer);
}

VLActionSheet *VLContextMenu::actionSheet() const
{
    return m_actionSheet;
}

bool VLContextMenu::isVisible() const
{
    return m_actionSheet && m_actionSheet->menu() && m_actionSheet->menu()->isVisible();
}

void VLContextMenu::sheetDidDismiss(VLActionSheet *sheet, int buttonIndex)
{
    if (sheet != m_actionSheet)
        return; // a replaced sheet
    QPointer<VLContextMenu> self(this);
    // Items are matched by index at the time of the choice.
    if (buttonIndex >= 0 && buttonIndex < m_menuItems.size()) {
        // A copy of the shared pointer keeps the item alive through its own action, even if that
        // action removes it from the menu.
        const Item item = m_menuItems.at(buttonIndex);
        item->performSelector();
        if (!self)
            return;
    }
    if (m_delegate)
        m_delegate->contextMenuWillDismiss(this);
    if (!self)
        return;
    // Stays set through will-dismiss and is null by did-dismiss, where the delegate can already
    // show the menu again.
    m_actionSheet = nullptr;
    if (m_delegate)
        m_delegate->contextMenuDidDismiss(this);
}
