#pragma once

#include "core/History/Day.h"
#include "core/History/HistoryRecord.h"

#include <QList>

class VLDatabase;

// The visit-history lists of the per-user database: the days with visits and the visits of one day,
// and their deletion. Class functions without state, run on the connection of a queue block. A
// query that fails gives an empty list; nothing throws. Day ranges run from local midnight to the
// next local midnight.
class HistoryUtils {
public:
    // One Day per local calendar day among the newest VLMaximumHistoryItems visits, newest first.
    static QList<Day> selectDaysInDB(VLDatabase *db);
    // The visits of the day (title and address), newest first.
    static QList<HistoryRecord> selectHistoryInDayDb(const Day &day, VLDatabase *db);
    // Every row with the record's address.
    static bool deleteHistoryRecordDb(const HistoryRecord &record, VLDatabase *db);
    // Exactly the rows selectHistoryInDayDb lists for the day.
    static bool deleteHistoryInDayDb(const Day &day, VLDatabase *db);
};
