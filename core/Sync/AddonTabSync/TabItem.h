#pragma once

#include <QString>

// One open tab as the add-on sync service keeps it.
struct TabItem {
    QString title;
    QString url;

    bool operator==(const TabItem &other) const { return title == other.title && url == other.url; }
};
