/*
 * Builds the usage-event table from one SQL statement when the database is created, and sets the
 * log mode on each connection; a version change alters nothing.
 */
#include "core/UIUEStatistics/UIStatisticsBatabaseCreator.h"

#include "core/Databases/CommonDatabaseCreator.h"
#include "core/Databases/VLDatabaseTables.h"
#include "core/Library/Database/VLDatabase.h"
#include "platform/VLStringFormat.h"

UIStatisticsBatabaseCreator::UIStatisticsBatabaseCreator(QObject *parent)
    : VLDatabaseCreator(parent)
{ }

QString UIStatisticsBatabaseCreator::createTableStatement()
{
    // Placeholders are filled by position: the table, the id, seven TEXT columns ending with the
    // url, then two INTEGER ones. A new column needs its placeholder and its argument at the same
    // place.
    return VLStringWithFormat(
        QStringLiteral("CREATE TABLE IF NOT EXISTS %@ (%@ INTEGER PRIMARY KEY, %@ TEXT, %@ TEXT, %@ TEXT, "
                       "%@ TEXT, %@ TEXT, %@ TEXT, %@ TEXT, %@ INTEGER, %@ INTEGER);"),
        { VLUIUEStatisticsTable, VLUIUEStatisticsColumnID, VLUIUEStatisticsELevel, VLUIUEStatisticsFLevel,
            VLUIUEStatisticsGLevel, VLUIUEStatisticsHLevel, VLUIUEStatisticsILevel, VLUIUEStatisticsJLevel,
            VLUIUEStatisticsUrl, VLUIUEStatisticsTapCount, VLUIUEStatisticsValue });
}

void UIStatisticsBatabaseCreator::createDatabaseDatabaseHandler(const QString &, VLDatabase *db)
{
    db->executeUpdateOrRaise(createTableStatement());
}

// An added column does not reach existing files: nothing is altered here, and IF NOT EXISTS skips
// a table already there.
void UIStatisticsBatabaseCreator::updateDatabaseFromVersionToVersionDatabaseHandler(
    const QString &, quint32, quint32, VLDatabase *)
{ }

void UIStatisticsBatabaseCreator::prepareConnection(VLDatabase *db)
{
    // SQLite stores write-ahead mode in the file but the sync level per connection, so one call at
    // creation would not be enough.
    CommonDatabaseCreator::useWriteAheadLog(db);
}
