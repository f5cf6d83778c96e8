/*
 * Turns bursts of folder notices into spaced calls of one block: handleMessageFromPushEngine()
 * starts a single-shot timer, and notify() runs the block when it fires.
 */
#include "core/CloudApp/FileSyncCloudAppMessageHandler.h"

#include "core/CloudApp/FileSyncCloudApp.h"
#include "core/Core/VLCloudTiming.h"

#include <algorithm>

FileSyncCloudAppMessageHandler::FileSyncCloudAppMessageHandler(
    const std::shared_ptr<FileSyncCloudApp> &cloudApp)
    : CloudAppMessageHandler(cloudApp)
{
    m_notifyTimer.setSingleShot(true);
    m_notifyTimer.callOnTimeout([this] { notify(); });
}

FileSyncCloudAppMessageHandler::~FileSyncCloudAppMessageHandler() = default;

void FileSyncCloudAppMessageHandler::handleMessageFromPushEngine(const QVariantMap &)
{
    if (m_notifyTimer.isActive())
        return;
    const qint64 interval = VLCloudTiming::current().fileSyncUpdateMs;
    // With an interval of 3000 ms and 1000 ms gone since the last call ended, the wait is 2000 ms;
    // after 5000 ms the difference is negative and becomes 0. Even 0 goes through the timer, so
    // the block runs from the event loop.
    const qint64 wait
        = m_sinceLastNotify.isValid() ? std::max<qint64>(0, interval - m_sinceLastNotify.elapsed()) : 0;
    m_notifyTimer.start(int(wait));
}

void FileSyncCloudAppMessageHandler::notify()
{
    // A block taken away meanwhile drops the call.
    const FileSyncNotifyBlock block = m_fileSyncNotifyBlockForPush;
    if (!block)
        return;
    block();
    // Started after the block returns, so time spent inside it does not count toward the interval.
    m_sinceLastNotify.start();
}
