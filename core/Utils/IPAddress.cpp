/*
 * Collects the IPv4 addresses of the interfaces that are up into three parallel tables and answers
 * queries by index. GetIPAddresses() turns the system's list into records, and
 * GetIPAddressesFromRecords() filters those into the tables, so the filtering itself needs no
 * system call for the list. getIPAddress() refills the tables on every call; the index queries
 * only read what the last refill left.
 */
#include "core/Utils/IPAddress.h"

#include "platform/VLAssert.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <cstdio>

namespace {

struct Tables {
    std::array<QString, IPAddress::MaxAddresses> ifNames;
    std::array<QString, IPAddress::MaxAddresses> ipNames;
    std::array<std::uint32_t, IPAddress::MaxAddresses> ipAddrs {};
    // Both the count of filled entries and the next free slot: valid indexes run from 0 to next -
    // 1.
    int next = 0;
};

Tables &tables()
{
    VL_ASSERT_MAIN_THREAD();
    static Tables t;
    return t;
}

} // namespace

void IPAddress::FreeAddresses()
{
    tables() = Tables();
}

void IPAddress::GetIPAddressesFromRecords(const std::vector<InterfaceRecord> &records)
{
    Tables &t = tables();
    t = Tables();
    QString previous;
    for (const InterfaceRecord &record : records) {
        const QString name = record.name.section(QLatin1Char(':'), 0, 0);
        // Only neighbours are compared, and a down interface is remembered too: "eth0" down
        // followed by "eth0:1" up keeps neither.
        if (name == previous)
            continue;
        previous = name;
        if (!record.up)
            continue;
        if (t.next >= MaxAddresses)
            break;
        in_addr addr;
        addr.s_addr = record.address;
        char text[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &addr, text, sizeof text);
        t.ifNames[t.next] = name;
        t.ipNames[t.next] = QString::fromLatin1(text);
        t.ipAddrs[t.next] = record.address;
        ++t.next;
    }
}

void IPAddress::GetIPAddresses()
{
    // Cleared first, so that a failed listing leaves empty tables instead of earlier addresses.
    FreeAddresses();
    struct ifaddrs *list = nullptr;
    if (getifaddrs(&list) != 0) {
        std::perror("socket failed");
        return;
    }
    std::vector<InterfaceRecord> records;
    for (struct ifaddrs *it = list; it; it = it->ifa_next) {
        if (!it->ifa_addr || it->ifa_addr->sa_family != AF_INET)
            continue;
        const auto *sin = reinterpret_cast<const sockaddr_in *>(it->ifa_addr);
        records.push_back(
            { QString::fromLocal8Bit(it->ifa_name), sin->sin_addr.s_addr, (it->ifa_flags & IFF_UP) != 0 });
    }
    // The records hold their own copies of the names and addresses, so the list can go now.
    freeifaddrs(list);
    GetIPAddressesFromRecords(records);
}

QString IPAddress::getIPAddress()
{
    FreeAddresses();
    GetIPAddresses();
    const Tables &t = tables();
    return t.next > 1 ? t.ipNames[1] : QStringLiteral("(null)");
}

int IPAddress::nextAddr()
{
    return tables().next;
}

QString IPAddress::ifName(int index)
{
    return index >= 0 && index < tables().next ? tables().ifNames[index] : QString();
}

QString IPAddress::ipName(int index)
{
    return index >= 0 && index < tables().next ? tables().ipNames[index] : QString();
}

std::uint32_t IPAddress::ipAddr(int index)
{
    return index >= 0 && index < tables().next ? tables().ipAddrs[index] : 0;
}
