#pragma once

#include <QString>

// The application's short sounds. Silent when there is no audio output. GUI thread only.
class VLSoundUtils {
public:
    static void playSound(const QString &path); // nothing for an empty or unplayable path
    static void playSuccessSound(); // resource "success" of type "wav"
    static void playFailSound(); // "fail"
    static void playPushSound(); // "apple_push": a received item
};
