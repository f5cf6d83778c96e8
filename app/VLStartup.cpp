#include "app/VLStartup.h"

#include "core/Web/VLWebProfile.h"
#include "platform/VLProcessEnvironment.h"
#include "platform/VLReadAhead.h"
#include "platform/VLWorker.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QRegularExpression>

#include <algorithm>
#include <csignal>

Q_LOGGING_CATEGORY(lcStartup, "vl.app.startup")

void VLStartup::prepareProcess()
{
    std::signal(SIGPIPE, SIG_IGN);
}

QString VLStartup::displayProblem(const QProcessEnvironment &environment)
{
    const QString platform
        = environment.value(QStringLiteral("QT_QPA_PLATFORM")).section(QLatin1Char(':'), 0, 0);
    const QString wayland = environment.value(QStringLiteral("WAYLAND_DISPLAY"));
    const QString x11 = environment.value(QStringLiteral("DISPLAY"));
    const bool wantsWayland = platform.startsWith(QLatin1String("wayland"));
    const bool wantsX11 = platform == QLatin1String("xcb");
    if (!platform.isEmpty() && !wantsWayland && !wantsX11)
        return {}; // offscreen, vnc, eglfs and the like bring their own output
    if (!wayland.isEmpty() && !wantsX11)
        return {};
    if (x11.isEmpty() || wantsWayland)
        return QStringLiteral("vlbrowser: no display found (DISPLAY and WAYLAND_DISPLAY are unset); "
                              "start it in a graphical session or under Xvfb");
    // A local X display is a socket; when it is missing the toolkit would abort.
    static const QRegularExpression local(QStringLiteral("^(?:unix)?:(\\d+)(?:\\.\\d+)?$"));
    const QRegularExpressionMatch match = local.match(x11);
    if (match.hasMatch() && !QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X") + match.captured(1)))
        return QStringLiteral(
            "vlbrowser: cannot reach the display %1; start it in a graphical session or under "
            "Xvfb")
            .arg(x11);
    return {};
}

void VLStartup::prepareBeforeThreads()
{
    VLProcessEnvironment::prepareBeforeThreads(VLWebProfile::setUpFolder());
    QCoreApplication::setAttribute(Qt::AA_DisableShaderDiskCache);
}

QString VLStartup::shaderCacheFolder()
{
    QString folder = qEnvironmentVariable("MESA_SHADER_CACHE_DIR");
    if (folder.isEmpty()) {
        QString cache = qEnvironmentVariable("XDG_CACHE_HOME");
        if (cache.isEmpty())
            cache = QDir::homePath() + QStringLiteral("/.cache");
        folder = cache + QStringLiteral("/mesa_shader_cache");
    }
    return QFileInfo(folder).isDir() ? folder : QString();
}

QStringList VLStartup::readShaderCache(
    const QString &folder, qint64 budgetBytes, const std::function<bool()> &stop)
{
    QList<QFileInfo> files;
    QDirIterator entries(folder, QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (entries.hasNext()) {
        entries.next();
        files << entries.fileInfo();
    }
    std::stable_sort(files.begin(), files.end(),
        [](const QFileInfo &a, const QFileInfo &b) { return a.lastModified() > b.lastModified(); });
    QStringList read;
    qint64 left = budgetBytes;
    for (const QFileInfo &file : files) {
        if (stop && stop())
            break;
        if (file.size() > left)
            continue;
        QFile entry(file.filePath());
        if (!entry.open(QIODevice::ReadOnly))
            continue;
        left -= file.size();
        char block[65536];
        while (entry.read(block, sizeof block) > 0) { }
        read << file.filePath();
    }
    return read;
}

void VLStartup::warmShaderCacheInBackground()
{
    const QString platform = QGuiApplication::platformName();
    if (platform != QLatin1String("xcb") && !platform.startsWith(QLatin1String("wayland")))
        return;
    // Its own thread: the reads may wait for the disk. Dropped at the quit, which the reading
    // gives way to: nothing depends on it.
    static auto *const worker = new VLWorker(
        { QStringLiteral("shader cache warm-up"), VLWorker::Runner::OwnThread, VLWorker::AtQuit::Drop });
    worker->post([] {
        const QString folder = shaderCacheFolder();
        // More than a session's drawings need: their entries are a few megabytes.
        constexpr qint64 kBudgetBytes = 64 << 20;
        if (!folder.isNull())
            readShaderCache(folder, kBudgetBytes, [] { return worker->isQuitting(); });
    });
}

QList<VLStartup::ReadAheadGroup> VLStartup::readAheadGroups(
    const QByteArray &maps, const QProcessEnvironment &environment, const QString &home)
{
    QStringList mapped = VLReadAhead::mappedFiles(maps);
    // Many small libraries are whole after a few reads; the web engine's large one comes last.
    std::stable_sort(mapped.begin(), mapped.end(),
        [](const QString &a, const QString &b) { return QFileInfo(a).size() < QFileInfo(b).size(); });
    return {
        { VLReadAhead::cursorThemeFiles(environment, home), qint64(32) << 20 },
        { VLReadAhead::fontFamilyFiles(mapped), qint64(64) << 20 },
        { mapped, qint64(768) << 20 },
    };
}

void VLStartup::readAheadInBackground()
{
    const QString platform = QGuiApplication::platformName();
    if (platform != QLatin1String("xcb") && !platform.startsWith(QLatin1String("wayland")))
        return;
    static bool started = false;
    if (started)
        return;
    started = true;
    // Its own thread: the reads wait for the disk. Dropped at the quit, which the reading gives
    // way to: nothing depends on it.
    static auto *const worker
        = new VLWorker({ QStringLiteral("read-ahead"), VLWorker::Runner::OwnThread, VLWorker::AtQuit::Drop });
    worker->post([] {
        QElapsedTimer clock;
        clock.start();
        QFile maps(QStringLiteral("/proc/self/maps"));
        if (!maps.open(QIODevice::ReadOnly))
            return;
        qsizetype files = 0;
        qint64 bytesRead = 0;
        const QList<ReadAheadGroup> groups
            = readAheadGroups(maps.readAll(), QProcessEnvironment::systemEnvironment(), QDir::homePath());
        for (const ReadAheadGroup &group : groups) {
            const VLReadAhead::Result result
                = VLReadAhead::read(group.files, group.budgetBytes, [] { return worker->isQuitting(); });
            files += result.files.size();
            bytesRead += result.bytesRead;
        }
        qCInfo(lcStartup).noquote() << QStringLiteral(
            "read ahead: %1 files looked at, %2 MiB from the disk in %3 ms")
                                           .arg(files)
                                           .arg(double(bytesRead) / (1 << 20), 0, 'f', 1)
                                           .arg(clock.elapsed());
    });
}

void VLStartup::connectSessionBusInBackground()
{
    const QString platform = QGuiApplication::platformName();
    if (platform != QLatin1String("xcb") && !platform.startsWith(QLatin1String("wayland")))
        return;
    // The connection is the toolkit's shared one: whichever thread asks first makes it, and the
    // main thread's later request is answered from it. A quit meanwhile waits for the attempt.
    static auto *const worker
        = new VLWorker({ QStringLiteral("session bus"), VLWorker::Runner::Pool, VLWorker::AtQuit::Drop });
    worker->post([] { QDBusConnection::sessionBus(); });
}
