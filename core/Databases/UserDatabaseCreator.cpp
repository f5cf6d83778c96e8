/*
 * Builds and updates the schema of the user's database: the history, sync-info and received-paths
 * tables directly, the other features' tables through step objects made by class name from a
 * registry. A new file gets everything in one pass; an existing one takes the tablet or the phone
 * route, depending on the project type. Failures travel as exceptions, so the caller can undo the
 * whole opening. Connection set-up is shared with the common database, and two notifications hand
 * the open connection to listeners.
 */
#include "core/Databases/UserDatabaseCreator.h"

#include "core/Databases/CommonDatabaseCreator.h"
#include "core/Databases/VLDatabaseTables.h"
#include "core/Databases/VLSchemaStep.h"
#include "core/Library/Database/VLDatabase.h"
#include "core/Utils/VLProjectConfig.h"
#include "platform/VLClassRegistry.h"
#include "platform/VLException.h"
#include "platform/VLNotificationCenter.h"
#include "platform/VLStringFormat.h"

#include <QFile>
#include <QList>
#include <QScopedPointer>
#include <QStringList>

// Both notifications carry the open database as their object, for listeners that work on the same
// connection.
const QString VLSetUpBMTableNotification = QStringLiteral("vl:set_up_bm_table");
const QString VLUserDatabaseCreatedNotification = QStringLiteral("vl:user_database_created");

namespace {

// Compared with VLProjectConfig::currentProjectType() in the update handler; a value that is
// neither of the two updates nothing.
constexpr int kTabletProject = 1;
constexpr int kPhoneProject = 0;

// Tables of older releases whose rows the tablet's move to version 2 clears; a file may lack them.
const char *const kRetiredTables[] = { "configDownloadProgress", "recommand", "navigator" };

// The features whose tables share this file, in the order their steps run. Named, not included:
// each registers its class at the library's start.
const char *const kFeatureSteps[] = { "QDSchemaStep", "BookmarkSchemaStep" };

// Runs `body` on each feature's step. An unregistered step fails the opening (and so rolls it
// back) rather than leaving a file without that feature's tables.
template <typename Body> void forEachStep(Body body)
{
    // Each step object lives for one pass of the loop and is deleted even when the body throws, so
    // a step cannot carry state from one call to the next. An exception from the first feature
    // keeps the second from running.
    for (const char *name : kFeatureSteps) {
        const QString className = QString::fromLatin1(name);
        QScopedPointer<VLSchemaStep> step(
            qobject_cast<VLSchemaStep *>(VLClassRegistry::createInstance(className)));
        if (!step)
            throw VLException(QStringLiteral("VLSchemaStepMissing"),
                QStringLiteral("the schema step %1 is not registered").arg(className));
        body(step.data());
    }
}

} // namespace

UserDatabaseCreator::UserDatabaseCreator(QObject *parent)
    : VLDatabaseCreator(parent)
{ }

void UserDatabaseCreator::createDatabaseDatabaseHandler(const QString &, VLDatabase *db)
{
    // The names fill the %@ markers strictly in order, the table first and then its eight columns,
    // so a column added to the text needs its name at the same place in the list.
    db->executeUpdateOrRaise(VLStringWithFormat(
        QStringLiteral(
            "CREATE TABLE IF NOT EXISTS %@ (%@ INTEGER PRIMARY KEY, %@ TEXT, %@ TEXT, %@ INTEGER, %@ LONG, "
            "%@ INTEGER, %@ BLOB, %@ BLOB);"),
        { VLHistoryTable, VLHistoryColumnID, VLHistoryColumnTitle, VLHistoryColumnUrl,
            VLHistoryColumnVisitCount, VLHistoryColumnLastVisitTime, VLHistoryColumnStatus,
            VLHistoryColumnIcon, VLHistoryColumnFavicon }));
    forEachStep([db](VLSchemaStep *step) { step->createTablesInDB(db); });
    db->executeUpdateOrRaise(
        VLStringWithFormat(QStringLiteral("create table if not exists %@ (%@ integer primary key)"),
            { VLSynInfoTable, VLSynInfoColumnID }));
    createReceivedFilePathsTable(db);
    // Posted last, when all the tables above exist, so a listener can use them.
    VLNotificationCenter::defaultCenter().post(VLUserDatabaseCreatedNotification, db);
}

void UserDatabaseCreator::updateDatabaseFromVersionToVersionDatabaseHandler(
    const QString &, quint32 fromVersion, quint32, VLDatabase *db)
{
    switch (VLProjectConfig::currentProjectType()) {
    case kTabletProject:
        updateForTablet(db, fromVersion);
        break;
    case kPhoneProject:
        updateForPhone(db, fromVersion);
        break;
    default:
        break;
    }
}

void UserDatabaseCreator::updateForTablet(VLDatabase *db, quint32 oldVersion)
{
    // Icons written by the quick-dial move belong to rows that a rollback takes back.
    QStringList writtenIcons;
    try {
        // The rows go but the tables stay. A file at version 1 is cleared here; one at version 2
        // or later skips this.
        if (oldVersion < 2) {
            for (const char *table : kRetiredTables) {
                const QString name = QString::fromLatin1(table);
                if (db->tableExists(name))
                    db->executeUpdateOrRaise(QStringLiteral("DELETE FROM %1;").arg(name));
            }
        }
        // The steps add each icon path to the list through the pointer, so the paths noted before
        // a step throws are still known in the handler below.
        forEachStep([&](VLSchemaStep *step) { step->updateForTablet(db, oldVersion, &writtenIcons); });
        updateReceivedFilePathsTableUnderVersion3OldVersion(db, oldVersion);
    } catch (...) {
        for (const QString &path : std::as_const(writtenIcons))
            QFile::remove(path);
        // A rollback covers rows, not files on disk, hence the removal above; the same exception
        // then goes on to the caller, which would otherwise take the update as done.
        throw;
    }
}

void UserDatabaseCreator::updateForPhone(VLDatabase *db, quint32 oldVersion)
{
    createReceivedFilePathsTable(db);
    // The old version is passed on unchecked: each step decides for itself what a file of that
    // version needs.
    forEachStep([db, oldVersion](VLSchemaStep *step) { step->updateForPhone(db, oldVersion); });
}

void UserDatabaseCreator::prepareConnection(VLDatabase *db)
{
    // Needed on every connection, not just at the file's creation: the file remembers its
    // write-ahead log, but the sync level and the commit hook belong to the connection.
    CommonDatabaseCreator::useWriteAheadLog(db);
}

void UserDatabaseCreator::setUpDatabase(VLDatabase *db)
{
    VLNotificationCenter::defaultCenter().post(VLSetUpBMTableNotification, db);
}

void UserDatabaseCreator::createReceivedFilePathsTable(VLDatabase *db)
{
    // Creation and both update routes come through here, so it has to be harmless on a file that
    // already has the table.
    if (db->tableExists(VLReceivedFilePathsTable))
        return;
    db->executeUpdateOrRaise(
        VLStringWithFormat(QStringLiteral("CREATE TABLE IF NOT EXISTS %@ (%@ TEXT PRIMARY KEY);"),
            { VLReceivedFilePathsTable, VLReceivedFilePathsColumnPath }));
}

void UserDatabaseCreator::updateReceivedFilePathsTableUnderVersion3OldVersion(VLDatabase *db, quint32)
{
    // The version is ignored on purpose of the check inside: a file of whatever version that lacks
    // the table gets it, and one that has it is left as it is.
    createReceivedFilePathsTable(db);
}
