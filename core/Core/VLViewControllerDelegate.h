#pragma once

#include <QString>

class VLViewController;
struct VLWebError;

// The page events of a tab page; the browser controller is the only receiver. Every event comes
// on the main thread with the sending page controller first.
class VLViewControllerDelegate {
public:
    virtual ~VLViewControllerDelegate() = default;

    virtual void controllerDidStartLoad(VLViewController *controller) = 0;
    virtual void controllerDidFinishLoad(VLViewController *controller) = 0;
    virtual void controllerUpdateVisitedHistory(VLViewController *controller) = 0;
    virtual void controllerDidFailLoadWithError(VLViewController *controller, const VLWebError &error) = 0;
    virtual void controllerDidUpdateLoadingProgress(VLViewController *controller, float progress) = 0;
    virtual void controllerDidUpdateTitle(VLViewController *controller, const QString &title) = 0;
    virtual void controllerDidUpdateUrl(VLViewController *controller, const QString &url) = 0;
    virtual void controllerDidUpdateSupportReadmode(VLViewController *controller, bool support) = 0;
    // Whether the page may take a top-level navigation as its own; url is its current address.
    virtual bool controllerShouldOverrideUrlLoading(VLViewController *controller, const QString &url) = 0;
    virtual void controllerStartOrStopWatingView(VLViewController *controller, bool start) = 0;
};
