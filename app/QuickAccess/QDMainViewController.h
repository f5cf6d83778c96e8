#pragma once

#include "core/Core/VLViewController.h"

// The quick-access home page ("vl://home", "vl://home#0"). Until the tiles are part of the build it
// is an empty page under its tab title, which it reports each time it comes on screen.
//
// Main thread only.
class QDMainViewController : public VLViewController {
    Q_OBJECT
public:
    Q_INVOKABLE QDMainViewController(
        const QString &nibName, const QString &nibBundle, QObject *viewController, QObject *parentController);

    // The base steps; "vl://home#0" (the start page after tabs that were not restored) then reads
    // as "vl://home".
    void loadRequest(const QString &url) override;
    void loadView() override;
    void viewDidAppear(bool animated) override;
    void showGestrue(bool show) { setNeedToShowGesture(show); }
};
