#pragma once

#include "core/Sync/AddonTabSync/TabItem.h"

#include <QList>
#include <QString>

// How TabSyn reports the end of an operation, on the main thread, once per operation. operation is
// "upload", "download", or empty for a plain sync.
class TabSynProtocol {
public:
    virtual ~TabSynProtocol() = default;
    virtual void synDidSuccessWithNewVersionInf(
        const QList<TabItem> &tabItems, qint64 version, const QString &operation)
        = 0;
    virtual void synDidFail(const QString &operation) = 0;
};
