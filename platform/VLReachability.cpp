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
    QObject::connect(info, &QNetworkInformation::reachabilityChanged,
        [](QNetworkInformation::Reachability r) { lastReachability = r; });
    QObject::connect(info, &QNetworkInformation::transportMediumChanged,
        [](QNetworkInformation::TransportMedium m) { lastMedium = m; });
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
