#include "app/QuickAccess/QDMainViewController.h"

#include "app/MainPage/VLPlaceholderPageView.h"
#include "core/Core/VLViewControllerDelegate.h"
#include "core/Settings/VLPreferences.h"
#include "platform/VLLocalization.h"

QDMainViewController::QDMainViewController(
    const QString &nibName, const QString &nibBundle, QObject *viewController, QObject *parentController)
    : VLViewController(nibName, nibBundle, viewController, parentController)
{
    setTitle(VLLocalizedString(QStringLiteral("qd_tab_title")));
    setNeedToShowGesture(true);
}

void QDMainViewController::loadRequest(const QString &url)
{
    VLViewController::loadRequest(url);
    setIsLoading(false);
    if (url == QStringLiteral("vl://home#0"))
        setUrl(VLPreferredHomePage);
}

void QDMainViewController::loadView()
{
    setView(new VLPlaceholderPageView(this));
}

void QDMainViewController::viewDidAppear(bool animated)
{
    VLViewController::viewDidAppear(animated);
    if (delegate())
        delegate()->controllerDidUpdateTitle(this, VLLocalizedString(QStringLiteral("qd_tab_title")));
}
