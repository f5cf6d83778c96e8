#pragma once

#include <QPointer>
#include <QStringList>
#include <QVariantMap>
#include <QWidget>

class QPushButton;
class ToolsSubViewDelegate;

// The list panel that replaces the tools menu for a function with choices: a titled list of rows
// (40 high under a 44 high title), 288 wide, right-aligned under the menu button.
class ToolsSubView : public QWidget {
    Q_OBJECT
public:
    static constexpr int panelWidth = 288;
    // The list for a function: 1 the tab sync choices, 3 the screenshot choices; null otherwise.
    static ToolsSubView *create(int function, QWidget *parent);
    // {"title": text, "data": row texts} for a function; empty for one without a list.
    static QVariantMap dataWith(int function);

    int funIndex() const { return m_funIndex; }
    void setDelegate(ToolsSubViewDelegate *delegate) { m_delegate = delegate; }
    // Right-aligned in the parent: its left edge is the parent's width less 288.
    void setInterfaceOrientation(int orientation);
    int interfaceOrientation() const { return m_interfaceOrientation; }
    QList<QPushButton *> rows() const { return m_rows; }
    void selectRow(int row);

private:
    ToolsSubView(int function, const QVariantMap &data, QWidget *parent);

    int m_funIndex = 0;
    int m_interfaceOrientation = 0;
    QVariantMap m_dataDic;
    ToolsSubViewDelegate *m_delegate = nullptr;
    QList<QPushButton *> m_rows;
};
