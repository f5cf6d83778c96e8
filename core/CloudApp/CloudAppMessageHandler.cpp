/*
 * Filters push notices for one cloud app and passes the accepted ones to a virtual handler, at
 * once or after a wait. newMessageFromPushEngine() is the entry: it asks
 * shouldHandlePushMessage(), then either calls handleMessageFromPushEngine() or adds to
 * m_newPushEngineMessages. The class does not drain that queue by itself, so whoever makes the
 * handler ready must call handleAllCachedMessages().
 */
#include "core/CloudApp/CloudAppMessageHandler.h"

#include "core/CloudApp/CloudApp.h"
#include "core/CloudApp/CloudAppManager.h"

#include <QJsonDocument>

namespace {

// The stored type counts, not whether it converts: a missing key gives an invalid QVariant and is
// refused, and so is the number 42, though toString() would make "42" of it.
bool isText(const QVariant &value)
{
    return value.typeId() == QMetaType::QString;
}

} // namespace

CloudAppMessageHandler::CloudAppMessageHandler(const std::shared_ptr<CloudApp> &cloudApp)
    : m_cloudApp(cloudApp)
{ }

CloudAppMessageHandler::~CloudAppMessageHandler() = default;

bool CloudAppMessageHandler::shouldHandlePushMessage(const QVariantMap &data) const
{
    const std::shared_ptr<CloudApp> app = m_cloudApp.lock();
    if (!app || !app->appManager())
        return false;
    const QVariant user = data.value(QStringLiteral("user_id"));
    const QVariant appId = data.value(QStringLiteral("app_id"));
    if (!isText(user) || !isText(appId) || !isText(data.value(QStringLiteral("message"))))
        return false;
    return user.toString() == app->appManager()->userID() && appId.toString() == app->appName();
}

std::optional<QJsonObject> CloudAppMessageHandler::getMessageDicFromPushMessage(const QVariantMap &data)
{
    const QVariant message = data.value(QStringLiteral("message"));
    if (!isText(message))
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(message.toString().toUtf8());
    // Text that does not parse gives a null document, so this one test refuses it together with
    // arrays.
    if (!document.isObject())
        return std::nullopt;
    return document.object();
}

void CloudAppMessageHandler::handleMessageFromPushEngine(const QVariantMap &)
{ }

void CloudAppMessageHandler::newMessageFromPushEngine(const QVariantMap &data)
{
    if (!shouldHandlePushMessage(data))
        return;
    if (canHandleNewMessageFromPushEngineNow()) {
        handleMessageFromPushEngine(data);
        return;
    }
    if (m_newPushEngineMessages.size() >= kMaximumWaiting)
        m_newPushEngineMessages.removeFirst();
    m_newPushEngineMessages.append(data);
}

void CloudAppMessageHandler::handleAllCachedMessages()
{
    if (!canHandleNewMessageFromPushEngineNow())
        return;
    // Emptied before the loop, so that a notice queued during handling goes into the new list and
    // does not change the one being iterated.
    const QList<QVariantMap> waiting = std::exchange(m_newPushEngineMessages, {});
    for (const QVariantMap &data : waiting)
        handleMessageFromPushEngine(data);
}
