#pragma once

#include <QString>

// One tab as the user's other devices see it: the title and address of the page it shows, the
// browser tab's id, and, for an item read back from the service, the cloud path of its record.
struct CloudAppTabItem {
    QString title;
    QString url;
    QString uuid;
    QString filePath;

    bool operator==(const CloudAppTabItem &other) const
    {
        return title == other.title && url == other.url && uuid == other.uuid && filePath == other.filePath;
    }
};
