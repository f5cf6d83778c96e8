#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <memory>
#include <optional>

class CloudApp;

// Receives the push notices of one cloud app: the "data" of a "SyncMessage" whose "user_id" and
// "app_id" (texts) name the app's user and the app, and whose "message" is a JSON text. Notices of
// other users or apps, and notices whose fields have the wrong type, are ignored. An accepted
// notice is handled at once when the handler can (canHandleNewMessageFromPushEngineNow()), else it
// waits, in arrival order, until handleAllCachedMessages(). The app is not owned: notices that
// arrive after it went are ignored. Main thread only.
class CloudAppMessageHandler {
public:
    explicit CloudAppMessageHandler(const std::shared_ptr<CloudApp> &cloudApp);
    virtual ~CloudAppMessageHandler();
    CloudAppMessageHandler(const CloudAppMessageHandler &) = delete;
    CloudAppMessageHandler &operator=(const CloudAppMessageHandler &) = delete;

    // Whether data is a well-formed notice of this app's user and app.
    bool shouldHandlePushMessage(const QVariantMap &data) const;
    // The data's "message" text read as a JSON object; nothing when it is not one.
    static std::optional<QJsonObject> getMessageDicFromPushMessage(const QVariantMap &data);

    virtual bool canHandleNewMessageFromPushEngineNow() const { return true; }
    virtual void handleMessageFromPushEngine(const QVariantMap &data);
    // Every app notice of the push channel comes here.
    void newMessageFromPushEngine(const QVariantMap &data);
    virtual void handleAllCachedMessages();

    int waitingMessageCount() const { return int(m_newPushEngineMessages.size()); }
    std::shared_ptr<CloudApp> cloudApp() const { return m_cloudApp.lock(); }

private:
    // Notices that wait for the handler beyond this many push out the oldest.
    static constexpr int kMaximumWaiting = 256;

    QList<QVariantMap> m_newPushEngineMessages;
    std::weak_ptr<CloudApp> m_cloudApp;
};
