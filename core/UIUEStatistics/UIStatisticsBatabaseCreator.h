#pragma once

#include "core/Databases/VLDatabaseCreator.h"

// The creator of "statistics.db": the one table of usage events. There are no upgrade steps.
class UIStatisticsBatabaseCreator : public VLDatabaseCreator {
    Q_OBJECT

public:
    Q_INVOKABLE explicit UIStatisticsBatabaseCreator(QObject *parent = nullptr);

    void createDatabaseDatabaseHandler(const QString &name, VLDatabase *db) override;
    void updateDatabaseFromVersionToVersionDatabaseHandler(
        const QString &name, quint32 fromVersion, quint32 toVersion, VLDatabase *db) override;
    // Every connection: a write-ahead log synced at its checkpoints, off the committing thread. A
    // tap is counted on the main thread, and a synced commit there held the window for seconds
    // whenever other programs kept the disk busy.
    void prepareConnection(VLDatabase *db) override;

    // The table's statement ("CREATE TABLE IF NOT EXISTS ..."), also for making the table anew.
    static QString createTableStatement();
};
