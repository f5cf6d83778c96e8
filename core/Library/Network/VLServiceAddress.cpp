/*
 * Answers what kind of address a URL is, from its parsed scheme and host alone, without a network
 * lookup. isServiceHost() compares the host with the configured services, while the other checks
 * need no settings. VLServiceRequest::mayFetch() combines them, so a change here alters which
 * requests and redirects are sent.
 */
#include "core/Library/Network/VLServiceAddress.h"

#include "platform/VLBundle.h"
#include "platform/VLServiceSettings.h"

#include <QHostAddress>
#include <QRegularExpression>
#include <QStringList>
#include <QVariantMap>

namespace {

bool isOneOf(const QString &scheme, std::initializer_list<const char *> schemes)
{
    // An exact comparison is enough, because QUrl gives schemes in lower case.
    for (const char *candidate : schemes) {
        if (scheme == QLatin1String(candidate))
            return true;
    }
    return false;
}

// The settings that hold a service's address: "...Host", "...HostCn", "...HostCom" (not the
// "...HostHeader" texts). Some of them hold a bare host name (the start page, the Wi-Fi check);
// those have no scheme and are left out where the value is read.
const QStringList &serviceHostKeys()
{
    // The key names are gathered once, on first use, from the bundled defaults; a key missing
    // there is not looked at. The values are read on each check, so a changed address counts at
    // once.
    static const QStringList keys = [] {
        static const QRegularExpression hostKey(QStringLiteral("Host(Cn|Com)?$"));
        QStringList found;
        const QVariantMap defaults
            = VLBundle::propertyListResource(QStringLiteral("ServiceSettings")).toMap();
        for (auto it = defaults.cbegin(); it != defaults.cend(); ++it) {
            if (hostKey.match(it.key()).hasMatch())
                found.append(it.key());
        }
        return found;
    }();
    return keys;
}

} // namespace

bool VLServiceAddress::isLoopbackHost(const QString &host)
{
    QString name = host.toLower();
    // QHostAddress does not parse the bracketed form, so "[::1]" becomes "::1".
    if (name.startsWith(QLatin1Char('[')) && name.endsWith(QLatin1Char(']')))
        name = name.mid(1, name.size() - 2);
    if (name == QLatin1String("localhost"))
        return true;
    const QHostAddress address(name);
    return !address.isNull() && address.isLoopback();
}

bool VLServiceAddress::isServiceHost(const QUrl &url)
{
    const QString host = url.host().toLower();
    if (host.isEmpty())
        return false;
    for (const QString &key : serviceHostKeys()) {
        // A bare host name parses as a path with an empty scheme, so the next test skips it.
        const QUrl base(VLServiceSettings::stringValue(key).trimmed());
        if (isOneOf(base.scheme(), { "http", "https", "ws", "wss" }) && base.host().toLower() == host)
            return true;
    }
    return false;
}

bool VLServiceAddress::isSecureOrLoopback(const QUrl &url)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme();
    if (isOneOf(scheme, { "https", "wss" }))
        return true;
    return isOneOf(scheme, { "http", "ws" }) && isLoopbackHost(url.host());
}

bool VLServiceAddress::isWebAddress(const QUrl &url)
{
    return url.isValid() && !url.host().isEmpty() && isOneOf(url.scheme(), { "http", "https" });
}
