/*
 * Plays sounds through VLSoundPlayer. The named sounds look up a bundled wav resource and hand its
 * path to playSound(), so they all take one route.
 */
#include "core/Utils/VLSoundUtils.h"

#include "platform/VLBundle.h"
#include "platform/VLSoundPlayer.h"

void VLSoundUtils::playSound(const QString &path)
{
    VLSoundPlayer::play(path);
}

void VLSoundUtils::playSuccessSound()
{
    playSound(VLBundle::pathForResource(QStringLiteral("success"), QStringLiteral("wav")));
}

void VLSoundUtils::playFailSound()
{
    playSound(VLBundle::pathForResource(QStringLiteral("fail"), QStringLiteral("wav")));
}

void VLSoundUtils::playPushSound()
{
    playSound(VLBundle::pathForResource(QStringLiteral("apple_push"), QStringLiteral("wav")));
}
