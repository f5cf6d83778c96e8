#pragma once

#include <QString>

#include <functional>

// Network reachability: QNetworkInformation when a backend loads; otherwise the network counts as
// reachable and Wi-Fi is read from /sys/class/net (an interface with a "wireless" entry whose
// operstate is "up"). Call from any thread.
//
// QNetworkInformation may only be loaded on the main thread, and loading it reads its plugins
// from the disk and connects to the system bus: loadInBackground() does the reading and the
// connecting on a worker first, then loads it on the main thread. Every answer before that (and
// every answer of a program that never asks for it) is the fallback's. A backend that does not
// report reachability or the transport medium leaves that answer to the fallback too.
// Reachable means online, or connected to a local or site network; only a backend that reports
// "disconnected" makes the network unreachable (an unknown state counts as reachable).
class VLReachability {
public:
    // Reads the backends' plugins and runs prepare (the program connects to the system bus there)
    // on a worker, then loads the backend on the main thread. Once per process; main thread.
    static void loadInBackground(std::function<void()> prepare);
    // Whether the backend was loaded, or found unavailable, by loadInBackground().
    static bool backendTried();

    static bool isReachable();
    static bool isWiFi();
    // A link that costs nothing by the byte: the backend's "metered" flag when it reports one, else
    // Wi-Fi or wired Ethernet (mobile links count as metered).
    static bool isUnmetered();

    // The fallback Wi-Fi test over a folder laid out like /sys/class/net (one folder per
    // interface); a separate function so that it can be checked on a made-up tree.
    static bool isWiFiUpUnder(const QString &netClassPath);
    // The fallback unmetered test over the same kind of folder: an interface that is up and is
    // Wi-Fi, or is a physical Ethernet device ("type" 1 with a "device" entry) that is not a
    // mobile modem ("wwan" names, a "qmi" entry, or a modem's "device/usbmisc" control node).
    static bool isUnmeteredUpUnder(const QString &netClassPath);
};
