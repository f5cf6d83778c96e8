// The sound output, a module of its own: VLSoundPlayer loads it on the first sound, so that a
// session that plays none maps neither Qt Multimedia nor the audio system's client libraries.
// Plain C entry points, as the loader finds them by name.
#include <QAudioDevice>
#include <QCoreApplication>
#include <QMediaDevices>
#include <QSoundEffect>
#include <QUrl>

extern "C" {

Q_DECL_EXPORT bool vl_sound_has_output()
{
    return !QMediaDevices::audioOutputs().isEmpty();
}

// Starts the sound at the address (UTF-8: "qrc:/..." or "file:///...") without waiting for it.
Q_DECL_EXPORT void vl_sound_play(const char *address)
{
    // Each call gets its own effect (sounds may overlap); it deletes itself once it has played
    // or failed to load.
    auto *effect = new QSoundEffect(qApp);
    QObject::connect(effect, &QSoundEffect::statusChanged, effect, [effect] {
        if (effect->status() == QSoundEffect::Ready)
            effect->play();
        else if (effect->status() == QSoundEffect::Error)
            effect->deleteLater();
    });
    QObject::connect(effect, &QSoundEffect::playingChanged, effect, [effect] {
        if (!effect->isPlaying())
            effect->deleteLater();
    });
    effect->setSource(QUrl(QString::fromUtf8(address)));
}

} // extern "C"
