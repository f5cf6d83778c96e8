#pragma once

class VLAddressProgressDelegate;

// The progress the address bar shows while a page loads. It is simulated: each tick moves the
// value a hundredth of the way from where it is to 1 (after n ticks from 0 it is 1 - 0.99^n), and
// the end of the load sets it to exactly 1. Ticks while finished change nothing.
//
// Main thread only.
class VLAddressProgressStrategy {
public:
    // One tick: progress += (1 - progress) / 100, then the delegate is told; nothing when finished.
    void updateProgress();
    // Stores the state; finishing shows exactly 1 and tells the delegate, running again changes
    // nothing else.
    void setFinished(bool finished);
    bool finished() const { return m_finished; }
    // Back to 0 without telling the delegate.
    void resetProgress() { m_progress = 0; }
    void notifyProgressChanged();

    float progress() const { return m_progress; }
    // Stores without telling the delegate.
    void setProgress(float progress) { m_progress = progress; }
    // Not owned.
    VLAddressProgressDelegate *delegate() const { return m_delegate; }
    void setDelegate(VLAddressProgressDelegate *delegate) { m_delegate = delegate; }

private:
    float m_progress = 0;
    VLAddressProgressDelegate *m_delegate = nullptr;
    bool m_finished = false;
};
