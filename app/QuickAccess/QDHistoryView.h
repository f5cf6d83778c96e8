#pragma once

#include <QPointer>
#include <QWidget>

class QListWidget;
class VLAlertView;

// The history page in front of the tiles: today's and earlier visits, each part with a clear
// button that, once the person confirms, deletes that part of the history; a row opens its
// address in the same tab ("vl:open_qd_url"). Main thread only.
class QDHistoryView : public QWidget {
    Q_OBJECT
public:
    explicit QDHistoryView(QWidget *parent = nullptr);
    void refreshHistory();
    QListWidget *list() const { return m_list; }
    // The confirmation of a clear button while it is open; null otherwise.
    VLAlertView *alert() const { return m_alert; }

private:
    void clickClearButton(bool today);

    QListWidget *m_list = nullptr;
    QPointer<VLAlertView> m_alert;
};
