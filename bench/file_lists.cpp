// The file manager's local list over a large "common.db": 10,000 downloads and 2,000 cloud
// transfer rows of two users. Times the list's own road to its rows (the records of the current
// user, sorted newest first, turned into row items) beside one SQL join of the three tables that
// yields the same rows in the same order, in the same run, and prints both and their ratio; then
// the time from opening the file manager to its first painted row.
#include "app/FileManager/FSTableViewCell.h"
#include "app/FileManager/FileSyncViewController.h"
#include "app/FileManager/LocalFileListViewController.h"
#include "core/Databases/FileDBManager.h"
#include "core/Databases/VLDatabaseTables.h"
#include "core/Databases/VLDatabaseUtils.h"
#include "core/Library/Database/VLDatabase.h"
#include "core/Library/Database/VLDatabaseQueue.h"
#include "core/Library/Database/VLResultSet.h"
#include "core/Settings/VLPreferences.h"
#include "core/Utils/AppUtils.h"
#include "core/Utils/VLSingleton.h"
#include "core/VLCoreClasses.h"
#include "platform/VLProgramEnd.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QFileInfo>
#include <QListWidget>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// fill() computes the create times from int products, so the counts have a ceiling:
// kTransfersPerUser can grow to about 20,000 before i * 104729 overflows, kDownloads to about
// 270,000 before i * 7919 does.
constexpr int kDownloads = 10000;
constexpr int kTransfersPerUser = 1000;
constexpr int kRuns = 7;
const QString kUser = QStringLiteral("1001");
const QString kOtherUser = QStringLiteral("1002");

bool fill()
{
    const QString folder = AppUtils::VLDownloadFilesPath();
    QDir().mkpath(folder);
    return VLDatabaseUtils::databaseQueueWithName(VLCommonDatabase)->inDatabase([&](VLDatabase *db) {
        // One transaction around all 24,000 inserts (two for each of 10,000 downloads and 2,000
        // transfers); otherwise each statement would commit by itself and the filling would take
        // far longer.
        db->executeUpdate(QStringLiteral("BEGIN"));
        for (int i = 0; i < kDownloads; ++i) {
            const QString path = QDir(folder).filePath(QStringLiteral("download-%1.bin").arg(i));
            // Every tenth download is unfinished (paused), as after a day of browsing.
            const int status = i % 10 == 0 ? 3 : 0;
            // Multiplying modulo a prime scatters the times, so that insertion order is not time
            // order and no two downloads share a time: i = 12 gives an offset of 95028, i = 13
            // gives 102947 - 100003 = 2944.
            db->executeUpdate(
                QStringLiteral("INSERT INTO download (url, expected_length, temp_file, dest_file, "
                               "date, status, create_time) VALUES (?, ?, ?, ?, ?, ?, ?)"),
                { QStringLiteral("http://example.test/%1").arg(i), 1000 + i,
                    path + QStringLiteral(".download"), path, QStringLiteral("2026-12-15 10:00:00 "), status,
                    1700000000.0 + (i * 7919) % 100003 });
            // filepath repeats dest_file exactly, and systemtype 1 ties the row to a download;
            // joinRows() matches on both.
            db->executeUpdate(
                QStringLiteral("INSERT INTO filestatus (filepath, systemtype) VALUES (?, 1)"), { path });
        }
        for (const QString &user : { kUser, kOtherUser }) {
            for (int i = 0; i < kTransfersPerUser; ++i) {
                // The user is part of the name, so the two users' transfers never share a path and
                // a filestatus row belongs to one of them.
                const QString path
                    = QDir(folder).filePath(QStringLiteral("cloud-%1-%2.bin").arg(user).arg(i));
                db->executeUpdate(
                    QStringLiteral("INSERT INTO cloudtask (taskpath, taskdestinationpath, operation, "
                                   "expectedlength, currentprogress, status, create_time, user_id) "
                                   "VALUES (?, ?, ?, ?, ?, 2, ?, ?)"),
                    { path, QFileInfo(path).fileName(), i % 2, 5000 + i, 5000 + i,
                        1700000000.0 + (i * 104729) % 100019, user });
                db->executeUpdate(
                    QStringLiteral("INSERT INTO filestatus (filepath, systemtype) VALUES (?, 0)"), { path });
            }
        }
        db->executeUpdate(QStringLiteral("COMMIT"));
    });
}

// One row as both roads end with it.
struct Row {
    QString path;
    qint64 size;
    bool operator==(const Row &other) const { return path == other.path && size == other.size; }
};

// Each filestatus row can match only one of the two joins, because systemtype picks the table. A
// transfer of the other user finds no partner in either and is dropped by the WHERE clause, which
// leaves 10,000 + 1,000 rows for kUser.
std::vector<Row> joinRows()
{
    std::vector<Row> rows;
    VLDatabaseUtils::databaseQueueWithName(VLCommonDatabase)->inDatabase([&](VLDatabase *db) {
        auto rs = db->executeQuery(
            QStringLiteral(
                "SELECT f.filepath, COALESCE(d.expected_length, c.expectedlength, 0) "
                "FROM filestatus f "
                "LEFT JOIN download d ON f.systemtype = 1 AND d.dest_file = f.filepath "
                "LEFT JOIN cloudtask c ON f.systemtype = 0 AND c.taskpath = f.filepath AND c.user_id = ? "
                "WHERE d.id IS NOT NULL OR c.taskpath IS NOT NULL "
                "ORDER BY COALESCE(d.create_time, c.create_time) DESC"),
            { kUser });
        // A query that yields no result set leaves the vector empty, which main() then reports as
        // a difference.
        while (rs && rs->next())
            rows.push_back({ rs->stringForColumnIndex(0), rs->longLongIntForColumnIndex(1) });
    });
    return rows;
}

std::vector<Row> listRows(LocalFileListViewController *list)
{
    std::vector<Row> rows;
    const QVariantList records
        = LocalFileListViewController::sortedFilesByTime(FileDBManager::getFilesForUser(kUser));
    rows.reserve(records.size());
    for (const QVariant &record : records) {
        // A record that changeItem() turns into nothing is left out, so it shows up in main() as a
        // smaller row count.
        if (const std::optional<FSFileItem> item = list->changeItem(record))
            rows.push_back({ item->fileItem.filePath, qint64(item->fileItem.fileSize) });
    }
    return rows;
}

// Sorts the run times and takes the middle one, index 3 of 7, so a single slow run does not move
// the result. With an even kRuns this would be the upper of the two middle values.
template <typename F> double medianMs(F run)
{
    std::vector<double> times;
    for (int i = 0; i < kRuns; ++i) {
        QElapsedTimer timer;
        timer.start();
        run();
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// Notes the first paint of a row cell.
class PaintWatch : public QObject {
public:
    bool painted = false;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The filter sits on the application and so sees the events of every widget; the cast
        // narrows them to row cells. The flag is set just before the cell handles the event.
        if (event->type() == QEvent::Paint && qobject_cast<FSTableViewCell *>(watched))
            painted = true;
        // False lets the event go on to its receiver; true would swallow it and nothing would be
        // painted.
        return false;
    }
};

} // namespace

int main(int argc, char **argv)
{
    // QApplication picks its platform plugin while it is constructed, so the variable has to be
    // set before that; a value given from outside is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    qputenv("VL_HOME", home.path().toUtf8());
    QApplication app(argc, argv);
    VLCoreClasses::registerClasses();
    VLPreferences::sharedInstance()->loadPreferences();
    if (!fill()) {
        std::printf("the database could not be filled\n");
        return 1;
    }

    int status = 0;
    {
        // The list lives in this block only, so it is gone before the file manager is opened and
        // timed below.
        LocalFileListViewController list(nullptr, QString());
        // Both roads give the same rows in the same order (ties in time aside: compared as sets).
        std::vector<Row> ours = listRows(&list);
        std::vector<Row> reference = joinRows();
        const auto byPath = [](const Row &a, const Row &b) { return a.path < b.path; };
        // Paths are unique in the filled data, so sorting by path alone gives one possible order
        // and the vectors can be compared element by element.
        std::sort(ours.begin(), ours.end(), byPath);
        std::sort(reference.begin(), reference.end(), byPath);
        if (ours != reference) {
            std::printf(
                "the list's rows differ from the join's (%zu against %zu)\n", ours.size(), reference.size());
            // The timings are still taken and printed after a mismatch; only the exit code carries
            // it.
            status = 2;
        }
        // Both roads have already run once for the comparison, so neither is timed on its very
        // first pass.
        const double referenceMs = medianMs([] { joinRows(); });
        const double oursMs = medianMs([&] { listRows(&list); });
        std::printf("%d downloads, %d transfers of two users; %zu rows for the user (median of %d)\n",
            kDownloads, 2 * kTransfersPerUser, reference.size(), kRuns);
        std::printf("local list rows  reference (one join) %8.2f ms  ours %8.2f ms  ratio %.2f\n",
            referenceMs, oursMs, referenceMs > 0 ? oursMs / referenceMs : 0);
    }

    PaintWatch watch;
    app.installEventFilter(&watch);
    QElapsedTimer timer;
    // Started before the controller is built, so that construction, layout and loading of the rows
    // all count.
    timer.start();
    FileSyncViewController *files = FileSyncViewController::newInstance(nullptr);
    files->resize(311, 768);
    files->show();
    // Ends at the first painted cell or after 60 seconds. Events are handled in slices of about 5
    // ms so that the flag is looked at often.
    while (!watch.painted && timer.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const double paintMs = double(timer.nsecsElapsed()) / 1e6;
    std::printf("file manager opened to its first painted row: %.1f ms (%d rows)\n", paintMs,
        files->localList()->table()->count());
    app.removeEventFilter(&watch);
    // The window is deleted while the singletons still exist; cleanup() comes after it.
    delete files;
    VLSingleton::cleanup();
    // A missing paint gives 3 even when the rows differed too; otherwise the code is 0, or 2 for
    // differing rows.
    return VLProgramEnd::end(watch.painted ? status : 3);
}
