#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

class QWidget;

// Holds the repaints of some widgets for a moment: from the first widget's first paint on, what
// changes in them waits, and is painted at once, in one repaint, when the hold ends. Each repaint
// of a window composes all of it again on the main thread (in software where there is no GPU),
// so changes that come one by one cost a composition each. The hold ends at release(), after
// longestMs from its start, at the first key, button, wheel or touch press in the application (what
// the user does shows at once), or when the hold is deleted. A widget whose updates were off
// already is left alone. Main thread.
class VLRepaintHold : public QObject {
    Q_OBJECT
public:
    VLRepaintHold(const QList<QWidget *> &widgets, int longestMs, QObject *parent = nullptr);
    ~VLRepaintHold() override;

    // Ends the hold now; before the first paint, nothing is held at all.
    void release();
    bool isHolding() const { return m_holding; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void begin();

    QList<QPointer<QWidget>> m_widgets;
    QList<QPointer<QWidget>> m_held;
    int m_longestMs = 0;
    bool m_holding = false;
    bool m_over = false;
};
