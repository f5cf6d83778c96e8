/*
 * Loads the gestures from a dictionary and finds one by its directions. Both constructors end in
 * the same load, which replaces the whole list.
 */
#include "core/Gesture/GestureConfig.h"

#include "platform/VLBundle.h"

GestureConfig::GestureConfig()
{
    initGestures();
}

GestureConfig::GestureConfig(const QVariantMap &configuration)
{
    load(configuration);
}

void GestureConfig::initGestures()
{
    load(VLBundle::propertyListResource(QStringLiteral("VLGesture")).toMap());
}

void GestureConfig::load(const QVariantMap &configuration)
{
    m_gestures.clear();
    // A value that is not a dictionary becomes an empty map and still adds a gesture, without
    // command or directions.
    for (auto it = configuration.constBegin(); it != configuration.constEnd(); ++it) {
        const QVariantMap entry = it.value().toMap();
        const QVariant strokes = entry.value(QStringLiteral("gesture"));
        m_gestures.append(
            Gesture::gestureWithNameCommandStrokes(it.key(), entry.value(QStringLiteral("cmd")).toString(),
                strokes.isNull() ? QString() : strokes.toString()));
    }
}

std::optional<Gesture> GestureConfig::recoginze(const QList<int> &strokes) const
{
    // Length and order both count: down, right matches neither down alone nor right, down.
    for (const Gesture &gesture : m_gestures)
        if (gesture.gestureStrokes() == strokes)
            return gesture;
    return std::nullopt;
}
