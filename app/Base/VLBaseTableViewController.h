#pragma once

#include "app/Base/VLBaseViewController.h"

class QStandardItemModel;
class QTableView;

// The table twin of VLBaseViewController: a screen filled by a table view, with the same
// appearing, disappearing and hooks, but rotation rules that know no tablet (turning only when
// canAutorotate() says so). Its table is empty until a subclass fills it. GUI thread.
class VLBaseTableViewController : public VLBaseViewController {
    Q_OBJECT
public:
    explicit VLBaseTableViewController(QWidget *parent = nullptr);

    QTableView *tableView() const { return m_tableView; }

    int supportedInterfaceOrientations() const override;
    bool shouldAutorotateToInterfaceOrientation(VLInterfaceOrientation orientation) const override;

    virtual int numberOfSectionsInTableView(QTableView *) const { return 0; }
    virtual int tableViewNumberOfRowsInSection(QTableView *, int /*section*/) const { return 0; }
    virtual void tableViewDidSelectRowAtIndexPath(QTableView *, int /*row*/) { }

private:
    QTableView *m_tableView = nullptr;
    QStandardItemModel *m_model = nullptr;
};
