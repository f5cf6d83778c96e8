/*
 * Replaces two of Qt's accessible interfaces through a factory and names a line edit's clear
 * button. Qt calls the factory when an object's interface is first asked for; the application and
 * VLWindow get their own, other objects keep Qt's. The application's children are computed afresh
 * from the visible windows at each query.
 */
#include "platform/VLAccessibility.h"

#include "platform/VLLocalization.h"
#include "platform/VLWindow.h"

#include <QAccessibleObject>
#include <QAccessibleWidget>
#include <QAction>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLineEdit>
#include <QWindow>

namespace {

// The application, whose windows are the top-level windows on screen (menus and other popups
// are a window's, not the application's).
class ShownWindowsApplication : public QAccessibleApplication {
public:
    int childCount() const override { return int(shownWindows().size()); }
    QAccessibleInterface *child(int index) const override
    {
        const QObjectList windows = shownWindows();
        // The list may have shrunk since the caller read childCount(), so a stale index gives
        // null.
        return index >= 0 && index < windows.size() ? QAccessible::queryAccessibleInterface(windows.at(index))
                                                    : nullptr;
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        return child ? int(shownWindows().indexOf(child->object())) : -1;
    }

private:
    static QObjectList shownWindows()
    {
        QObjectList windows;
        for (QWindow *window : QGuiApplication::topLevelWindows()) {
            if (!window->isVisible() || window->type() == Qt::Popup || window->type() == Qt::Desktop)
                continue;
            // For a widget's window the root's object is the widget, not the QWindow;
            // indexOfChild() compares the same objects, so both directions agree.
            if (QAccessibleInterface *root = window->accessibleRoot(); root && root->object())
                windows.append(root->object());
        }
        return windows;
    }
};

QAccessibleInterface *accessibleOf(const QString & /*className*/, QObject *object)
{
    if (object && object == QCoreApplication::instance())
        return new ShownWindowsApplication;
    if (auto *window = qobject_cast<VLWindow *>(object))
        return new QAccessibleWidget(window, QAccessible::Window);
    // Null makes Qt go on to its other factories.
    return nullptr;
}

} // namespace

void VLAccessibility::install()
{
    static const bool installed = [] {
        QAccessible::installFactory(accessibleOf);
        return true;
    }();
    Q_UNUSED(installed);
}

void VLAccessibility::addClearButton(QLineEdit *field)
{
    // Must come first: enabling the button creates the action looked up below by Qt's internal
    // name. If that name isn't found, the button stays unnamed.
    field->setClearButtonEnabled(true);
    // The button shows the field's clear action: named, it is named.
    if (auto *clear = field->findChild<QAction *>(QStringLiteral("_q_qlineeditclearaction"))) {
        const QString name = VLLocalizedString(QStringLiteral("text_field_clear"));
        clear->setText(name);
        clear->setToolTip(name);
    }
}
