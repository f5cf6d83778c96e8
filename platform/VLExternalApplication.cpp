/*
 * Checks an address against the caller's schemes and passes it to QDesktopServices only after that
 * check; an empty list refuses every address.
 */
#include "platform/VLExternalApplication.h"

#include <QDesktopServices>

bool VLExternalApplication::canOpenURL(const QUrl &url, const QStringList &allowedSchemes)
{
    return url.isValid() && !url.scheme().isEmpty()
        && allowedSchemes.contains(url.scheme(), Qt::CaseInsensitive);
}

bool VLExternalApplication::openURL(const QUrl &url, const QStringList &allowedSchemes)
{
    return canOpenURL(url, allowedSchemes) && QDesktopServices::openUrl(url);
}
