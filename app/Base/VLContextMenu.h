#pragma once

#include "app/Base/VLMenuItem.h"

#include <QList>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QString>

#include <initializer_list>
#include <memory>

class QWidget;
class VLActionSheet;
class VLContextMenuDelegate;

// The browser's pop-up menu: a titled list of items shown at a point of a view. Choosing an
// entry runs its item, then the delegate hears will-dismiss and did-dismiss; a menu closed
// without a choice runs nothing and tells the delegate the same. The owner keeps the menu while
// it is shown; it can be shown again afterwards.
//
// Destroying a shown menu takes it down without running an item and without calling the
// delegate (which may itself be going). The delegate is not owned. GUI thread.
class VLContextMenu : public QObject {
    Q_OBJECT
public:
    using Item = std::shared_ptr<VLMenuItem>;

    VLContextMenu();
    VLContextMenu(const QString &title, std::initializer_list<Item> items);
    VLContextMenu(const QString &title, const QList<Item> &items);
    ~VLContextMenu() override;

    static std::unique_ptr<VLContextMenu> menuWithTitleItems(
        const QString &title, std::initializer_list<Item> items);
    static std::unique_ptr<VLContextMenu> menuWithTitleItemsFromArray(
        const QString &title, const QList<Item> &items);

    void appendMenuItem(const Item &item);
    void appendMenuItems(std::initializer_list<Item> items);
    void appendMenuItemsFromArray(const QList<Item> &items);
    // index from 0 to the number of items; another index changes nothing.
    void insertMenuItemAtIndex(const Item &item, int index);
    // Removes every item with that title; the others keep their order.
    void removeItemByTitle(const QString &title);

    // Shows the menu with its top-left corner at point (in view's coordinates). An earlier
    // sheet of this menu still shown is replaced.
    void showAtPointInViewAnimated(const QPoint &point, QWidget *view, bool animated);
    // Takes a shown menu down without running an item; the delegate hears both dismissals.
    void dismissMenuAnimated(bool animated);
    bool isVisible() const;

    QString title() const { return m_title; }
    void setTitle(const QString &title) { m_title = title; }
    VLContextMenuDelegate *delegate() const { return m_delegate; }
    void setDelegate(VLContextMenuDelegate *delegate) { m_delegate = delegate; }
    const QList<Item> &menuItems() const { return m_menuItems; }
    void setMenuItems(const QList<Item> &items) { m_menuItems = items; }
    // The sheet while the menu is shown; null otherwise.
    VLActionSheet *actionSheet() const;

private:
    // The sheet's answer: the chosen button's index, or none.
    void sheetDidDismiss(VLActionSheet *sheet, int buttonIndex);

    QString m_title;
    VLContextMenuDelegate *m_delegate = nullptr;
    QList<Item> m_menuItems;
    QPointer<VLActionSheet> m_actionSheet;
};
