#pragma once

#include <QString>

// The link-level address of the interface "en0" as "%02X:%02X:%02X:%02X:%02X:%02X" (17
// characters), or one of the failure texts below, returned in place of an address. Callers accept
// only a 17-character text as an address. Thread-safe.
class MACAddress {
public:
    static QString getMacAddress();
    static QString getMacAddressOfInterface(const QString &interfaceName);

    static const QString NoInterfaceFailure; // "if_nametoindex failure"
    static const QString InfoFailure; // "sysctl mgmtInfoBase failure"
    static const QString BufferFailure; // "buffer allocation failure"
    static const QString ReadFailure; // "sysctl msgBuffer failure"
};
