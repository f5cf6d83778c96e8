/*
 * Counts how the interface is used in one table, uploads the counts at most once per calendar day
 * and sends a separate online ping. An event passes the consent checks, then finds or creates the
 * row of its identity and changes it while holding the database queue. The upload takes a snapshot
 * of the rows, writes it as JSON lines, zips and posts it, and carries the same snapshot to the
 * answer, which subtracts exactly what was sent. The stored last time is both the day mark and the
 * start of the reported range, so it may move only after the text is written.
 */
#include "core/UIUEStatistics/UIUEStatisticsUtils.h"

#include "core/Databases/VLDatabaseHelper.h"
#include "core/Databases/VLDatabaseTables.h"
#include "core/Databases/VLDatabaseUtils.h"
#include "core/Library/Database/VLDatabase.h"
#include "core/Library/Database/VLDatabaseQueue.h"
#include "core/Library/Database/VLResultSet.h"
#include "core/Library/Network/VLBlockingFetch.h"
#include "core/Library/ZLib/ZipArchive.h"
#include "core/Settings/VLNetworkManager.h"
#include "core/Settings/VLPreferences.h"
#include "core/UIUEStatistics/UIStatisticsBatabaseCreator.h"
#include "core/Utils/AppUtils.h"
#include "core/Utils/VLEncrypt.h"
#include "core/Utils/VLProjectConfig.h"
#include "platform/VLAppHome.h"
#include "platform/VLNotificationCenter.h"
#include "platform/VLReachability.h"
#include "platform/VLServiceSettings.h"
#include "platform/VLStringFormat.h"
#include "platform/VLUserDefaults.h"
#include "platform/VLWorker.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QSysInfo>
#include <QUrl>

#include <memory>
#include <mutex>
#include <optional>

const QString VLUIUEStatisticsUploadDidFinishNotification
    = QStringLiteral("vl:uiue_statistics_upload_finished");
const QString VLUIUEStatisticsUploadSucceededKey = QStringLiteral("vl:key:uiue_upload_succeeded");

namespace {

Q_LOGGING_CATEGORY(lcStatistics, "vl.core.statistics")

const QString kIfShowUIUE = QStringLiteral("ifShowUIUE");
const QString kLastTimeStatistics = QStringLiteral("lastTimeStatistics");
const QString kHans = QStringLiteral("zh-Hans");
const QString kTxtFileName = QStringLiteral("uiuestatistics.txt");
const QString kZipFileName = QStringLiteral("uiuestatistics.zip");
// The entry inside the archive is spelled differently from the text file on disk, so the two
// constants can't be merged.
const QString kZipEntryName = QStringLiteral("uistatistics.txt");
// The network broker posts each upload's answer under this name.
const QString kUploadAnswerNotification = QStringLiteral("vl:uiue_statistics_upload_answer");

// Positions 0 to 5 are the levels, 6 the address, 7 the value and 8 the keep-the-larger flag.
constexpr int kEventItems = 9;

// The online ping: a blocking fetch, on a thread of its own. At the quit one not started is
// dropped and one under way gives up. Never destroyed: it may still run while the statics go.
VLWorker &pings()
{
    static auto *const worker = new VLWorker(
        { QStringLiteral("statistics ping"), VLWorker::Runner::OwnThread, VLWorker::AtQuit::Drop });
    return *worker;
}

// Guards the replaceable environment, which the ping's worker thread reads as well as the main
// thread.
std::mutex g_environmentMutex;
UIUEStatisticsUtils::Environment g_environment;

// Returns a copy, so the lock is released before a caller runs one of the functions in it; a
// replaced clock may therefore call back into this class without blocking on the mutex.
UIUEStatisticsUtils::Environment environment()
{
    std::lock_guard<std::mutex> lock(g_environmentMutex);
    return g_environment;
}

QDateTime now()
{
    const auto clock = environment().now;
    return clock ? clock() : QDateTime::currentDateTime();
}

std::shared_ptr<VLDatabaseQueue> statisticsQueue()
{
    return VLDatabaseUtils::databaseQueueWithName(VLStatisticsDatabase);
}

// The order here is the order of the level texts in every `levels` list. identityWhere(),
// identityArgs() and the insert all pair columns and texts by position, so a change of order must
// be made for all of them.
QStringList levelColumns()
{
    return { VLUIUEStatisticsELevel, VLUIUEStatisticsFLevel, VLUIUEStatisticsGLevel, VLUIUEStatisticsHLevel,
        VLUIUEStatisticsILevel, VLUIUEStatisticsJLevel };
}

// The identity of an event: its six levels, and its address or the absence of one.
QString identityWhere(const QString &url)
{
    QStringList parts;
    for (const QString &column : levelColumns())
        parts << column + QStringLiteral(" = ?");
    // In SQL a comparison with NULL is never true, so "= ?" could not find the rows without an
    // address; they need IS NULL, which takes no argument.
    parts << VLUIUEStatisticsUrl + (url.isNull() ? QStringLiteral(" IS NULL") : QStringLiteral(" = ?"));
    return parts.join(QStringLiteral(" AND "));
}

// Gives one argument for each placeholder of identityWhere(): seven with an address, six without.
// Both decide by isNull(), so an empty but non-null url counts as an address in both.
QVariantList identityArgs(const QStringList &levels, const QString &url)
{
    QVariantList args;
    for (const QString &level : levels)
        args << level;
    if (!url.isNull())
        args << url;
    return args;
}

// The tapcount and value of the last row of the event; nullopt when it has none.
std::optional<std::pair<int, int>> lastCountAndValue(
    const QStringList &levels, const QString &url, VLDatabase *db)
{
    std::unique_ptr<VLResultSet> rows = db->queryFromTableColumnNamesWhereWhereArgsOrderbyGroupbyLimit(
        VLUIUEStatisticsTable, { VLUIUEStatisticsTapCount, VLUIUEStatisticsValue }, identityWhere(url),
        identityArgs(levels, url), VLUIUEStatisticsColumnID, QString(), QString());
    std::optional<std::pair<int, int>> last;
    // The rows come ordered by id and each overwrites the one before, so the row with the highest
    // id is what remains. A failed query gives a null result set and ends as nullopt, like an
    // event with no row.
    while (rows && rows->next())
        last = std::make_pair(
            rows->intForColumn(VLUIUEStatisticsTapCount), rows->intForColumn(VLUIUEStatisticsValue));
    return last;
}

bool isText(const QVariant &item)
{
    return item.metaType().id() == QMetaType::QString;
}

// toInt() also parses text such as "12", so the type is tested too: a number that arrives as text
// marks a caller's mistake. A null item fails the conversion.
bool isWhole(const QVariant &item)
{
    bool ok = false;
    item.toInt(&ok);
    return ok && item.metaType().id() != QMetaType::QString;
}

// After a 2xx answer: each uploaded row gives back the taps it carried, and goes when nothing
// was recorded on it since it was packed.
void removeUploadedRows(const QList<UIUEStatistics> &uploaded)
{
    // One transaction covers the whole snapshot, so the rows of an upload are settled together and
    // no event is recorded between the two statements for a row.
    statisticsQueue()->inTransaction([&](VLDatabase *db, bool *) {
        for (const UIUEStatistics &row : uploaded) {
            const QString byId = VLUIUEStatisticsColumnID + QStringLiteral(" = ?");
            // A row packed with 5 taps is deleted if it still has 5, but stays if it has 7 by now.
            // The value must match as well: a row packed with value 40 that has since become 55
            // stays, and 55 goes out with a later upload.
            db->executeUpdate(
                VLStringWithFormat(QStringLiteral("DELETE FROM %@ WHERE %@ = ? AND %@ <= ? AND %@ = ?"),
                    { VLUIUEStatisticsTable, VLUIUEStatisticsColumnID, VLUIUEStatisticsTapCount,
                        VLUIUEStatisticsValue }),
                { row.rowId, row.tapCount, row.value });
            // Reaches only the rows the delete left, as a deleted id matches nothing. The row with
            // 7 taps, 5 of them sent, keeps 2; MAX stops the count from going below 0.
            db->executeUpdate(
                VLStringWithFormat(QStringLiteral("UPDATE %@ SET %@ = MAX(%@ - ?, 0) WHERE %@"),
                    { VLUIUEStatisticsTable, VLUIUEStatisticsTapCount, VLUIUEStatisticsTapCount, byId }),
                { row.tapCount, row.rowId });
        }
    });
}

void removeUploadFiles()
{
    QFile::remove(UIUEStatisticsUtils::zipFilePath());
    QFile::remove(UIUEStatisticsUtils::txtFilePath());
}

// Runs when the answer arrives, with the rows as they were packed and not as the table holds them
// now. A failure leaves the table untouched, so the same counts are packed again by a later
// upload.
void uploadAnswered(int index, const QVariantMap &result, const QList<UIUEStatistics> &uploaded)
{
    const bool success = result.value(VLNetworkRequestSuccess).toBool();
    if (success)
        removeUploadedRows(uploaded);
    else
        qCWarning(lcStatistics) << "statistics upload" << index << "failed, status"
                                << result.value(VLNetworkRequestStatusCode).toInt() << "; the rows are kept";
    // Posted after the table has been settled, so an observer that reads it finds the uploaded
    // taps already taken out.
    VLNotificationCenter::defaultCenter().post(
        VLUIUEStatisticsUploadDidFinishNotification, {}, { { VLUIUEStatisticsUploadSucceededKey, success } });
}

QByteArray multipartBody(const QByteArray &boundary, const QString &fileName, const QByteArray &zip)
{
    QByteArray body;
    // The boundary line starts with two dashes, and the one that closes the body also ends with
    // two. The empty line after the part's headers separates them from the data, and the line
    // break after the zip belongs to the next boundary, not to the file.
    body += "--" + boundary + "\r\n";
    body += "Content-Disposition:form-data;name=\"file\"; filename=\"" + fileName.toUtf8() + "\"\r\n";
    body += "Content-Type: application/zip\r\n\r\n";
    body += zip;
    body += "\r\n";
    body += "--" + boundary + "--\r\n";
    return body;
}

// True means that the request was handed to the network manager, not that it succeeded; the
// outcome comes later through the observer. The rows are passed by value because the answer
// arrives long after the caller has returned.
bool postUpload(const QList<UIUEStatistics> &rows)
{
    QFile zipFile(UIUEStatisticsUtils::zipFilePath());
    if (!zipFile.open(QIODevice::ReadOnly)) {
        qCWarning(lcStatistics) << "the statistics archive could not be read back; nothing is sent";
        removeUploadFiles();
        return false;
    }
    const QByteArray zip = zipFile.readAll();
    zipFile.close();
    // The archive is in memory from here on, so neither file is left behind however the request
    // ends.
    removeUploadFiles();

    const QString path = VLProjectConfig::currentProjectType() == 1 ? QStringLiteral("/ios/ueip/ipad")
                                                                    : QStringLiteral("/ios/ueip/iphone");
    // The same 14 digits must stand in the body and in the content type below, so the time is
    // taken once and kept.
    const QByteArray boundary = UIUEStatisticsUtils::getCurrentTime().toLatin1();
    const QByteArray body = multipartBody(boundary, UIUEStatisticsUtils::getZipName(), zip);

    // One upload waits for its answer at a time (main thread): a newer one replaces the observer
    // of an older one whose broker went away without answering, so that observer can never take
    // the newer broker's answers, whose numbers start again.
    static std::shared_ptr<int> pending;
    if (pending)
        VLNotificationCenter::defaultCenter().removeObserver(pending.get());
    // The observer is registered before the request has a number, so the number sits in a shared
    // int that starts at 0 and is filled in by the call below. Its address also serves as the
    // observer's identity; the lambda and `pending` keep it alive, so a newer upload can't be
    // given the same address while the older one is still registered.
    auto index = std::make_shared<int>(0);
    pending = index;
    VLNotificationCenter::defaultCenter().addObserver(
        index.get(), kUploadAnswerNotification, [index, rows](const VLNotification &note) {
            // Every upload's answer is posted under the same name, so only the one with this
            // request's number may remove rows.
            const int answered = note.userInfo.value(VLNetworkRequestIndex).toInt();
            if (answered != *index)
                return;
            VLNotificationCenter::defaultCenter().removeObserver(index.get());
            uploadAnswered(answered, note.userInfo, rows);
        });
    *index = VLNetworkManager::sharedInstance()->createPostRequestPostdatafile(
        { { VLNetworkNotificationType, kUploadAnswerNotification },
            { VLNetworkRequestURL,
                VLServiceSettings::stringValue(QStringLiteral("statisticsUploadHost")) + path } },
        { { QStringLiteral("ContentType"),
              QStringLiteral("multipart/form-data; boundary=%1").arg(QString::fromLatin1(boundary)) },
            { QStringLiteral("ContentLength"), body.size() }, { QStringLiteral("file"), body } });
    return true;
}

} // namespace

void UIUEStatisticsUtils::uiueStatisticsWith(const QVariantList &event)
{
    // The size is tested first, and the short circuit then keeps at() within the list for a
    // shorter event.
    bool wellFormed = event.size() == kEventItems && isWhole(event.at(7)) && event.at(8).canConvert<bool>()
        && (event.at(6).isNull() || isText(event.at(6)));
    for (int i = 0; wellFormed && i < 6; ++i)
        wellFormed = isText(event.at(i));
    if (!wellFormed) {
        // The event itself stays out of the log: it may hold an address the user visited.
        qCWarning(lcStatistics) << "usage event of the wrong shape dropped," << event.size() << "items";
        return;
    }
    // An empty address becomes a null one, since the table steps tell "no address" by isNull().
    // Otherwise the same event could have one row with NULL and another with an empty text.
    const QString url
        = event.at(6).isNull() || event.at(6).toString().isEmpty() ? QString() : event.at(6).toString();
    uiueStatisticsWithElevelFlevelGlevelHlevelIlevelJlevelUrlValueIsmax(event.at(0).toString(),
        event.at(1).toString(), event.at(2).toString(), event.at(3).toString(), event.at(4).toString(),
        event.at(5).toString(), url, event.at(7).toInt(), event.at(8).toBool());
}

// Callers that come here directly must pass a null url for "no address", as nothing turns an empty
// one into null on this path. Consent is read again for each event, so a changed setting takes
// effect with the next one.
void UIUEStatisticsUtils::uiueStatisticsWithElevelFlevelGlevelHlevelIlevelJlevelUrlValueIsmax(
    const QString &eLevel, const QString &fLevel, const QString &gLevel, const QString &hLevel,
    const QString &iLevel, const QString &jLevel, const QString &url, int value, bool isMax)
{
    if (!isStatisticsOn() || !ifLanguageIsChinese())
        return;
    const QStringList levels { eLevel, fLevel, gLevel, hLevel, iLevel, jLevel };
    // Counting, inserting and updating share one turn on the queue. In separate turns, two threads
    // could both count 0 for a new event and insert it twice.
    statisticsQueue()->inDatabase([&](VLDatabase *db) {
        if (getDataCountElevelFlevelGlevelHlevelIlevelJlevelUrlDb(levels, url, db) == 0)
            insertWithElevelFlevelGlevelHlevelIlevelJlevelUrlDb(levels, url, db);
        addDataElevelFlevelGlevelHlevelIlevelJlevelUrlValueIsMaxDb(levels, url, value, isMax, db);
    });
}

int UIUEStatisticsUtils::getDataCountElevelFlevelGlevelHlevelIlevelJlevelUrlDb(
    const QStringList &levels, const QString &url, VLDatabase *db)
{
    std::unique_ptr<VLResultSet> rows = db->executeQuery(
        VLStringWithFormat(QStringLiteral("SELECT COUNT(*) FROM %@ WHERE "), { VLUIUEStatisticsTable })
            + identityWhere(url),
        identityArgs(levels, url));
    return rows && rows->next() ? rows->intForColumnIndex(0) : 0;
}

// Inserts without looking for an existing row, so the caller must have counted 0 first. The fresh
// row holds no tap yet; addData, called right after, adds the first. The url column is left out
// when there is no address, which is what the IS NULL test relies on.
void UIUEStatisticsUtils::insertWithElevelFlevelGlevelHlevelIlevelJlevelUrlDb(
    const QStringList &levels, const QString &url, VLDatabase *db)
{
    QVariantMap values;
    const QStringList columns = levelColumns();
    for (int i = 0; i < columns.size(); ++i)
        values.insert(columns.at(i), levels.value(i));
    if (!url.isNull())
        values.insert(VLUIUEStatisticsUrl, url);
    values.insert(VLUIUEStatisticsTapCount, 0);
    values.insert(VLUIUEStatisticsValue, -1);
    db->insertIntoTableWithContentValues(VLUIUEStatisticsTable, values);
}

void UIUEStatisticsUtils::addDataElevelFlevelGlevelHlevelIlevelJlevelUrlValueIsMaxDb(
    const QStringList &levels, const QString &url, int value, bool isMax, VLDatabase *db)
{
    const auto last = lastCountAndValue(levels, url, db);
    QVariantMap change;
    // An address always means a tap, whatever value came with it. Only one of the two columns is
    // changed, the other keeps what it had.
    if (!url.isNull() || value == -1) {
        change.insert(VLUIUEStatisticsTapCount, last ? last->first + 1 : 1);
    } else {
        const int stored = last ? last->second : 0;
        // With 5 stored, a new 3 leaves 5 when isMax is set and replaces it with 3 when it isn't.
        // A fresh row stores -1, so a first value of 0 is taken either way.
        change.insert(VLUIUEStatisticsValue, isMax && value < stored ? stored : value);
    }
    db->updateTableContentValuesWhereWhereArgs(
        VLUIUEStatisticsTable, change, identityWhere(url), identityArgs(levels, url));
}

void UIUEStatisticsUtils::clearUIUEStatisticsTable(VLDatabase *db)
{
    db->executeUpdate(VLStringWithFormat(QStringLiteral("DELETE FROM %@"), { VLUIUEStatisticsTable }));
}

bool UIUEStatisticsUtils::ifLanguageIsChinese()
{
    return AppUtils::currentPreferredLanguage() == kHans;
}

bool UIUEStatisticsUtils::isStatisticsOn()
{
    return VLPreferences::sharedInstance()->preferenceForkey(VLprefKeyStatistics).toBool();
}

// Only the presence of the default counts: a stored false would also mean that the page has been
// shown.
bool UIUEStatisticsUtils::ifShowUIUE()
{
    return ifLanguageIsChinese()
        && !VLUserDefaults::standardUserDefaults().objectForKey(kIfShowUIUE).isValid();
}

void UIUEStatisticsUtils::writeIfFirstUIUE()
{
    VLUserDefaults &defaults = VLUserDefaults::standardUserDefaults();
    defaults.setObjectForKey(true, kIfShowUIUE);
    defaults.synchronize();
}

// The order matters. The text written by packToZip() starts its date range at the stored last
// time, so saving the new time earlier would shrink the range to nothing. The time is saved before
// the answer is known: a failed upload waits for another calendar day, while a failed packing
// leaves the day open for another try.
bool UIUEStatisticsUtils::syncStatistics()
{
    if (!ifSyncStatistics())
        return false;
    const QList<UIUEStatistics> rows = getAllData();
    if (!packToZip(rows)) {
        removeUploadFiles();
        return false;
    }
    saveLastStatisticsTime();
    return postUpload(rows);
}

// The table is checked and, if need be, remade even when consent is off. With no stored time, the
// first run only sets the starting point, so the first upload falls on a later calendar day and
// its range has a start.
bool UIUEStatisticsUtils::ifSyncStatistics()
{
    if (!ifUIorUIDelete())
        return false;
    if (getLastStatisticsTime().isNull()) {
        saveLastStatisticsTime();
        return false;
    }
    return isStatisticsOn() && ifLanguageIsChinese() && contrastTime() && isStatisticsSync();
}

// There are three outcomes: the table reads (true), it was remade on the open connection (false,
// as it is now empty), or neither worked and the file is moved away (false).
bool UIUEStatisticsUtils::ifUIorUIDelete()
{
    const std::shared_ptr<VLDatabaseQueue> queue = statisticsQueue();
    bool readable = false;
    bool remade = false;
    const bool ran = queue->inDatabase([&](VLDatabase *db) {
        int count = 0;
        // The result set lives only inside this if, so no query is still open on the table when it
        // is dropped below.
        if (std::unique_ptr<VLResultSet> rows = db->executeQuery(
                VLStringWithFormat(QStringLiteral("SELECT COUNT(*) FROM %@ "), { VLUIUEStatisticsTable }))) {
            if (rows->next())
                count = rows->intForColumnIndex(0);
        }
        // A count of 0 is ambiguous: an empty table and a failed query both give it. The error
        // code tells them apart.
        readable = count > 0 || db->lastErrorCode() == 0;
        if (readable)
            return;
        // The file stays under its open connection: the table is made anew on it.
        qCWarning(lcStatistics) << "the statistics table could not be read:" << db->lastErrorMessage();
        remade = db->executeUpdate(
                     VLStringWithFormat(QStringLiteral("DROP TABLE IF EXISTS %@"), { VLUIUEStatisticsTable }))
            && db->executeUpdate(UIStatisticsBatabaseCreator::createTableStatement());
    });
    if (readable || remade)
        return readable;
    // Neither read nor remade: the database layer cannot use the file. It is kept aside for a
    // person to look at, and the next opening starts a new one.
    const QString path
        = queue->path().isEmpty() ? AppUtils::VLFilesPath() + '/' + VLStatisticsDatabase : queue->path();
    // The connection is closed before the file is moved, so that it doesn't go on writing to the
    // file set aside. If the block never ran, there is no close to make.
    if (ran)
        queue->close();
    if (QFileInfo::exists(path))
        VLDatabaseHelper::moveDamagedFileAside(path);
    return false;
}

// A replaced test decides alone; the real reachability is then not asked.
bool UIUEStatisticsUtils::isStatisticsSync()
{
    const auto wifi = environment().wifiReachable;
    if (wifi)
        return wifi();
    return VLReachability::isReachable() && VLReachability::isWiFi();
}

// Compares the yyyyMMdd part, so calendar days count and not elapsed hours: 23:59 and 00:01 two
// minutes later differ, 00:01 and 23:59 of one day don't. Any difference is enough, so a clock set
// back by a day passes too.
bool UIUEStatisticsUtils::contrastTime()
{
    return getLastStatisticsTime().left(8) != getCurrentTime().left(8);
}

QList<UIUEStatistics> UIUEStatisticsUtils::getAllData()
{
    QList<UIUEStatistics> result;
    statisticsQueue()->inDatabase([&](VLDatabase *db) {
        std::unique_ptr<VLResultSet> rows = db->queryFromTableColumnNamesWhereWhereArgsOrderbyGroupbyLimit(
            VLUIUEStatisticsTable, {}, QString(), {}, VLUIUEStatisticsColumnID, QString(), QString());
        while (rows && rows->next()) {
            UIUEStatistics row;
            // The id isn't sent; removeUploadedRows() needs it to find the row again after the
            // answer.
            row.rowId = rows->longLongIntForColumn(VLUIUEStatisticsColumnID);
            row.eLevel = rows->stringForColumn(VLUIUEStatisticsELevel);
            row.fLevel = rows->stringForColumn(VLUIUEStatisticsFLevel);
            row.gLevel = rows->stringForColumn(VLUIUEStatisticsGLevel);
            row.hLevel = rows->stringForColumn(VLUIUEStatisticsHLevel);
            row.iLevel = rows->stringForColumn(VLUIUEStatisticsILevel);
            row.jLevel = rows->stringForColumn(VLUIUEStatisticsJLevel);
            // NULL must come back as a null QString, because statisticsLine() chooses the kind of
            // line by isNull().
            row.url = rows->columnIsNull(VLUIUEStatisticsUrl) ? QString()
                                                              : rows->stringForColumn(VLUIUEStatisticsUrl);
            row.tapCount = rows->intForColumn(VLUIUEStatisticsTapCount);
            row.value = rows->intForColumn(VLUIUEStatisticsValue);
            result << row;
        }
    });
    return result;
}

QByteArray UIUEStatisticsUtils::statisticsLine(const UIUEStatistics &row, const QString &dateRange)
{
    QJsonObject line { { QStringLiteral("dateRange"), dateRange }, { QStringLiteral("m"), row.eLevel },
        { QStringLiteral("n"), row.fLevel }, { QStringLiteral("o"), row.gLevel },
        { QStringLiteral("p"), row.hLevel }, { QStringLiteral("q"), row.iLevel },
        { QStringLiteral("r"), row.jLevel } };
    // The address is tested first, so such a row reports its taps whatever its value. Without one,
    // 3 taps and value -1 give "num":3, while value 40 gives "v":40 and no tap count.
    if (!row.url.isNull()) {
        line.insert(QStringLiteral("u"), row.url);
        line.insert(QStringLiteral("num"), row.tapCount);
    } else if (row.value == -1) {
        line.insert(QStringLiteral("num"), row.tapCount);
    } else {
        line.insert(QStringLiteral("v"), row.value);
    }
    // The compact form has no line breaks, and a break inside a level text is escaped, so each row
    // stays on one line of the file.
    return QJsonDocument(line).toJson(QJsonDocument::Compact);
}

bool UIUEStatisticsUtils::writeUIDataToTxt(const QList<UIUEStatistics> &rows)
{
    // Taken once for the whole file, so every line carries the same range: the last time, a colon
    // and the present time, 14 digits each.
    const QString dateRange = getLastStatisticsTime() + ':' + getCurrentTime();
    QByteArray text;
    for (const UIUEStatistics &row : rows)
        text += statisticsLine(row, dateRange) + '\n';
    // Written whole each time: lines a broken earlier run left behind are not sent again.
    QString error;
    if (!VLAppHome::writePrivateFile(txtFilePath(), text, &error)) {
        qCWarning(lcStatistics) << "the statistics text could not be written:" << error;
        return false;
    }
    return true;
}

bool UIUEStatisticsUtils::packToZip(const QList<UIUEStatistics> &rows)
{
    if (!writeUIDataToTxt(rows))
        return false;
    // The text is read back from disk, so the archive holds what was really written.
    QFile text(txtFilePath());
    if (!text.open(QIODevice::ReadOnly)) {
        qCWarning(lcStatistics) << "the statistics text could not be read back:" << text.errorString();
        return false;
    }
    if (!ZipArchive::writeArchive(zipFilePath(), { { kZipEntryName, text.readAll() } })) {
        qCWarning(lcStatistics) << "the statistics archive could not be written";
        return false;
    }
    return true;
}

QString UIUEStatisticsUtils::txtFilePath()
{
    return VLAppHome::ensurePrivateFolder(AppUtils::VLFilesPath()) + '/' + kTxtFileName;
}

QString UIUEStatisticsUtils::zipFilePath()
{
    return VLAppHome::ensurePrivateFolder(AppUtils::VLFilesPath()) + '/' + kZipFileName;
}

// All values go into one arg() call, which fills the places in a single pass; with chained calls,
// a "%2" inside one value would be taken for a place to fill.
QString UIUEStatisticsUtils::getZipName()
{
    return QStringLiteral("%1__%2__0__%3__%4__%5__%6__%7.zip")
        .arg(AppUtils::deviceId(), AppUtils::currentVersion(), AppUtils::currentPreferredLanguage(),
            AppUtils::localeCountryCode(), QSysInfo::productVersion(), AppUtils::UUIDString(),
            getCurrentTimeShort());
}

QString UIUEStatisticsUtils::getCurrentTime()
{
    return AppUtils::posixStringByDateWithFormat(now(), QStringLiteral("yyyyMMddHHmmss"));
}

QString UIUEStatisticsUtils::getCurrentTimeShort()
{
    return AppUtils::posixStringByDateWithFormat(now(), QStringLiteral("yyyyMMdd"));
}

QString UIUEStatisticsUtils::getLastStatisticsTime()
{
    return VLUserDefaults::standardUserDefaults().stringForKey(kLastTimeStatistics);
}

void UIUEStatisticsUtils::saveLastStatisticsTime()
{
    VLUserDefaults &defaults = VLUserDefaults::standardUserDefaults();
    defaults.setObjectForKey(getCurrentTime(), kLastTimeStatistics);
    defaults.synchronize();
}

// Leaves the stored last time and the consent page's mark as they are.
void UIUEStatisticsUtils::clear()
{
    removeUploadFiles();
    statisticsQueue()->inDatabase([](VLDatabase *db) { clearUIUEStatisticsTable(db); });
}

void UIUEStatisticsUtils::asyncSendStatistics()
{
    pings().post([] { sendStatistics(); });
}

void UIUEStatisticsUtils::sendStatistics()
{
    // Unlike recording and the upload, the ping goes out at every start whatever the consent.
    const QString address = pingAddress();
    if (address.isNull())
        return;
    // The address is already percent-encoded and its signature covers that encoding, so it is
    // parsed as encoded text. The lambda lets the fetch learn that the worker is quitting.
    VLBlockingFetch::get(QUrl::fromEncoded(address.toLatin1(), QUrl::StrictMode), environment().pingTimeoutMs,
        [] { return pings().isQuitting(); });
}

QString UIUEStatisticsUtils::pingAddress()
{
    const QString base = VLServiceSettings::stringValue(QStringLiteral("statisticsPingHost"));
    if (base.isEmpty())
        return QString();
    // Encoding keeps a value from breaking the query: an "&" inside one becomes %26 instead of
    // starting a new parameter.
    const auto encoded
        = [](const QString &value) { return QString::fromLatin1(QUrl::toPercentEncoding(value)); };
    QString address = base
        + (VLProjectConfig::currentProjectType() == 1 ? QStringLiteral("/ios/ipad_browser/online?")
                                                      : QStringLiteral("/ios/iphone_browser/online?"));
    address += QStringLiteral("d=") + encoded(AppUtils::deviceId());
    address += QStringLiteral("&cv=") + encoded(AppUtils::currentVersion());
    address += QStringLiteral("&l=") + encoded(AppUtils::currentPreferredLanguage());
    address += QStringLiteral("&lc=") + encoded(AppUtils::localeCountryCode());
    address += QStringLiteral("&pn=") + encoded(AppUtils::currentChannelID());
    address += QStringLiteral("&sv=") + encoded(QSysInfo::productVersion());
    const QString secret = VLServiceSettings::stringValue(QStringLiteral("statisticsVerificationText"));
    // The signature covers everything built so far, so a new parameter must be added above this
    // line. The verification text goes only into the hash, not into the address.
    return address + QStringLiteral("&vrf=") + VLEncrypt::MD5HashString(address + secret);
}

void UIUEStatisticsUtils::setEnvironmentForTesting(const Environment &environment)
{
    std::lock_guard<std::mutex> lock(g_environmentMutex);
    g_environment = environment;
}

void UIUEStatisticsUtils::resetEnvironmentForTesting()
{
    setEnvironmentForTesting(Environment());
}
