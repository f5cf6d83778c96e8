/*
 * Steps the simulated load progress and passes every new value on to the delegate, if one is set.
 */
#include "core/Core/VLAddressProgressStrategy.h"

#include "core/Core/VLAddressProgressDelegate.h"

void VLAddressProgressStrategy::updateProgress()
{
    if (m_finished)
        return;
    // The step shrinks with the distance left: from 0.5 one tick gives 0.505.
    m_progress += (1.0f - m_progress) / 100.0f;
    notifyProgressChanged();
}

void VLAddressProgressStrategy::setFinished(bool finished)
{
    // Passing false leaves the value where it is, so ticks after a finished load start from 1
    // unless resetProgress() came first.
    m_finished = finished;
    if (finished) {
        m_progress = 1.0f;
        notifyProgressChanged();
    }
}

void VLAddressProgressStrategy::notifyProgressChanged()
{
    if (m_delegate)
        m_delegate->notifyProgressChanged(m_progress);
}
