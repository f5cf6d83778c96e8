#pragma once

#include "core/CloudApp/CloudAppMessageHandler.h"

#include <QElapsedTimer>
#include <QTimer>

#include <functional>
#include <memory>

class FileSyncCloudApp;

// The push notices of the user's cloud folder ("disk"): each says that the folder changed on the
// service, and the notify block has the engine fetch the changes. Asking blocks the main thread
// until the engine's thread takes the request, so notices that come close together make one
// call: the block runs on a later turn, never inside the notice; between the end of one call and
// the start of the next lies at least VLCloudTiming::fileSyncUpdateMs; a notice that arrives while
// a call waits joins it. Every notice is followed by a call that starts after it arrived, so no
// change is left unfetched. Without a block the notices wait (CloudAppMessageHandler) until one is
// set and handleAllCachedMessages() runs. Main thread only.
class FileSyncCloudAppMessageHandler : public CloudAppMessageHandler {
public:
    using FileSyncNotifyBlock = std::function<void()>;

    explicit FileSyncCloudAppMessageHandler(const std::shared_ptr<FileSyncCloudApp> &cloudApp);
    ~FileSyncCloudAppMessageHandler() override;

    void setFileSyncNotifyBlockForPush(FileSyncNotifyBlock block)
    {
        m_fileSyncNotifyBlockForPush = std::move(block);
    }
    const FileSyncNotifyBlock &fileSyncNotifyBlockForPush() const { return m_fileSyncNotifyBlockForPush; }

    bool canHandleNewMessageFromPushEngineNow() const override { return bool(m_fileSyncNotifyBlockForPush); }
    // An accepted notice: a call of the block is due (its content says nothing more).
    void handleMessageFromPushEngine(const QVariantMap &data) override;
    // Whether a call of the block waits for its turn.
    bool isNotifyPending() const { return m_notifyTimer.isActive(); }

private:
    void notify();

    FileSyncNotifyBlock m_fileSyncNotifyBlockForPush;
    QTimer m_notifyTimer;
    // Since the end of the last call; invalid before the first.
    QElapsedTimer m_sinceLastNotify;
};
