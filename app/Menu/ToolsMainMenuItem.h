#pragma once

#include <QWidget>

class QLabel;
class QToolButton;

// One cell of the tools menu's grid, 78 x 69: an icon button (48 x 48) over its title.
class ToolsMainMenuItem : public QWidget {
    Q_OBJECT
public:
    ToolsMainMenuItem(const QPoint &point, QWidget *parent);

    // The title, in a smaller font when it would not fit the cell's width.
    void setTitle(const QString &title);
    // The largest size, 14 down to 9 pixels, at which the title fits the cell's width; and the
    // title's size, which the menu makes one for all its cells.
    int fittingTitlePixelSize() const;
    void setTitlePixelSize(int pixels);
    QToolButton *button() const { return m_button; }
    QLabel *label() const { return m_label; }

private:
    QToolButton *m_button = nullptr;
    QLabel *m_label = nullptr;
};
