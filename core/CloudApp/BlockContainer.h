#pragma once

#include "core/Core/CloudAppTabItem.h"

#include <QHash>
#include <QList>
#include <QString>

#include <optional>

// What the two requests of one fetch of VLTabItemsGenerator gather while they run side by side:
// the published tabs, the device names by formatted id, and whether either failed. Both
// completions share it; the one that answers second joins the two. Main thread only.
struct BlockContainer {
    QList<CloudAppTabItem> tabItems;
    bool tabsAnswered = false;
    std::optional<QHash<QString, QString>> deviceNames;
    bool failed = false;
    // The fetch has answered its caller: later answers (the device list may come twice) are
    // dropped.
    bool finished = false;
};
