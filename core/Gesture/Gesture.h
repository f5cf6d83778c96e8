#pragma once

#include <QList>
#include <QString>

// Directions of a stroke (screen coordinates, y growing downward).
enum GestureDirection {
    GestureDirectionUp = 1,
    GestureDirectionDown = 2,
    GestureDirectionLeft = 3,
    GestureDirectionRight = 4
};

// A configured mouse gesture: the directions of its strokes and the notification it posts.
class Gesture {
public:
    // strokes: "U", "D", "L", "R" joined by "-" ("D-R": down, then right); other pieces are
    // skipped, and a null text gives no directions.
    static Gesture gestureWithNameCommandStrokes(
        const QString &name, const QString &command, const QString &strokes);

    const QString &name() const { return m_name; }
    void setName(const QString &name) { m_name = name; }
    const QString &command() const { return m_command; }
    void setCommand(const QString &command) { m_command = command; }
    const QList<int> &gestureStrokes() const { return m_gestureStrokes; }
    void setGestureStrokes(const QList<int> &strokes) { m_gestureStrokes = strokes; }

private:
    QString m_name;
    QString m_command;
    QList<int> m_gestureStrokes;
};
