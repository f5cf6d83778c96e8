#pragma once

#include "core/Core/VLViewController.h"
#include "core/Utils/VLSingleton.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>

// Picks the page controller class for an address from the resource "ContentViewControllers"
// (whole-address pattern, VLAddressPattern -> class name) and creates page controllers; they are created
// nowhere else.
//
// The table is a QVariantMap, so its patterns are tried in sorted key order: the same address
// always gives the same class. A pattern that does not compile matches nothing. A class name
// that is not registered with VLClassRegistry, or that is not a VLViewController, gives no
// controller, and no other pattern is tried.
//
// Main thread only.
class VLViewControllerFactory : public VLSingleton {
    VL_SINGLETON(VLViewControllerFactory)
public:
    // A new controller for the address, made with its class name as nib name and the browser
    // controller as view controller and parent; null when no pattern matches.
    VLViewControllerPtr controllerWithUrl(const QString &url);
    // The class name of the controller controllerWithUrl() would make; empty when no pattern
    // matches.
    QString controllerClassNameWithUrl(const QString &url);
    // Whether a controller of exactly this class (not a subclass) can load the address in place.
    bool controllerCanLoadUrl(const VLViewController *controller, const QString &url);
    // (Re)reads the table; a missing or unreadable resource leaves it empty, and it is looked for
    // again at the next call that needs it.
    void readConfig();

    // The browser controller, set once by it; not owned.
    QObject *viewController() const { return m_viewController; }
    void setViewController(QObject *viewController) { m_viewController = viewController; }
    QVariantMap controllersDic() const { return m_controllersDic; }
    void setControllersDic(const QVariantMap &table) { m_controllersDic = table; }

private:
    VLViewControllerFactory();
    ~VLViewControllerFactory() override = default;
    void readConfigIfNeeded();

    QVariantMap m_controllersDic;
    QPointer<QObject> m_viewController;
};
