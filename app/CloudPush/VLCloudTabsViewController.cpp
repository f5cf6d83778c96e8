#include "app/CloudPush/VLCloudTabsViewController.h"

#include "app/MainPage/VLPlaceholderPageView.h"

VLCloudTabsViewController::VLCloudTabsViewController(
    const QString &nibName, const QString &nibBundle, QObject *viewController, QObject *parentController)
    : VLViewController(nibName, nibBundle, viewController, parentController)
{ }

void VLCloudTabsViewController::loadRequest(const QString & /*url*/)
{
    // The page's own address is made by the cloud services; there is nothing to load without them.
    setIsLoading(false);
}

void VLCloudTabsViewController::loadView()
{
    setView(new VLPlaceholderPageView(this));
}
