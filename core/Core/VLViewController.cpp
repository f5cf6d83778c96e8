/*
 * Keeps a page's address, title and loading state and reports changes to the delegate and through
 * urlChanged. makeShared() ties the life of a controller to its shared references: the last
 * release runs willBeDestroyed() on the main thread and leaves the deletion to the event loop. The
 * navigator is only a stored back pointer.
 */
#include "core/Core/VLViewController.h"

#include "core/Core/VLViewControllerDelegate.h"
#include "core/Core/VLViewControllerNavigator.h"
#include "core/Utils/VLShownHost.h"
#include "platform/VLDispatch.h"

VLViewController::VLViewController(
    const QString &nibName, const QString &nibBundle, QObject *viewController, QObject *parentController)
    : KVSubviewController(nibName, nibBundle, viewController, parentController)
{ }

VLViewController::VLViewController(const QString &nibName, const QString &nibBundle)
    : KVSubviewController(nibName, nibBundle)
{ }

VLViewController::VLViewController()
    : VLViewController(QString(), QString())
{ }

VLViewController::~VLViewController() = default;

VLViewControllerPtr VLViewController::makeShared(VLViewController *controller)
{
    if (!controller)
        return {};
    return VLViewControllerPtr(controller, [](VLViewController *c) {
        auto dispose = [c] {
            // Tear-down runs while the object is still complete; deleteLater() frees it
            // afterwards, so the object outlives its last shared reference for a short while.
            c->willBeDestroyed();
            c->deleteLater();
        };
        // The tear-down touches views and the web engine, which live on the main thread; a
        // background holder's last release is carried out there.
        if (VLDispatch::isMainThread())
            dispose();
        else
            VLDispatch::mainAsync(dispose);
    });
}

VLViewControllerNavigator *VLViewController::navigator() const
{
    return m_navigator;
}

void VLViewController::setNavigator(VLViewControllerNavigator *navigator)
{
    m_navigator = navigator;
}

void VLViewController::loadRequest(const QString &url)
{
    m_isLoading = true;
    setUrl(url);
    if (m_delegate)
        m_delegate->controllerDidUpdateUrl(this, url);
    // The address stands in only for a blank title, so a title already set stays during the new
    // load.
    if (title().trimmed().isEmpty())
        setTitle(VLShownHost::addressText(m_url));
    // Tested again, as the first notice may have cleared the delegate. The title is reported even
    // when it did not change.
    if (m_delegate)
        m_delegate->controllerDidUpdateTitle(this, title());
}

QString VLViewController::description() const
{
    const QString base = QStringLiteral("<%1: 0x%2>")
                             .arg(QString::fromLatin1(metaObject()->className()))
                             .arg(quintptr(this), 0, 16);
    // The two-argument arg() fills both places in one pass, so a title containing "%2" appears as
    // it is.
    return base + QStringLiteral(" title: %1; url: %2").arg(title(), m_url);
}

void VLViewController::setUrl(const QString &url)
{
    // Qt treats a null and an empty string as equal, so the null state is compared too: going from
    // "" to QString() is still a change and emits.
    if (url == m_url && url.isNull() == m_url.isNull())
        return;
    m_url = url;
    emit urlChanged(m_url);
}

void VLViewController::willBeDestroyed()
{
    // Loading stops before the address is cleared. Clearing a non-null address emits urlChanged,
    // so connected slots still run during tear-down.
    stopLoading();
    setUrl(QString());
    m_snapshot = QImage();
    KVSubviewController::willBeDestroyed();
}
