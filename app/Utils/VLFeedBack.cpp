/*
 * Builds the feedback page's address from the "feedbackHost" setting, recognises that page in a
 * web view, fills its form by script and asks the service for replies. The setting is read anew on
 * each use, and both the address builder and the page test strip its trailing slashes, so the path
 * built here passes the test. The check for replies goes through the shared network manager, whose
 * answers arrive as notifications matched by request index.
 */
#include "app/Utils/VLFeedBack.h"

#include "core/Settings/VLNetworkManager.h"
#include "core/Utils/AppUtils.h"
#include "core/Utils/VLMachine.h"
#include "core/Utils/VLProjectConfig.h"
#include "core/Web/VLJSBridge.h"
#include "core/Web/VLWebView.h"
#include "platform/VLNotificationCenter.h"
#include "platform/VLServiceSettings.h"

#include <QJsonDocument>
#include <QSysInfo>
#include <QUrl>

#include <memory>

namespace {

// Shared by all checks, so an observer also hears the answers to other checks and has to compare
// the index.
const QString kFeedbackCheckNotification = QStringLiteral("vl:feedback_check_answer");

} // namespace

bool VLFeedBack::isFeedbackPage(const QUrl &url)
{
    // An empty setting gives a URL without a scheme, which the next test refuses.
    const QUrl base(VLServiceSettings::stringValue(QStringLiteral("feedbackHost")).trimmed());
    if (base.scheme() != QLatin1String("http") && base.scheme() != QLatin1String("https"))
        return false;
    // The default ports are filled in before comparing, so an https address with an explicit 443
    // equals one without a port.
    if (url.scheme() != base.scheme() || url.host() != base.host()
        || url.port(base.scheme() == QLatin1String("https") ? 443 : 80)
            != base.port(base.scheme() == QLatin1String("https") ? 443 : 80))
        return false;
    QString basePath = base.path();
    while (basePath.endsWith(QLatin1Char('/')))
        basePath.chop(1);
    // A base path of "/help/" gives "/help/feedback". That path and "/help/feedback/feedback.php"
    // match, while "/help/feedbacks" does not, because a longer path has to go on with a slash.
    const QString pagePath = basePath + QStringLiteral("/feedback");
    const QString path = url.path();
    return path == pagePath || path.startsWith(pagePath + QLatin1Char('/'));
}

// The first of each pair has to equal an element id in the page's form, since the script looks the
// field up by it.
QList<QPair<QString, QString>> VLFeedBack::feedbackFormValues()
{
    return {
        { QStringLiteral("app_name"),
            VLProjectConfig::currentProjectType() == 1 ? QStringLiteral("1") : QStringLiteral("7") },
        { QStringLiteral("sdk"), QSysInfo::productVersion() },
        { QStringLiteral("deviceid"), AppUtils::deviceId() },
        { QStringLiteral("device_model"), VLMachine::machineModel() },
        { QStringLiteral("package_name"), AppUtils::appIdentifier() },
        { QStringLiteral("version_code"), AppUtils::currentBuild() },
        { QStringLiteral("version_name"), AppUtils::currentVersion() },
        { QStringLiteral("channelid"), QStringLiteral("0") },
    };
}

void VLFeedBack::javaScriptForFeedBack(VLWebView *webView)
{
    if (!webView || !isFeedbackPage(webView->url()))
        return;
    // Defined first because the calls below rely on it. For a missing id getElementById() gives
    // null and the assignment throws, which ends that one call's script.
    webView->runJavaScript(
        QStringLiteral("function VLSetElementValue(eId, val){document.getElementById(eId).value = val;}"));
    for (const auto &field : feedbackFormValues()) {
        // The two-argument arg() fills both places in one pass, so a "%2" inside a value is not
        // taken for a placeholder.
        webView->runJavaScript(
            QStringLiteral("VLSetElementValue(%1, %2)")
                .arg(VLJSBridge::stringLiteral(field.first), VLJSBridge::stringLiteral(field.second)));
    }
}

// Compares the beginning alone: "zh-Hant-TW" gives "zh-Hans" too, and an empty preference gives
// "en".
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
    // Without this a base ending in a slash would give a double slash before "feedback", and the
    // path would no longer match isFeedbackPage().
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
    // The index has to be known before the observer can filter by it, so this relies on the answer
    // being posted after createGetRequest() has returned.
    const int index = network->createGetRequest(
        { { VLNetworkNotificationType, kFeedbackCheckNotification }, { VLNetworkRequestURL, url } });
    // One observer per check, gone with its answer.
    auto token = std::make_shared<VLNotificationCenter::Token>(0);
    *token = VLNotificationCenter::defaultCenter().addObserver(token.get(), kFeedbackCheckNotification,
        [token, index, callback](const VLNotification &notification) {
            if (notification.userInfo.value(VLNetworkRequestIndex).toInt() != index)
                return;
            VLNotificationCenter::defaultCenter().removeObserver(*token);
            // Stays invalid unless the request succeeded and its data parsed, so the callback is
            // told of failures as well.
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
