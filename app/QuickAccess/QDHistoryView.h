#pragma once

#include <QWidget>

class QListWidget;

// The history page in front of the tiles: today's and earlier visits, each part with a clear
// button; a row opens its address in the same tab ("vl:open_qd_url"). Main thread only.
class QDHistoryView : public QWidget {
    Q_OBJECT
public:
    explicit QDHistoryView(QWidget *parent = nullptr);
    void refreshHistory();
    QListWidget *list() const { return m_list; }

private:
    QListWidget *m_list = nullptr;
};
