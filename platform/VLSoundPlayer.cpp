/*
 * Plays sounds through a separately loaded library. The first query or playback resolves its two C
 * functions, and the outcome, found or not, is kept for the rest of the process. A playback
 * request goes to the observer, then through the path and output checks, and reaches the library
 * as a UTF-8 URL.
 */
#include "platform/VLSoundPlayer.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLibrary>
#include <QLoggingCategory>
#include <QUrl>

Q_LOGGING_CATEGORY(lcSound, "vl.platform.sound")

namespace {

std::function<void(const QString &)> &playObserver()
{
    static std::function<void(const QString &)> observer;
    return observer;
}

// The sound output module's entry points; null when it cannot be loaded (then nothing plays).
struct SoundOutput {
    bool (*hasOutput)() = nullptr;
    void (*play)(const char *address) = nullptr;
};

const SoundOutput &soundOutput()
{
    // Loaded on the first use and never unloaded (its effects live on in the event loop).
    static const SoundOutput output = [] {
        QStringList candidates;
#ifdef VL_SOUND_MODULE_PATH
        candidates << QStringLiteral(VL_SOUND_MODULE_PATH);
#endif
        candidates << QCoreApplication::applicationDirPath() + QStringLiteral("/../platform/libvlsound.so")
                   << QStringLiteral("vlsound");
        QString error;
        for (const QString &candidate : candidates) {
            QLibrary library(candidate);
            SoundOutput loaded;
            // A candidate counts only when both symbols resolve; otherwise the next one is tried.
            // The pointers outlive the local QLibrary, whose destructor doesn't unload the module.
            if (library.load()) {
                loaded.hasOutput = reinterpret_cast<bool (*)()>(library.resolve("vl_sound_has_output"));
                loaded.play = reinterpret_cast<void (*)(const char *)>(library.resolve("vl_sound_play"));
                if (loaded.hasOutput && loaded.play)
                    return loaded;
            }
            error = library.errorString();
        }
        qCWarning(lcSound) << "no sound output: the sound module cannot be loaded:" << error;
        return SoundOutput {};
    }();
    return output;
}

} // namespace

void VLSoundPlayer::setPlayObserverForTesting(std::function<void(const QString &path)> observer)
{
    playObserver() = std::move(observer);
}

bool VLSoundPlayer::hasAudioOutput()
{
    const SoundOutput &output = soundOutput();
    return output.hasOutput && output.hasOutput();
}

bool VLSoundPlayer::play(const QString &path)
{
    if (playObserver())
        playObserver()(path);
    // hasAudioOutput() must stay ahead of the call below: it shows that the module was loaded, and
    // the loader gives both pointers or neither.
    if (path.isEmpty() || !QFileInfo::exists(path) || !hasAudioOutput())
        return false;
    const QUrl url = path.startsWith(QLatin1String(":/")) ? QUrl(QStringLiteral("qrc") + path)
                                                          : QUrl::fromLocalFile(path);
    // The encoded bytes are a temporary that dies with this statement, so the module has to copy
    // them during the call, as vl_sound_play() does with fromUtf8().
    soundOutput().play(url.toString(QUrl::FullyEncoded).toUtf8().constData());
    return true;
}
