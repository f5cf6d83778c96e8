#pragma once

#include <QVariantMap>

class VLReadModeController;

// The presenter of the reading view. It gets {"url": the last page shown} (empty when none was)
// on the close, and {"vl-newtab": "Yes", "url": the link} when the reader follows a link; it
// closes the reading view in either case. Main thread.
class VLReadModeControllerDelegate {
public:
    virtual ~VLReadModeControllerDelegate() = default;
    virtual void VLReadModeControllerDidFinishWith(VLReadModeController *controller, const QVariantMap &info)
        = 0;
};
