#pragma once

#include <QStringList>
#include <QWidget>

// A two-or-more segment switch drawn in the side panel's colours: a dark rounded track with the
// chosen segment's thumb in blue and white bold titles. A click on another segment selects it and
// emits valueChanged(); setting the index from code emits nothing. GUI thread.
class FSSegmentedControl : public QWidget {
    Q_OBJECT
public:
    explicit FSSegmentedControl(const QStringList &titles, QWidget *parent = nullptr);

    QStringList titles() const { return m_titles; }
    int selectedIndex() const { return m_selected; }
    void setSelectedIndex(int index);
    // The rectangle of a segment, in the control's coordinates.
    QRect segmentRect(int index) const;

    QSize sizeHint() const override;

signals:
    void valueChanged(int index);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QStringList m_titles;
    int m_selected = 0;
};
