#pragma once

#include "core/Databases/VLSchemaStep.h"

// The bookmarks' part of each user's "vlbrowser.db": the table "bookmarks" with its column
// "reserved" and the index "parentIndex". Every update step adds only what is missing.
class BookmarkSchemaStep : public VLSchemaStep {
    Q_OBJECT

public:
    Q_INVOKABLE explicit BookmarkSchemaStep(QObject *parent = nullptr);

    void createTablesInDB(VLDatabase *db) override;
    void updateForTablet(VLDatabase *db, quint32 oldVersion, QStringList *writtenFiles) override;
    void updateForPhone(VLDatabase *db, quint32 oldVersion) override;
};
