#pragma once

#include <QString>

// One row of the statistics table, read back for the upload. A null url: the event has no
// address. value is -1 while the row only counts taps.
struct UIUEStatistics {
    qint64 rowId = 0;
    QString eLevel;
    QString fLevel;
    QString gLevel;
    QString hLevel;
    QString iLevel;
    QString jLevel;
    int value = -1;
    int tapCount = 0;
    QString url;
};
