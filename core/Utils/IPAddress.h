#pragma once

#include <QString>

#include <array>
#include <cstdint>
#include <vector>

// The IPv4 addresses of the interfaces that are up, kept in three process-wide tables of at most
// 8 entries (entry i of each describes the same interface). The tables are shared and unguarded:
// main thread only (asserted in checking builds).
class IPAddress {
public:
    static constexpr int MaxAddresses = 8;

    // One IPv4 interface record as the system lists it.
    struct InterfaceRecord {
        QString name; // may carry an alias suffix ("eth0:1")
        std::uint32_t address; // network order
        bool up;
    };

    // The second kept address as dotted decimal text, or "(null)" when fewer than two interfaces
    // were kept (the text a C formatter prints for a null string).
    static QString getIPAddress();

    // Refills the tables from the system's interface list.
    static void GetIPAddresses();
    // Refills the tables from the given records: alias names count as their base interface, a
    // name equal to the previous one is skipped, interfaces that are down are skipped, and at
    // most 8 are kept.
    static void GetIPAddressesFromRecords(const std::vector<InterfaceRecord> &records);
    static void FreeAddresses();

    static int nextAddr();
    static QString ifName(int index); // empty when out of range
    static QString ipName(int index); // empty when out of range
    static std::uint32_t ipAddr(int index);
};
