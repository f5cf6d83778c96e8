#pragma once

#include "core/Gesture/Gesture.h"

#include <QList>
#include <QVariantMap>

#include <optional>

// The configured gestures, from the resource "VLGesture" of type "plist": gesture name ->
// {"cmd": command, "gesture": strokes}, in the dictionary's key order. A missing or empty resource
// leaves no gestures. Not thread-safe; used on the GUI thread.
class GestureConfig {
public:
    GestureConfig(); // initGestures()
    // Configures from a dictionary of that form instead (tests, other sources).
    explicit GestureConfig(const QVariantMap &configuration);

    void initGestures();

    // The first gesture whose directions equal the list, element by element.
    std::optional<Gesture> recoginze(const QList<int> &strokes) const;

    const QList<Gesture> &gestures() const { return m_gestures; }
    void setGestures(const QList<Gesture> &gestures) { m_gestures = gestures; }

private:
    void load(const QVariantMap &configuration);

    QList<Gesture> m_gestures;
};
