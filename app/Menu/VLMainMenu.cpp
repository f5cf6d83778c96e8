/*
 * Builds a one-column table with the user view in row 0 and menu entry i in row i + 1. Changes to
 * the entry list end in reloadData(), which makes the entry rows again, while account and profile
 * notices only rebind the user view. A click goes through didSelectRowAtIndex() to the account
 * delegate or to the entry itself. The table sits in a masked child view that resizeEvent() keeps
 * inside the painted frame.
 */
#include "app/Menu/VLMainMenu.h"

#include "app/Menu/UserInformationView.h"
#include "app/Menu/VLMenuAccountItemDelegate.h"
#include "core/Account/VLAccountManager.h"
#include "platform/VLNotificationCenter.h"

#include <QHeaderView>
#include <QPainter>
#include <QPainterPath>
#include <QTableWidget>

VLMainMenu::VLMainMenu(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("VLMainMenu"));
    m_maskView = new QWidget(this);
    m_tableView = new QTableWidget(0, 1, m_maskView);
    m_tableView->horizontalHeader()->hide();
    m_tableView->verticalHeader()->hide();
    m_tableView->horizontalHeader()->setStretchLastSection(true);
    m_tableView->setShowGrid(false);
    m_tableView->setSelectionMode(QAbstractItemView::SingleSelection);
    m_tableView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_tableView->setFrameShape(QFrame::NoFrame);
    connect(
        m_tableView, &QTableWidget::cellClicked, this, [this](int row, int) { didSelectRowAtIndex(row); });
    // Both callbacks capture this and are registered under it, so the destructor's single
    // removeObserver() call must stay.
    VLNotificationCenter &center = VLNotificationCenter::defaultCenter();
    center.addObserver(
        this, VLAccountChangedNotification, [this](const VLNotification &) { bindUserData(); });
    center.addObserver(
        this, VLAccountProfileUpdatedNotification, [this](const VLNotification &) { bindUserData(); });
    reloadData();
}

VLMainMenu::VLMainMenu(const QList<Item> &items, QWidget *parent)
    : VLMainMenu(parent)
{
    appendMenuItemsFromArray(items);
}

VLMainMenu::~VLMainMenu()
{
    VLNotificationCenter::defaultCenter().removeObserver(this);
}

void VLMainMenu::appendMenuItem(const Item &item)
{
    // A null entry is refused here and in the other adding methods, because reloadData() and
    // removeItemByTitle() dereference each entry unchecked.
    if (!item)
        return;
    m_menuItems.append(item);
    reloadData();
}

void VLMainMenu::appendMenuItemsFromArray(const QList<Item> &items)
{
    for (const Item &item : items) {
        if (item)
            m_menuItems.append(item);
    }
    reloadData();
}

void VLMainMenu::insertMenuItemAtIndex(const Item &item, int index)
{
    // The index counts entries, not table rows: 0 puts the entry in table row 1, and an index
    // equal to the size appends it.
    if (!item || index < 0 || index > m_menuItems.size())
        return;
    m_menuItems.insert(index, item);
    reloadData();
}

void VLMainMenu::removeItemByTitle(const QString &title)
{
    // Each entry with this title goes, not just the first.
    m_menuItems.removeIf([&](const Item &item) { return item->title() == title; });
    reloadData();
}

int VLMainMenu::numberOfRows() const
{
    return int(m_menuItems.size()) + 1;
}

void VLMainMenu::reloadData()
{
    // Row 0 keeps its account view; the entry rows are made again.
    const int rows = numberOfRows();
    // The rows must exist before anything is placed in them. Shrinking drops the surplus rows with
    // their items; row 0 stays, since there is at least one row.
    m_tableView->setRowCount(rows);
    if (!m_userInfoView) {
        m_userInfoView = new UserInformationView(QRect(0, 0, m_tableView->viewport()->width(), 57));
        m_userInfoView->bindUserData(VLAccountManager::sharedInstance()->currentUser());
        m_tableView->setCellWidget(0, 0, m_userInfoView);
    }
    m_tableView->setRowHeight(0, heightForRow(0));
    for (int row = 1; row < rows; ++row) {
        auto *cell = new QTableWidgetItem(QStringLiteral("    %1").arg(m_menuItems.at(row - 1)->title()));
        QFont font = cell->font();
        font.setPixelSize(14);
        cell->setFont(font);
        cell->setForeground(QColor(34, 34, 34));
        // The table takes ownership of the item and deletes the one that was in this cell.
        m_tableView->setItem(row, 0, cell);
        m_tableView->setRowHeight(row, heightForRow(row));
    }
}

void VLMainMenu::bindUserData()
{
    if (m_userInfoView)
        m_userInfoView->bindUserData(VLAccountManager::sharedInstance()->currentUser());
}

QSize VLMainMenu::contentSize() const
{
    // With two entries this is 57 + 2 * 48 = 153, and 169 with the 16 that resizeEvent() takes off
    // again for the frame.
    int height = 0;
    for (int row = 0; row < numberOfRows(); ++row)
        height += heightForRow(row);
    return QSize(width(), height + 16);
}

void VLMainMenu::didSelectRowAtIndex(int row)
{
    if (row == 0) {
        if (m_accountDelegate)
            m_accountDelegate->didSelectAccountMenuItem();
    } else if (row > 0 && row <= m_menuItems.size()) {
        // The entry may change the menu: keep it alive through its call.
        const Item item = m_menuItems.at(row - 1);
        item->performSelector();
    }
    m_tableView->clearSelection();
}

void VLMainMenu::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The list sits inside the frame, clipped to its rounded shape.
    m_maskView->setGeometry(8, 6, qMax(0, width() - 16), qMax(0, height() - 16));
    m_tableView->setGeometry(m_maskView->rect());
    QPainterPath rounded;
    rounded.addRoundedRect(QRectF(m_maskView->rect()), 6, 6);
    // The mask is a fixed region, so it has to be computed again for each new size.
    m_maskView->setMask(QRegion(rounded.toFillPolygon().toPolygon()));
    if (m_userInfoView)
        m_userInfoView->resize(m_tableView->viewport()->width(), 57);
}

void VLMainMenu::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(150, 150, 150), 1));
    painter.setBrush(QColor(235, 235, 235));
    // The half-pixel inset centres the 1-wide pen on the outermost pixels; without it half of the
    // border would fall outside the widget.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
}
