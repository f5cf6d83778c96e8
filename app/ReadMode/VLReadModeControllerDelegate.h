#pragma once

#include <QVariantMap>

class VLReadModeController;

// The presenter of the reading view. On the close it gets {"url": the page being read, the one at
// the top of the view (empty when none was shown)}, with "place" (VLReadModeController::placeScript)
// when the reader had moved from the top of the article; and {"vl-newtab": "Yes", "url": the link}
// when the reader follows a link. It closes the reading view in either case. Main thread.
class VLReadModeControllerDelegate {
public:
    virtual ~VLReadModeControllerDelegate() = default;
    virtual void VLReadModeControllerDidFinishWith(VLReadModeController *controller, const QVariantMap &info)
        = 0;
};
