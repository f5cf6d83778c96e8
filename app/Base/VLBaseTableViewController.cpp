/*
 * Fills the screen with a headerless table over an empty item model and passes the clicked row to
 * tableViewDidSelectRowAtIndexPath(). The rotation answers come from VLRotationRules with the
 * tablet argument fixed at false, where the base class asks isPadIdiom().
 */
#include "app/Base/VLBaseTableViewController.h"

#include "app/Base/VLRotationRules.h"

#include <QHeaderView>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>

VLBaseTableViewController::VLBaseTableViewController(QWidget *parent)
    : VLBaseViewController(parent)
    , m_tableView(new QTableView(this))
    , m_model(new QStandardItemModel(this))
{
    m_tableView->setModel(m_model);
    m_tableView->horizontalHeader()->hide();
    m_tableView->verticalHeader()->hide();
    m_tableView->horizontalHeader()->setStretchLastSection(true);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_tableView);
    // The virtual call is made at click time, so a subclass's override is reached although the
    // connection is made in the base constructor.
    connect(m_tableView, &QAbstractItemView::clicked, this,
        [this](const QModelIndex &index) { tableViewDidSelectRowAtIndexPath(m_tableView, index.row()); });
}

int VLBaseTableViewController::supportedInterfaceOrientations() const
{
    return VLRotationRules::supportedInterfaceOrientations(false, canAutorotate());
}

bool VLBaseTableViewController::shouldAutorotateToInterfaceOrientation(
    VLInterfaceOrientation orientation) const
{
    return VLRotationRules::shouldAutorotateToInterfaceOrientation(orientation, false, canAutorotate());
}
