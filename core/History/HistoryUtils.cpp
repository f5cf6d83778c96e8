/*
 * Builds and runs the statements that list and delete visits by day or by address. Table and
 * column names are formatted into the text, while values are bound to the question marks. Listing
 * and deleting a day share one range condition, so both cover the same rows.
 */
#include "core/History/HistoryUtils.h"

#include "core/Databases/VLDatabaseTables.h"
#include "core/History/VLBrowsingHistory.h"
#include "core/Library/Database/VLDatabase.h"
#include "core/Library/Database/VLResultSet.h"
#include "platform/VLStringFormat.h"

namespace {

QString sql(const char *format, const QVariantList &names)
{
    return VLStringWithFormat(QString::fromLatin1(format), names);
}

// The range is half-open: a visit at exactly the next midnight belongs to the next day. Callers
// bind the day's start first, then its end.
QString inDay()
{
    return sql("%@ >= ? and %@ < ?", { VLHistoryColumnLastVisitTime, VLHistoryColumnLastVisitTime });
}

} // namespace

QList<Day> HistoryUtils::selectDaysInDB(VLDatabase *db)
{
    QList<Day> days;
    auto rows = db->executeQuery(
        sql("select %@ from %@ order by %@ desc limit ?",
            { VLHistoryColumnLastVisitTime, VLHistoryTable, VLHistoryColumnLastVisitTime }),
        { VLMaximumHistoryItems });
    if (!rows)
        return days;
    while (rows->next()) {
        const double seconds = rows->doubleForColumnIndex(0);
        // Newest first puts the visits of one day next to each other, so checking the last day is
        // enough: visits at 23:00 and 09:00, then 22:00 the day before, give two days.
        if (days.isEmpty() || !days.last().contains(seconds))
            days.append(Day::dayFromInterval(seconds));
    }
    return days;
}

QList<HistoryRecord> HistoryUtils::selectHistoryInDayDb(const Day &day, VLDatabase *db)
{
    QList<HistoryRecord> records;
    auto rows = db->executeQuery(
        sql("select %@, %@ from %@ where ", { VLHistoryColumnTitle, VLHistoryColumnUrl, VLHistoryTable })
            + inDay() + sql(" order by %@ desc", { VLHistoryColumnLastVisitTime }),
        { day.interval, day.nextInterval() });
    if (!rows)
        return records;
    while (rows->next()) {
        HistoryRecord record;
        record.title = rows->stringForColumnIndex(0);
        record.url = rows->stringForColumnIndex(1);
        records.append(record);
    }
    return records;
}

bool HistoryUtils::deleteHistoryRecordDb(const HistoryRecord &record, VLDatabase *db)
{
    return db->executeUpdate(
        sql("delete from %@ where %@ = ?", { VLHistoryTable, VLHistoryColumnUrl }), { record.url });
}

bool HistoryUtils::deleteHistoryInDayDb(const Day &day, VLDatabase *db)
{
    return db->executeUpdate(
        sql("delete from %@ where ", { VLHistoryTable }) + inDay(), { day.interval, day.nextInterval() });
}
