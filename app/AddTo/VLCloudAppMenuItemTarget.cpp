/*
 * Picks one of three outcomes for a link: a sign-in question, a notice or a request for the device
 * chooser. Each path ends in finish(); with the question it waits for the alert, with the other
 * two it follows at once.
 */
#include "app/AddTo/VLCloudAppMenuItemTarget.h"

#include "app/AddTo/VLLeftTopMenuController.h"
#include "app/Base/VLBrowserHost.h"
#include "core/Account/VLAccountManager.h"
#include "platform/VLAlertView.h"
#include "platform/VLLocalization.h"

VLCloudAppMenuItemTarget::VLCloudAppMenuItemTarget(VLBrowserHost *browser)
    : m_browser(browser)
{ }

void VLCloudAppMenuItemTarget::sendURL()
{
    QWidget *owner = m_browser ? m_browser->browserView() : nullptr;
    if (VLAccountManager::sharedInstance()->isDefaultUser()) {
        auto *alert = new VLAlertView(owner, VLLocalizedString(QStringLiteral("error")),
            VLLocalizedString(QStringLiteral("vl4_devices_no_login")),
            VLLocalizedString(QStringLiteral("cancel")), { VLLocalizedString(QStringLiteral("ok")) });
        alert->show([this](int index) {
            if (index == 1 && m_browser)
                m_browser->didTapinAvatarImage();
            finish();
        });
        // An alert destroyed without an answer must release this object too. After an answer
        // finish() may run a second time, which deleteLater() allows.
        connect(alert, &QObject::destroyed, this, &VLCloudAppMenuItemTarget::finish);
        return;
    }
    if (m_url.trimmed().isEmpty()) {
        if (owner)
            VLLeftTopMenuController::showTipView(
                owner, QString(), VLLocalizedString(QStringLiteral("cloud_push_invalid_link")));
        finish();
        return;
    }
    showDeviceChooser();
    finish();
}

void VLCloudAppMenuItemTarget::showDeviceChooser()
{
    emit deviceChooserRequested(m_url, m_urlTitle);
}

void VLCloudAppMenuItemTarget::finish()
{
    // Deferred, because finish() is called from inside this object's own methods and callbacks.
    deleteLater();
}
