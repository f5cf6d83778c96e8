#include "platform/VLReachability.h"

#include "platform/VLDispatch.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkInformation>

#include <atomic>

namespace {

enum class BackendState { NotTried, Loaded, Unavailable };

// The backend's answers, copied into atomics on the main thread (where its signals arrive) so that
// any thread can read them without touching the backend object.
std::atomic<BackendState> backendState { BackendState::NotTried };
std::atomic<bool> backendReportsReachability { false };
std::atomic<bool> backendReportsMedium { false };
std::atomic<bool> backendReportsMetered { false };
std::atomic<bool> lastMetered { false };
std::atomic<QNetworkInformation::Reachability> lastReachability {
    QNetworkInformation::Reachability::Unknown
};
std::atomic<QNetworkInformation::TransportMedium> lastMedium {
    QNetworkInformation::TransportMedium::Unknown
};

// Loads the backend once, on the main thread only; other threads see whatever state is there.
BackendState ensureBackend()
{
    BackendState state = backendState.load();
    if (state != BackendState::NotTried || !VLDispatch::isMainThread())
        return state;

    QNetworkInformation *info = nullptr;
    if (QNetworkInformation::loadDefaultBackend())
        info = QNetworkInformation::instance();
    if (!info) {
        backendState = BackendState::Unavailable;
        return BackendState::Unavailable;
    }
    backendReportsReachability = info->supports(QNetworkInformation::Feature::Reachability);
    backendReportsMedium = info->supports(QNetworkInformation::Feature::TransportMedium);
    lastReachability = info->reachability();
    lastMedium = info->transportMedium();
    backendReportsMetered = info->supports(QNetworkInformation::Feature::Metered);
    lastMetered = info->isMetered();
    QObject::connect(info, &QNetworkInformation::reachabilityChanged,
        [](QNetworkInformation::Reachability r) { lastReachability = r; });
    QObject::connect(info, &QNetworkInformation::transportMediumChanged,
        [](QNetworkInformation::TransportMedium m) { lastMedium = m; });
    QObject::connect(
        info, &QNetworkInformation::isMeteredChanged, [](bool metered) { lastMetered = metered; });
    backendState = BackendState::Loaded;
    return BackendState::Loaded;
}

} // namespace

bool VLReachability::isReachable()
{
    if (ensureBackend() != BackendState::Loaded || !backendReportsReachability)
        return true;
    return lastReachability.load() != QNetworkInformation::Reachability::Disconnected;
}

bool VLReachability::isWiFi()
{
    if (ensureBackend() == BackendState::Loaded && backendReportsMedium)
        return lastMedium.load() == QNetworkInformation::TransportMedium::WiFi;
    return isWiFiUpUnder(QStringLiteral("/sys/class/net"));
}

bool VLReachability::isUnmetered()
{
    if (ensureBackend() == BackendState::Loaded) {
        if (backendReportsMetered)
            return !lastMetered.load();
        if (backendReportsMedium) {
            const QNetworkInformation::TransportMedium medium = lastMedium.load();
            return medium == QNetworkInformation::TransportMedium::WiFi
                || medium == QNetworkInformation::TransportMedium::Ethernet;
        }
    }
    return isUnmeteredUpUnder(QStringLiteral("/sys/class/net"));
}

namespace {

QByteArray readTrimmed(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.read(64).trimmed() : QByteArray();
}

} // namespace

bool VLReachability::isUnmeteredUpUnder(const QString &netClassPath)
{
    if (isWiFiUpUnder(netClassPath))
        return true;
    const QDir root(netClassPath);
    const QStringList interfaces = root.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &name : interfaces) {
        const QString folder = root.filePath(name) + QLatin1Char('/');
        if (name.startsWith(QLatin1String("wwan")) || QFileInfo::exists(folder + QLatin1String("wireless"))
            || QFileInfo::exists(folder + QLatin1String("qmi"))
            || QFileInfo::exists(folder + QLatin1String("device/usbmisc")))
            continue;
        if (!QFileInfo::exists(folder + QLatin1String("device")))
            continue; // loopback, bridges, tunnels: no link of their own
        if (readTrimmed(folder + QLatin1String("type")) == "1"
            && readTrimmed(folder + QLatin1String("operstate")) == "up")
            return true;
    }
    return false;
}

bool VLReachability::isWiFiUpUnder(const QString &netClassPath)
{
    const QDir root(netClassPath);
    const QStringList interfaces = root.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &name : interfaces) {
        const QString folder = root.filePath(name);
        if (!QFileInfo::exists(folder + QLatin1String("/wireless")))
            continue;
        QFile operstate(folder + QLatin1String("/operstate"));
        if (operstate.open(QIODevice::ReadOnly) && operstate.readAll().trimmed() == "up")
            return true;
    }
    return false;
}
