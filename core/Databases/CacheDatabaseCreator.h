#pragma once

#include "core/Databases/VLDatabaseCreator.h"

// The creator of the cache database: no tables of its own; a file of an older release loses the
// rows of its "feedback" table on the way to version 2.
class CacheDatabaseCreator : public VLDatabaseCreator {
    Q_OBJECT

public:
    Q_INVOKABLE explicit CacheDatabaseCreator(QObject *parent = nullptr);

    void createDatabaseDatabaseHandler(const QString &name, VLDatabase *db) override;
    void updateDatabaseFromVersionToVersionDatabaseHandler(
        const QString &name, quint32 fromVersion, quint32 toVersion, VLDatabase *db) override;
};
