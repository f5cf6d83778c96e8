#include "app/Utils/VLFeedBack.h"

#include "core/Settings/VLNetworkManager.h"
#include "core/Utils/AppUtils.h"
#include "platform/VLNotificationCenter.h"
#include "platform/VLServiceSettings.h"

#include <QJsonDocument>
#include <QUrl>

#include <memory>

namespace {

const QString kFeedbackCheckNotification = QStringLiteral("vl:feedback_check_answer");

} // namespace

void VLFeedBack::javaScriptForFeedBack(VLWebView * /*webView*/)
{ }

QString VLFeedBack::feedbackLanguage(const QString &preferredLanguage)
{
    return preferredLanguage.startsWith(QStringLiteral("zh")) ? QStringLiteral("zh-Hans")
                                                              : QStringLiteral("en");
}

QString VLFeedBack::feedbackUrl(int action)
{
    QString base = VLServiceSettings::stringValue(QStringLiteral("feedbackHost")).trimmed();
    // Only a base with a web scheme makes an address; never a relative one.
    const QUrl baseUrl(base);
    if (action == 0 || base.isEmpty()
        || (baseUrl.scheme() != QLatin1String("http") && baseUrl.scheme() != QLatin1String("https")))
        return QString();
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    const QString actionText = action == 1 ? QStringLiteral("check")
        : action == 2                      ? QStringLiteral("get")
                                           : QString();
    return base
        + QStringLiteral("/feedback/feedback.php?deviceid=%1&lang=%2&action=%3")
              .arg(AppUtils::deviceId(), feedbackLanguage(AppUtils::currentPreferredLanguage()), actionText);
}

void VLFeedBack::checkFeedback(Callback callback)
{
    const QString url = feedbackUrl(1);
    if (!callback || url.isEmpty())
        return;
    VLNetworkManager *network = VLNetworkManager::sharedInstance();
    const int index = network->createGetRequest(
        { { VLNetworkNotificationType, kFeedbackCheckNotification }, { VLNetworkRequestURL, url } });
    // One observer per check, gone with its answer.
    auto token = std::make_shared<VLNotificationCenter::Token>(0);
    *token = VLNotificationCenter::defaultCenter().addObserver(token.get(), kFeedbackCheckNotification,
        [token, index, callback](const VLNotification &notification) {
            if (notification.userInfo.value(VLNetworkRequestIndex).toInt() != index)
                return;
            VLNotificationCenter::defaultCenter().removeObserver(*token);
            QVariant answer;
            if (notification.userInfo.value(VLNetworkRequestSuccess).toBool()) {
                QJsonParseError error;
                const QJsonDocument document = QJsonDocument::fromJson(
                    notification.userInfo.value(VLNetworkRequestData).toByteArray(), &error);
                if (error.error == QJsonParseError::NoError)
                    answer = document.toVariant();
            }
            callback(answer);
        });
}
