#pragma once

#include "core/Databases/VLSchemaStep.h"

// The quick-access tiles' part of each user's "vlbrowser.db": the table "quickdial_v2", and below
// version 2 the move of the older table "quickdial" into it (QDDataBaseUtils on the tablet; on the
// phone, the rows of "quickdial" with an address, their icon paths moved below the files folder).
class QDSchemaStep : public VLSchemaStep {
    Q_OBJECT

public:
    Q_INVOKABLE explicit QDSchemaStep(QObject *parent = nullptr);

    void createTablesInDB(VLDatabase *db) override;
    void updateForTablet(VLDatabase *db, quint32 oldVersion, QStringList *writtenFiles) override;
    void updateForPhone(VLDatabase *db, quint32 oldVersion) override;

private:
    void moveQuickDialForPhone(VLDatabase *db);
};
