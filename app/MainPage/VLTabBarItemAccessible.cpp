/*
 * Makes a tab's face speak as a page tab. markFace() installs the factory and sets a property on
 * the button; when Qt later asks for the button's interface, the factory finds that property and
 * answers with this class. State and name are then read from the button at each query, so nothing
 * is copied here that could grow stale.
 */
#include "app/MainPage/VLTabBarItemAccessible.h"

#include "app/Base/VLButton.h"

#include <QAccessible>
#include <QVariant>

namespace {

const char *const kFaceProperty = "vl_tab_face";

QAccessibleInterface *tabFaceInterface(const QString &className, QObject *object)
{
    auto *face = qobject_cast<VLButton *>(object);
    // Qt asks with each class name up the object's hierarchy, so a subclass of VLButton is
    // answered at the VLButton step; null leaves unmarked buttons to other factories.
    if (!face || className != QLatin1String(VLButton::staticMetaObject.className())
        || !face->property(kFaceProperty).toBool())
        return nullptr;
    return new VLTabBarItemAccessible(face);
}

} // namespace

VLTabBarItemAccessible::VLTabBarItemAccessible(VLButton *face)
    : VLPressableAccessible(face, QAccessible::PageTab, [face] { face->click(); })
{ }

void VLTabBarItemAccessible::markFace(VLButton *face)
{
    // The static's initializer runs once, so many tabs share one installed factory.
    static const bool installed = [] {
        QAccessible::installFactory(tabFaceInterface);
        return true;
    }();
    Q_UNUSED(installed);
    face->setProperty(kFaceProperty, true);
}

void VLTabBarItemAccessible::selectionChanged(VLButton *face)
{
    // These bits name what changed, not the new value, so selected is true for a deselection too;
    // listeners read the value from state().
    QAccessible::State changed;
    changed.selected = true;
    QAccessibleStateChangeEvent event(face, changed);
    QAccessible::updateAccessibility(&event);
}

VLButton *VLTabBarItemAccessible::face() const
{
    return static_cast<VLButton *>(widget());
}

QAccessible::State VLTabBarItemAccessible::state() const
{
    QAccessible::State state = QAccessibleWidget::state();
    state.selectable = true;
    state.selected = face()->isSelected();
    return state;
}

QString VLTabBarItemAccessible::text(QAccessible::Text t) const
{
    switch (t) {
    case QAccessible::Name:
        return face()->accessibleName().isEmpty() ? face()->text() : face()->accessibleName();
    case QAccessible::Description: {
        // The tooltip repeats the title, which the name says already.
        const QString description = QAccessibleWidget::text(t);
        return description == text(QAccessible::Name) ? QString() : description;
    }
    default:
        return QAccessibleWidget::text(t);
    }
}
