/*
 * Asks the kernel for an interface's hardware address through an ioctl on a short-lived datagram
 * socket, which serves only as a handle for the request. A failed name check, socket or ioctl
 * returns its own text in place of the address.
 */
#include "core/Utils/MACAddress.h"

#include <QByteArray>

#include <cstring>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

const QString MACAddress::NoInterfaceFailure = QStringLiteral("if_nametoindex failure");
const QString MACAddress::InfoFailure = QStringLiteral("sysctl mgmtInfoBase failure");
const QString MACAddress::BufferFailure = QStringLiteral("buffer allocation failure");
const QString MACAddress::ReadFailure = QStringLiteral("sysctl msgBuffer failure");

QString MACAddress::getMacAddress()
{
    return getMacAddressOfInterface(QStringLiteral("en0"));
}

QString MACAddress::getMacAddressOfInterface(const QString &interfaceName)
{
    const QByteArray name = interfaceName.toLocal8Bit();
    if (name.isEmpty() || name.size() >= IFNAMSIZ || if_nametoindex(name.constData()) == 0)
        return NoInterfaceFailure;
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0)
        return InfoFailure;
    struct ifreq request;
    // The zeroes also terminate the name, which is copied below without its end; the length check
    // above leaves room for one.
    std::memset(&request, 0, sizeof request);
    std::memcpy(request.ifr_name, name.constData(), static_cast<size_t>(name.size()));
    const int rc = ioctl(fd, SIOCGIFHWADDR, &request);
    close(fd);
    if (rc < 0)
        return ReadFailure;
    // Unsigned, so that a byte such as 0xAB prints as "AB" without sign extension.
    const auto *b = reinterpret_cast<const unsigned char *>(request.ifr_hwaddr.sa_data);
    return QString::asprintf("%02X:%02X:%02X:%02X:%02X:%02X", b[0], b[1], b[2], b[3], b[4], b[5]);
}
