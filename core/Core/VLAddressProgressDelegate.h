#pragma once

// Receives each change of the address bar's simulated progress.
class VLAddressProgressDelegate {
public:
    virtual ~VLAddressProgressDelegate() = default;
    virtual void notifyProgressChanged(float progress) = 0;
};
