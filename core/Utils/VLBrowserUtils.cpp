/*
 * Recognises picture addresses by their ending and turns requests to open a text into a
 * notification, so that callers need no reference to whoever acts on it.
 */
#include "core/Utils/VLBrowserUtils.h"

#include "platform/VLNotificationCenter.h"

#include <QStringList>

const QString VLOpenUrlNotification = QStringLiteral("vlcmd:open_url");
const QString VLURLKey = QStringLiteral("key:url");
const QString VLTabKey = QStringLiteral("key:newTab");

bool VLBrowserUtils::URLIsResource(const QString &url)
{
    static const QStringList imageExtensions = {
        QStringLiteral("png"),
        QStringLiteral("jpg"),
        QStringLiteral("gif"),
        QStringLiteral("bmp"),
        QStringLiteral("PNG"),
        QStringLiteral("JPG"),
        QStringLiteral("GIF"),
        QStringLiteral("BMP"),
    };
    // A text without a dot is its own last piece, so "png" alone passes, while "a.png/" yields
    // "png/" and fails.
    const QString extension = url.section(QLatin1Char('.'), -1);
    return imageExtensions.contains(extension);
}

void VLBrowserUtils::openUrlOrSearchInNewTab(const QString &text, bool newTab)
{
    VLNotificationCenter::defaultCenter().post(
        VLOpenUrlNotification, {}, QVariantMap { { VLURLKey, text }, { VLTabKey, newTab } });
}
