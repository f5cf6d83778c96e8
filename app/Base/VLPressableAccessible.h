#pragma once

#include <QAccessibleWidget>

#include <functional>

// What assistive technology hears of a widget drawn and used as a control of its own (a tab, a
// tile): the role given, and a "press" action that does what a click does. Subclasses add states.
// installFactoryFor() answers such an interface for every widget of a class that the test accepts.
// GUI thread.
class VLPressableAccessible : public QAccessibleWidget {
public:
    VLPressableAccessible(QWidget *widget, QAccessible::Role role, std::function<void()> press);

    QStringList actionNames() const override;
    void doAction(const QString &actionName) override;

private:
    std::function<void()> m_press;
};
