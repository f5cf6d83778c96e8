#include "core/CloudApp/CloudServicesUtils.h"

#include <QCryptographicHash>

QString CloudServicesUtils::formateDeviceID(const QString &deviceId)
{
    return QString::fromLatin1(QCryptographicHash::hash(deviceId.toUtf8(), QCryptographicHash::Sha1).toHex());
}
