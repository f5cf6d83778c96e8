#pragma once

#include "core/CloudApp/VLCloudTabsSink.h"
#include "core/CloudApp/VLPushEngine.h"
#include "core/Utils/VLSingleton.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

// The cloud facade: the push channel, device binding and the items other devices and other
// people send. Handlers and answer blocks are called on the main thread.
//
// The push channel binds the device as the guest ("0") or as the signed-in user, and reopens 2 s
// after a failure or close. Notices from other people reach the user-send block; the cloud apps
// that take the other notices, and the fetches of sent items, are not part of the build yet: a
// fetch answers on a later turn with a failure code, as it does when nobody is signed in. While
// the facade lives, the tab publisher (VLTabSyncManager) hands its changes to the facade's tab
// sink. Main thread only.
class CloudAppDelegate : public VLSingleton, public VLPushEngineDelegate {
    VL_SINGLETON(CloudAppDelegate)
public:
    // An item another device of the user sent: cloud path, type ("link", "text", "image"),
    // sending device id, screen name (may be empty). The answer is ignored.
    using SendFilePathChangeNotifyBlock = std::function<int(
        const QString &path, const QString &type, const QString &deviceId, const QString &screenName)>;
    // A share from another person: avatar address, nickname, type, message text, link.
    using UserSendNotifyBlock = std::function<void(const QString &avatarUrl, const QString &nickName,
        const QString &type, const QString &message, const QString &link)>;
    using URLReturnBlock = std::function<void(int code, const QString &url)>;
    using FileReturnBlock = std::function<void(int code)>;

    // The failure code of a fetch that found nobody signed in.
    static constexpr int NotSignedIn = -1;

    // Makes the process's facade; connects nothing.
    static CloudAppDelegate *buildInstance() { return sharedInstance(); }

    // Opens the push channel as the current user ("0" for the guest) unless it is open for them.
    void startPushEngine();
    void closePushEngine();
    bool isPushEngineOpen() const { return m_pushEngine->isOpen(); }
    // The user the channel was last started for; empty after a failure or close.
    QString pushUser() const { return m_lastPushUser.value_or(QString()); }
    VLPushEngine *pushEngine() const { return m_pushEngine.get(); }
    // Shorter durations for tests: the channel's and the delay before reopening it.
    void setPushTimingForTesting(const VLPushTiming &timing, int reconnectDelayMs);

    // The push engine's report.
    void connectDidSuccess() override;
    void connectDidFail() override;
    void connectDidClose() override;
    void connectDidReceiveMessage(const QVariantMap &data, const QString &protocol) override;

    // The user changed: the signed-in user's cloud services are set up, or the guest's torn down.
    void accountChange();
    int accountChanges() const { return m_accountChanges; }

    void setSendFilePathChangeNotifyBlock(SendFilePathChangeNotifyBlock block)
    {
        m_sendFilePathChange = std::move(block);
    }
    const SendFilePathChangeNotifyBlock &sendFilePathChangeNotifyBlock() const
    {
        return m_sendFilePathChange;
    }
    void setUserSendNotifyBlock(UserSendNotifyBlock block) { m_userSend = std::move(block); }
    const UserSendNotifyBlock &userSendNotifyBlock() const { return m_userSend; }

    // Fetch a sent link, or store a sent text or image at the destination; the block gets 0 on
    // success.
    void getURLFromNameFromDeviceIDWithReturnBlock(
        const QString &path, const QString &deviceId, URLReturnBlock block);
    void getTextFromNameToLocalFilePathFromDeviceIDWithReturnBlock(
        const QString &path, const QString &destination, const QString &deviceId, FileReturnBlock block);
    void getImageForNameToLocalFilePathFromDeviceIDWithReturnBlock(
        const QString &path, const QString &destination, const QString &deviceId, FileReturnBlock block);

private:
    CloudAppDelegate();
    ~CloudAppDelegate() override;
    void reconnectLater();

    std::unique_ptr<VLPushEngine> m_pushEngine;
    // The tab publisher keeps only a weak reference: it stops with the facade.
    std::shared_ptr<VLCloudTabsSink> m_tabsSink = std::make_shared<VLCloudTabsSink>();
    std::optional<QString> m_lastPushUser;
    int m_reconnectDelayMs = 2000;
    // Expires with the facade, so that a reconnect queued on the main loop does not outlive it.
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
    int m_accountChanges = 0;
    SendFilePathChangeNotifyBlock m_sendFilePathChange;
    UserSendNotifyBlock m_userSend;
};
