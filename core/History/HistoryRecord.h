#pragma once

#include <QString>

// One visited page as the history lists show it.
struct HistoryRecord {
    QString url;
    QString title;
    QString description; // never filled
};
