#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariantMap>

class VLServiceRequest;

// The cloud's id of this device and the requests of the transfer service.
class CloudServicesUtils {
public:
    // The platform code of this build (a tablet); it fills bytes 16 and 17 of every device id.
    static constexpr quint16 platformCode = 20100;

    // The cloud's id of this device: the MD5 digest of the first 16 bytes of the id's UTF-8 (a
    // shorter id padded with zero bytes), then the platform code high byte first and two zero
    // bytes, as 40 lower-case hexadecimal digits. Every id of this build ends in "4e840000".
    static QString formateDeviceID(const QString &deviceId);

    // A form POST to the transfer service ("/share" when share, else "/transfile/device"), not
    // yet started. values alternate names and values; a last name without a value is left out.
    static VLServiceRequest *getFormDataRequestWithPostValuesShare(const QStringList &values, bool share);
    // A JSON POST of values to the transfer service's "/share", not yet started.
    static VLServiceRequest *getJsonDataRequestWithPostValues(const QVariantMap &values);

    // The UTF-8 form body of values as the form request sends it: pairs in order, every byte but
    // the unreserved characters percent-encoded ("+", "&" and "=" arrive as typed).
    static QByteArray formBodyWithPostValues(const QStringList &values);
    // The compact UTF-8 JSON body of the JSON request.
    static QByteArray jsonBodyWithPostValues(const QVariantMap &values);

    // What both requests send with: a time-out of 30 s and the transfer service's base address
    // (the service setting "transferHost").
    static constexpr int requestTimeoutMs = 30000;
    static QString transferHost();
};
