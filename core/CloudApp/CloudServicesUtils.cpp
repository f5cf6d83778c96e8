/*
 * Derives the device id used with the cloud and builds requests for the transfer service. The two
 * request functions encode their values as a form or as JSON and hand the body to
 * transferRequest(), which sets the headers and the sending policy they share. The host setting is
 * read again for each request. Starting the request is left to the caller.
 */
#include "core/CloudApp/CloudServicesUtils.h"

#include "core/Account/VLAccountForm.h"
#include "core/Library/Network/VLServiceRequest.h"
#include "platform/VLServiceSettings.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

const QString kTransferHostKey = QStringLiteral("transferHost");
const QString kSharePath = QStringLiteral("/share");
const QString kDevicePath = QStringLiteral("/transfile/device");
constexpr int kDigestInputBytes = 16;

// A POST to the transfer service that closes its connection once answered (the service expects
// no persistent connections), is never repeated, and carries the given body type.
VLServiceRequest *transferRequest(const QString &path, const QByteArray &body, const QByteArray &contentType)
{
    auto *request = new VLServiceRequest(
        CloudServicesUtils::transferHost(), path, body, CloudServicesUtils::requestTimeoutMs);
    request->setHeader("Connection", "close");
    request->setHeader("Content-Type", contentType);
    // Each of them acts at the service (an item announced, a share mailed): sent once.
    request->policy().mayResend = false;
    return request;
}

} // namespace

QString CloudServicesUtils::formateDeviceID(const QString &deviceId)
{
    // Cut and padded as bytes, so a multi-byte character may be split at byte 16; the digest input
    // is 16 bytes long either way. Ids that agree in their first 16 bytes get the same result.
    QByteArray input = deviceId.toUtf8().left(kDigestInputBytes);
    input.append(kDigestInputBytes - input.size(), '\0');
    QByteArray id = QCryptographicHash::hash(input, QCryptographicHash::Md5);
    // 20100 is 0x4E84, so 0x4E and 0x84 follow the 16 digest bytes; with the two zero bytes that
    // makes 20 bytes, or 40 digits.
    id.append(char(platformCode >> 8));
    id.append(char(platformCode & 0xFF));
    id.append(2, '\0');
    return QString::fromLatin1(id.toHex());
}

QString CloudServicesUtils::transferHost()
{
    return VLServiceSettings::stringValue(kTransferHostKey);
}

QByteArray CloudServicesUtils::formBodyWithPostValues(const QStringList &values)
{
    VLAccountForm form;
    // Testing i + 1 keeps at(i + 1) in range: of five values the pairs 0-1 and 2-3 are added and
    // the fifth is not.
    for (qsizetype i = 0; i + 1 < values.size(); i += 2)
        form.add(values.at(i), values.at(i + 1));
    return form.body();
}

QByteArray CloudServicesUtils::jsonBodyWithPostValues(const QVariantMap &values)
{
    return QJsonDocument(QJsonObject::fromVariantMap(values)).toJson(QJsonDocument::Compact);
}

VLServiceRequest *CloudServicesUtils::getFormDataRequestWithPostValuesShare(
    const QStringList &values, bool share)
{
    return transferRequest(
        share ? kSharePath : kDevicePath, formBodyWithPostValues(values), VLServiceRequest::formContentType);
}

VLServiceRequest *CloudServicesUtils::getJsonDataRequestWithPostValues(const QVariantMap &values)
{
    return transferRequest(kSharePath, jsonBodyWithPostValues(values), QByteArrayLiteral("application/json"));
}
