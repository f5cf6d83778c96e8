#pragma once

// Network reachability: QNetworkInformation when a backend loads; otherwise the network counts as
// reachable and Wi-Fi is read from /sys/class/net (an interface with a "wireless" entry whose
// operstate is "up"). Call from any thread.
class VLReachability {
public:
    static bool isReachable();
    static bool isWiFi();
};
