#pragma once

#include <QString>

#include <functional>

// Plays short sounds (WAV) without waiting for them: a resource path (":/sounds/x.wav") or a file
// path. Silent, never blocking and never failing loudly, when the system has no audio output
// (offscreen test runs, servers). GUI thread only.
class VLSoundPlayer {
public:
    // Starts the sound; false when the path is empty or missing or no audio output exists.
    static bool play(const QString &path);
    static bool hasAudioOutput();
    // Tests: told of every sound asked for (its path), whether or not it can play; empty: none.
    static void setPlayObserverForTesting(std::function<void(const QString &path)> observer);
};
