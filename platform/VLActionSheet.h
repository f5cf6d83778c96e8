#pragma once

#include <QMenu>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QStringList>

#include <functional>

class QWidget;

// A list of choices shown as a menu at a point of a widget (the platform's action sheet). The
// index of the chosen button (in the order of the titles) goes to the callback; a sheet closed
// without a choice (Escape, a click elsewhere, dismissWithClickedButtonIndex(VLAlertViewNoAnswer)
// or its owner going) gives VLAlertViewNoAnswer. The callback is called exactly once, and not
// at all when the owner was destroyed first. The sheet deletes itself afterwards: make it with
// new. GUI thread.
class VLActionSheet : public QObject {
    Q_OBJECT
public:
    VLActionSheet(const QString &title, const QStringList &buttonTitles);
    ~VLActionSheet() override;

    int numberOfButtons() const { return int(m_titles.size()); }
    QString buttonTitleAtIndex(int index) const { return m_titles.value(index); }

    // point: in view's coordinates; the menu's top-left corner goes there.
    void showFromPointInView(
        const QPoint &point, QWidget *view, std::function<void(int buttonIndex)> onDismiss);
    void dismissWithClickedButtonIndex(int buttonIndex);

    QMenu *menu() const { return m_menu; }

private:
    void finish(int buttonIndex);

    QStringList m_titles;
    QPointer<QMenu> m_menu;
    QPointer<QWidget> m_owner;
    bool m_done = false;
    std::function<void(int)> m_onDismiss;
};
