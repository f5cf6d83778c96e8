/*
 * Answers whether the network is reachable, on WiFi or unmetered, from any thread and without
 * waiting for a backend to load. loadInBackground() reads the plugins on a worker and then has the
 * main thread load Qt's network backend, whose signals keep a set of atomics up to date. The
 * queries read only those atomics. Until the backend is loaded, or where it lacks a feature,
 * isReachable() answers true and the other two look at the interfaces under /sys/class/net.
 */
#include "platform/VLReachability.h"

#include "platform/VLDispatch.h"
#include "platform/VLWorker.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibrary>
#include <QLibraryInfo>
#include <QNetworkInformation>

#include <atomic>

namespace {

// Leaves NotTried once; Loaded and Unavailable are final.
enum class BackendState { NotTried, Loaded, Unavailable };

// The backend's answers, copied into atomics on the main thread (where its signals arrive) so that
// any thread can read them without touching the backend object.
std::atomic<BackendState> backendState { BackendState::NotTried };
// Support is kept apart from the values, because Unknown or false alone would not tell whether the
// backend reports the feature at all.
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

// The backend's state as loaded so far; any thread.
BackendState ensureBackend()
{
    return backendState.load();
}

// Loads the backend once, on the main thread, once its plugins were read (loadInBackground()).
void loadBackend()
{
    if (backendState.load() != BackendState::NotTried)
        return;

    QNetworkInformation *info = nullptr;
    if (QNetworkInformation::loadDefaultBackend())
        info = QNetworkInformation::instance();
    if (!info) {
        backendState = BackendState::Unavailable;
        return;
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
    // Set last: a thread that sees Loaded then also sees the support flags and first values stored
    // above.
    backendState = BackendState::Loaded;
}

} // namespace

void VLReachability::loadInBackground(std::function<void()> prepare)
{
    static bool asked = false;
    // A later call ends here, and its prepare function is never run.
    if (asked)
        return;
    asked = true;
    // Dropped at the quit with the rest of what has not started.
    static auto *const worker = new VLWorker(
        { QStringLiteral("network information"), VLWorker::Runner::Pool, VLWorker::AtQuit::Drop });
    worker->post([prepare = std::move(prepare)] {
        if (prepare)
            prepare();
        // The plugins stay mapped: the main thread's loading finds them in memory.
        const QDir plugins(
            QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/networkinformation"));
        for (const QString &file : plugins.entryList({ QStringLiteral("*.so") }, QDir::Files)) {
            QLibrary library(plugins.filePath(file));
            // Destroying a QLibrary does not unload the library, so it outlives this local object.
            // A file that fails to load is passed over.
            library.load();
        }
        VLDispatch::mainAsync([] { loadBackend(); });
    });
}

bool VLReachability::backendTried()
{
    // Also true when the attempt ended without a backend.
    return backendState.load() != BackendState::NotTried;
}

bool VLReachability::isReachable()
{
    // With nothing known the answer is true, so a caller is not kept from trying.
    if (ensureBackend() != BackendState::Loaded || !backendReportsReachability)
        return true;
    // Unknown and merely local connectivity count as reachable too.
    return lastReachability.load() != QNetworkInformation::Reachability::Disconnected;
}

bool VLReachability::isWiFi()
{
    // Once the backend reports the medium its answer is final: an Unknown medium gives false, with
    // no look at the interfaces.
    if (ensureBackend() == BackendState::Loaded && backendReportsMedium)
        return lastMedium.load() == QNetworkInformation::TransportMedium::WiFi;
    return isWiFiUpUnder(QStringLiteral("/sys/class/net"));
}

bool VLReachability::isUnmetered()
{
    if (ensureBackend() == BackendState::Loaded) {
        // The metered flag goes before the medium: a WiFi link reported as metered gives false
        // here, though the medium alone would give true.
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
    // A file that cannot be opened gives an empty array, which matches none of the values compared
    // below.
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
        // Any of these marks rules an interface out before its state is read. A wireless one needs
        // no second look, since the call above found none that is up.
        if (name.startsWith(QLatin1String("wwan")) || QFileInfo::exists(folder + QLatin1String("wireless"))
            || QFileInfo::exists(folder + QLatin1String("qmi"))
            || QFileInfo::exists(folder + QLatin1String("device/usbmisc")))
            continue;
        if (!QFileInfo::exists(folder + QLatin1String("device")))
            continue; // loopback, bridges, tunnels: no link of their own
        // Both must match exactly, so a state other than "up", including "unknown", does not
        // count.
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
        // The kernel ends the value with a newline, hence the trimming. An interface that is not
        // up does not end the search.
        if (operstate.open(QIODevice::ReadOnly) && operstate.readAll().trimmed() == "up")
            return true;
    }
    return false;
}
