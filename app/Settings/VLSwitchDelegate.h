#pragma once

class VLSwitch;

// Told after every tap on a switch and every release of a drag, with the state the switch took
// (which may be the one it had).
class VLSwitchDelegate {
public:
    virtual ~VLSwitchDelegate() = default;
    virtual void switchControlValueDidChange(VLSwitch *switchControl) = 0;
};
