#pragma once

#include "core/UIUEStatistics/UIUEStatistics.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <functional>

class VLDatabase;

// Posted on the main thread when an upload's answer has been handled; user info
// {VLUIUEStatisticsUploadSucceededKey: bool}. Rows leave the table only after a 2xx answer.
extern const QString VLUIUEStatisticsUploadDidFinishNotification; // "vl:uiue_statistics_upload_finished"
extern const QString VLUIUEStatisticsUploadSucceededKey; // "vl:key:uiue_upload_succeeded"

// Usage statistics: how the interface is worked, counted in "statistics.db" of the files folder,
// uploaded once a day as a zipped file of JSON lines, and an online ping at start.
//
// Consent: nothing is recorded or sent unless the setting "browser_settings.statistics" is on and
// the preferred language is "zh-Hans" (the only language whose users are asked). Turning the
// setting off keeps the rows already stored.
//
// Threads: recording runs on the caller's thread and waits for the statistics database queue; the
// upload starts on the main thread and its answer is handled there; the ping runs on a worker of
// its own. Every table access goes through the one queue of "statistics.db". The test
// environment is guarded by a mutex.
class UIUEStatisticsUtils {
public:
    // Recording. The event holds nine items: the six level texts e to j, the address (a null
    // QVariant or an empty text: none), the value (-1 counts one more tap) and the keep-the-larger
    // flag. An event of another shape is a caller's mistake: it is logged and dropped.
    static void uiueStatisticsWith(const QVariantList &event);
    static void uiueStatisticsWithElevelFlevelGlevelHlevelIlevelJlevelUrlValueIsmax(const QString &eLevel,
        const QString &fLevel, const QString &gLevel, const QString &hLevel, const QString &iLevel,
        const QString &jLevel, const QString &url, int value, bool isMax);

    // The table steps on an open connection. `levels` holds the six level texts; a null url
    // selects the rows without an address, so events that differ only in having an address keep
    // separate rows.
    static int getDataCountElevelFlevelGlevelHlevelIlevelJlevelUrlDb(
        const QStringList &levels, const QString &url, VLDatabase *db);
    // A fresh row: tapcount 0, value -1.
    static void insertWithElevelFlevelGlevelHlevelIlevelJlevelUrlDb(
        const QStringList &levels, const QString &url, VLDatabase *db);
    // With an address, or with value -1: one more tap. Otherwise the value: the new one, or the
    // stored one when isMax and the new one is smaller.
    static void addDataElevelFlevelGlevelHlevelIlevelJlevelUrlValueIsMaxDb(
        const QStringList &levels, const QString &url, int value, bool isMax, VLDatabase *db);
    static void clearUIUEStatisticsTable(VLDatabase *db);

    // Consent.
    static bool ifLanguageIsChinese(); // the preferred language is "zh-Hans"
    static bool isStatisticsOn(); // the setting is on (a true value, not merely present)
    // Whether the consent page is due: the language check passes and the user default
    // "ifShowUIUE" is not set yet. writeIfFirstUIUE() sets it, for good.
    static bool ifShowUIUE();
    static void writeIfFirstUIUE();

    // The daily upload, at start on the main thread: when ifSyncStatistics() passes, every row
    // is packed and posted to the statistics upload service, the day is marked, and the rows are
    // taken out of the table when the service answers 2xx (taps recorded meanwhile stay). True
    // when an upload was sent.
    static bool syncStatistics();
    // The upload's conditions in order; the first that fails ends the check.
    static bool ifSyncStatistics();
    // The table reads. When it does not, it is made anew on the open connection; a file the
    // database layer cannot use at all is moved aside (and logged). False in both cases.
    static bool ifUIorUIDelete();
    static bool isStatisticsSync(); // the network is reachable, over Wi-Fi
    static bool contrastTime(); // the stored time and now fall on different calendar days

    // Every row in row order; empty when the table cannot be read.
    static QList<UIUEStatistics> getAllData();
    // The JSON line of one row (without its line end).
    static QByteArray statisticsLine(const UIUEStatistics &row, const QString &dateRange);
    // Writes the rows' lines to "uiuestatistics.txt" (replacing it) and packs that text into
    // "uiuestatistics.zip" as its one entry "uistatistics.txt". False when a file could not be
    // written (logged); nothing is then sent.
    static bool writeUIDataToTxt(const QList<UIUEStatistics> &rows);
    static bool packToZip(const QList<UIUEStatistics> &rows);
    static QString txtFilePath();
    static QString zipFilePath();
    // "<device>__<version>__0__<language>__<country>__<system version>__<uuid>__<yyyyMMdd>.zip".
    static QString getZipName();

    // The local time as "yyyyMMddHHmmss" and the local date as "yyyyMMdd" (calendar year, 24-hour
    // clock, Western digits whatever the locale).
    static QString getCurrentTime();
    static QString getCurrentTimeShort();
    static QString getLastStatisticsTime(); // the user default "lastTimeStatistics"; null when absent
    static void saveLastStatisticsTime();
    // Removes both upload files and empties the table.
    static void clear();

    // The online ping: asyncSendStatistics() runs sendStatistics() on a worker of its own and
    // returns at once (the quit drops a ping not started and cuts one under way short).
    // sendStatistics() blocks until the answer (ignored) or the time-out. Unlike the
    // upload it goes out whatever the consent; only a missing ping address stops it.
    static void asyncSendStatistics();
    static void sendStatistics();
    // The ping's address, signed: every query value percent-encoded (letters, digits and "-._~"
    // stay), and "vrf" the upper-case MD5 of exactly the text before "&vrf=" followed by the
    // verification text. Null without a ping address.
    static QString pingAddress();

    // What tests replace: the clock, the Wi-Fi test and the ping's time-out.
    struct Environment {
        std::function<QDateTime()> now;
        std::function<bool()> wifiReachable;
        int pingTimeoutMs = 15000;
    };
    static void setEnvironmentForTesting(const Environment &environment);
    static void resetEnvironmentForTesting();
};
