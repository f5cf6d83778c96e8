#include "platform/VLSoundPlayer.h"

#include <QAudioDevice>
#include <QCoreApplication>
#include <QFileInfo>
#include <QMediaDevices>
#include <QSoundEffect>
#include <QUrl>

namespace {

std::function<void(const QString &)> &playObserver()
{
    static std::function<void(const QString &)> observer;
    return observer;
}

} // namespace

void VLSoundPlayer::setPlayObserverForTesting(std::function<void(const QString &path)> observer)
{
    playObserver() = std::move(observer);
}

bool VLSoundPlayer::hasAudioOutput()
{
    return !QMediaDevices::audioOutputs().isEmpty();
}

bool VLSoundPlayer::play(const QString &path)
{
    if (playObserver())
        playObserver()(path);
    if (path.isEmpty() || !QFileInfo::exists(path) || !hasAudioOutput())
        return false;
    const QUrl url = path.startsWith(QLatin1String(":/")) ? QUrl(QStringLiteral("qrc") + path)
                                                          : QUrl::fromLocalFile(path);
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
    effect->setSource(url);
    return true;
}
