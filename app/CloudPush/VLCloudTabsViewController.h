#pragma once

#include "core/Core/VLViewController.h"

// The cloud tabs page ("vl://cloudtabs"): the tabs open on the user's other devices. Until the
// cloud services are part of the build it is an empty page under its title. Loading sends no
// address or title event (the browser titles the page itself).
//
// Main thread only.
class VLCloudTabsViewController : public VLViewController {
    Q_OBJECT
public:
    Q_INVOKABLE VLCloudTabsViewController(
        const QString &nibName, const QString &nibBundle, QObject *viewController, QObject *parentController);

    void loadRequest(const QString &url) override;
    void loadView() override;
};
