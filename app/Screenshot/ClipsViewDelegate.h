#pragma once

#include <QString>

class ClipsView;

// The owner of the region clip. Main thread. Both calls come once the overlay has left the screen.
class ClipsViewDelegate {
public:
    virtual ~ClipsViewDelegate() = default;
    // OK: savedPath is the new picture's file, or empty when saving failed (error says why).
    virtual void dismissWithClickedOkButton(
        ClipsView * /*view*/, const QString & /*savedPath*/, const QString & /*error*/)
    { }
    virtual void dismissWithClickedCancelButton(ClipsView * /*view*/) { }
};
