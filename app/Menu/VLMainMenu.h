#pragma once

#include "app/Base/VLMenuItem.h"

#include <QList>
#include <QWidget>

#include <memory>

class QTableWidget;
class UserInformationView;
class VLMenuAccountItemDelegate;

// A self-contained menu panel: a framed background and a list whose first row shows the user
// (name and level badge, or the invitation to sign in) and whose other rows are menu entries.
// Row 0 is reported to the account delegate (not owned); a tap on another row runs its entry.
// The account row follows the account and profile notices. GUI thread.
class VLMainMenu : public QWidget {
    Q_OBJECT
public:
    using Item = std::shared_ptr<VLMenuItem>;

    explicit VLMainMenu(QWidget *parent = nullptr);
    explicit VLMainMenu(const QList<Item> &items, QWidget *parent = nullptr);
    ~VLMainMenu() override;

    void setAccountDelegate(VLMenuAccountItemDelegate *delegate) { m_accountDelegate = delegate; }
    void appendMenuItem(const Item &item);
    void appendMenuItemsFromArray(const QList<Item> &items);
    void insertMenuItemAtIndex(const Item &item, int index);
    void removeItemByTitle(const QString &title);
    QList<Item> menuItems() const { return m_menuItems; }

    // Binds the account row to the current user.
    void bindUserData();
    // The menu's width, and the list's height plus 16.
    QSize contentSize() const;

    int numberOfRows() const;
    int heightForRow(int row) const { return row == 0 ? 57 : 48; }
    void didSelectRowAtIndex(int row);
    QTableWidget *tableView() const { return m_tableView; }
    UserInformationView *userInfoView() const { return m_userInfoView; }
    QWidget *maskView() const { return m_maskView; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void reloadData();

    VLMenuAccountItemDelegate *m_accountDelegate = nullptr;
    QList<Item> m_menuItems;
    QTableWidget *m_tableView = nullptr;
    QWidget *m_maskView = nullptr;
    UserInformationView *m_userInfoView = nullptr;
};
