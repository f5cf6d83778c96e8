/*
 * Turns an address into a page controller in two steps: the pattern table gives a class name, then
 * the class registry gives the meta-object that builds the instance. The table is read on first
 * need and kept in m_controllersDic, which the lookups share. A failure at either step ends in a
 * null pointer.
 */
#include "core/Core/VLViewControllerFactory.h"

#include "core/Utils/VLAddressPattern.h"
#include "platform/VLBundle.h"
#include "platform/VLClassRegistry.h"

#include <QDebug>

VLViewControllerFactory::VLViewControllerFactory()
{
    // The page classes of this library; the libraries that define further page controllers
    // register them the same way at start-up.
    VLClassRegistry::registerClass<VLViewController>();
}

VLViewControllerPtr VLViewControllerFactory::controllerWithUrl(const QString &url)
{
    const QString className = controllerClassNameWithUrl(url);
    if (className.isEmpty())
        return {};
    const QMetaObject *meta = VLClassRegistry::classNamed(className);
    // The kind is checked before construction, so a class of another kind named in the table is
    // not instantiated.
    if (!meta || !VLClassRegistry::isKindOf(className, &VLViewController::staticMetaObject)) {
        qWarning().noquote() << "No page controller class" << className << "for" << url;
        return {};
    }
    QObject *object = meta->newInstance(Q_ARG(QString, className), Q_ARG(QString, QString()),
        Q_ARG(QObject *, m_viewController.data()), Q_ARG(QObject *, m_viewController.data()));
    auto *controller = qobject_cast<VLViewController *>(object);
    // newInstance() gives null when no invokable constructor fits these four arguments; the cast
    // passes that null on, and deleting it does nothing.
    if (!controller) {
        qWarning().noquote() << "Page controller class" << className << "lacks the page constructor";
        delete object;
        return {};
    }
    return VLViewController::makeShared(controller);
}

QString VLViewControllerFactory::controllerClassNameWithUrl(const QString &url)
{
    readConfigIfNeeded();
    for (auto it = m_controllersDic.cbegin(); it != m_controllersDic.cend(); ++it) {
        if (VLAddressPattern::matches(url, it.key()))
            return it.value().toString();
    }
    return {};
}

// Tries further patterns after a mismatch of class: when an address fits patterns of two classes,
// controllerClassNameWithUrl() names the one sorted first, while this returns true for a
// controller of either.
bool VLViewControllerFactory::controllerCanLoadUrl(const VLViewController *controller, const QString &url)
{
    readConfigIfNeeded();
    if (!controller)
        return false;
    const QString className = QString::fromLatin1(controller->metaObject()->className());
    for (auto it = m_controllersDic.cbegin(); it != m_controllersDic.cend(); ++it) {
        if (it.value().toString() == className && VLAddressPattern::matches(url, it.key()))
            return true;
    }
    return false;
}

void VLViewControllerFactory::readConfig()
{
    m_controllersDic.clear();
    const QVariant table = VLBundle::propertyListResource(QStringLiteral("ContentViewControllers"));
    if (table.typeId() == QMetaType::QVariantMap)
        m_controllersDic = table.toMap();
}

void VLViewControllerFactory::readConfigIfNeeded()
{
    // An empty table is the only mark for "not read yet", so a non-empty one given to
    // setControllersDic() is kept.
    if (m_controllersDic.isEmpty())
        readConfig();
}
