/*
 * Builds a gesture from its configured text, turning each letter between the dashes into a
 * direction value in the order written.
 */
#include "core/Gesture/Gesture.h"

#include <QStringList>

Gesture Gesture::gestureWithNameCommandStrokes(
    const QString &name, const QString &command, const QString &strokes)
{
    Gesture gesture;
    gesture.m_name = name;
    gesture.m_command = command;
    if (strokes.isNull())
        return gesture;
    // An empty but non-null text splits into one empty piece, which matches no letter and leaves
    // the list empty.
    for (const QString &piece : strokes.split(QLatin1Char('-'))) {
        if (piece == QLatin1String("U"))
            gesture.m_gestureStrokes.append(GestureDirectionUp);
        else if (piece == QLatin1String("D"))
            gesture.m_gestureStrokes.append(GestureDirectionDown);
        else if (piece == QLatin1String("L"))
            gesture.m_gestureStrokes.append(GestureDirectionLeft);
        else if (piece == QLatin1String("R"))
            gesture.m_gestureStrokes.append(GestureDirectionRight);
    }
    return gesture;
}
