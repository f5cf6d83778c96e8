#pragma once

#include <QWidget>

class QAbstractItemView;

// The base of rows of a swipe table (FlankTableViewController): a widget placed as a row's index
// widget, so that a swipe can slide it aside over the swipe view. A cell can refuse edit mode:
// with supressDeleteButton() set, putting it into editing takes its whole table out of editing
// instead (the table's "editing" property), so no delete control shows. GUI thread.
class FlankTableViewCell : public QWidget {
    Q_OBJECT
public:
    explicit FlankTableViewCell(QWidget *parent = nullptr);

    bool supressDeleteButton() const { return m_supressDeleteButton; }
    void setSupressDeleteButton(bool supress) { m_supressDeleteButton = supress; }

    bool isEditing() const { return m_editing; }
    virtual void setEditingAnimated(bool editing, bool animated);

    // The nearest table view among view's ancestors, or null.
    static QAbstractItemView *getTableView(QWidget *view);

private:
    bool m_supressDeleteButton = false;
    bool m_editing = false;
};
