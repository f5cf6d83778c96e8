#pragma once

#include <QWidget>

class QLabel;

// The user's level as a row of 16 x 16 icons, suns (16 levels each), moons (4) and stars (1),
// followed by a short text; sized by its construction, at (0, 0). GUI thread.
class UserLevelView : public QWidget {
    Q_OBJECT
public:
    UserLevelView(int level, bool showPrefixText, QWidget *parent = nullptr);

    int level() const { return m_level; }
    void setLevel(int level) { m_level = level; }
    QLabel *textLabel() const { return m_label; }
    // The icons' resource names, left to right.
    QStringList iconNames() const { return m_iconNames; }

private:
    int m_level = 0;
    QLabel *m_label = nullptr;
    QStringList m_iconNames;
};
