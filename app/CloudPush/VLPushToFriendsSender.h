#pragma once

#include "core/CloudApp/CloudResult.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class VLBrowserHost;

// What the people form sends through: the send-to target that opened it. The form takes the
// sender as its child, so the sender goes with the form. Main thread only.
class VLPushToFriendsSender : public QObject {
    Q_OBJECT
public:
    using ResultBlock = std::function<void(const CloudResult &result)>;
    using QObject::QObject;

    // Sends the item to those addresses (as the form builds them) with the message (null: none);
    // result gets the facade's answer unchanged, or NotSignedIn (nobody signed in) or BadItem (no
    // image) when the send stops before the facade.
    virtual void sendToFriends(const QStringList &targets, const QString &message, ResultBlock result) = 0;
    // The browser the form shows over; null when it has gone.
    virtual VLBrowserHost *browser() const = 0;
};
