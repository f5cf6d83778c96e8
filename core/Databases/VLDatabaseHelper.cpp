#include "core/Databases/VLDatabaseHelper.h"

#include "core/Library/Database/VLDatabase.h"
#include "core/Library/Database/VLResultSet.h"
#include "platform/VLAppHome.h"
#include "platform/VLNotificationCenter.h"
#include "platform/VLPropertyList.h"

#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

#include <sqlcipher/sqlite3.h>

#include <exception>
#include <stdexcept>

namespace {

Q_LOGGING_CATEGORY(lcDatabaseHelper, "vl.core.databasehelper")

// SQLite's answers for a file that is no database it can read with our key. Only these move a
// file aside: anything else (an I/O error, a lock held elsewhere) may pass, and the data with it.
bool isDamagedFileError(int code)
{
    const int primary = code & 0xff;
    return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT;
}

// The first row of a pragma or a query as a number; -1 when it gives none.
qint64 firstNumber(VLDatabase *db, const QString &sql)
{
    auto rs = db->executeQuery(sql);
    return rs && rs->next() ? rs->longLongIntForColumnIndex(0) : -1;
}

// While it lives, a file in a write-ahead log that holds nothing yet is written without syncs: its
// making would otherwise sync the log and the folder (seconds behind a busy disk) for a file with
// nothing to lose, which a crash of the system leaves at worst unreadable, to be made anew. Other
// files keep their setting.
class UnsyncedWhileEmpty {
public:
    explicit UnsyncedWhileEmpty(VLDatabase *db)
        : m_db(db)
    {
        auto mode = db->executeQuery(QStringLiteral("PRAGMA journal_mode"));
        const bool wal = mode && mode->next()
            && mode->stringForColumnIndex(0).compare(QLatin1String("wal"), Qt::CaseInsensitive) == 0;
        mode.reset();
        if (!wal || firstNumber(db, QStringLiteral("SELECT count(*) FROM sqlite_master")) != 0)
            return;
        m_synchronous = firstNumber(db, QStringLiteral("PRAGMA synchronous"));
        if (m_synchronous >= 0)
            db->executeUpdate(QStringLiteral("PRAGMA synchronous=OFF"));
    }
    ~UnsyncedWhileEmpty()
    {
        if (m_synchronous >= 0
            && !m_db->executeUpdate(QStringLiteral("PRAGMA synchronous=%1").arg(m_synchronous)))
            qCWarning(lcDatabaseHelper)
                << "commits of" << m_db->databasePath() << "are not synced:" << m_db->lastErrorMessage();
    }
    UnsyncedWhileEmpty(const UnsyncedWhileEmpty &) = delete;
    UnsyncedWhileEmpty &operator=(const UnsyncedWhileEmpty &) = delete;

private:
    VLDatabase *m_db;
    qint64 m_synchronous = -1;
};

} // namespace

const QString VLDatabaseRecoveredNotification = QStringLiteral("vl:database_recovered");

QString VLDatabaseHelper::moveDamagedFileAside(const QString &path)
{
    const QString aside = VLPropertyList::moveAside(path);
    if (aside.isEmpty())
        return QString();
    VLAppHome::makeFilePrivate(aside);
    // A journal left beside a damaged file belongs to it, never to the fresh one.
    for (const char *suffix : { "-journal", "-wal", "-shm" }) {
        const QString side = path + QLatin1String(suffix);
        if (QFileInfo::exists(side) && QFile::rename(side, aside + QLatin1String(suffix)))
            VLAppHome::makeFilePrivate(aside + QLatin1String(suffix));
    }
    return aside;
}

VLDatabaseHelper::VLDatabaseHelper(const QString &path, quint32 version)
    : m_path(path)
    , m_version(version)
{ }

// The connection is shared with the queue that wraps it, so it is released here, not closed.
VLDatabaseHelper::~VLDatabaseHelper() = default;

std::shared_ptr<VLDatabase> VLDatabaseHelper::database()
{
    if (!m_opened && !openDB())
        return nullptr;
    return m_database;
}

bool VLDatabaseHelper::openDB()
{
    if (m_opened)
        return true;
    if (!m_database)
        m_database = std::make_shared<VLDatabase>(m_path);
    if (!m_database->open()) {
        m_database.reset();
        return false;
    }
    // The user's data: private to the user, whether created now or left by an older release.
    // SQLite gives its journal files the mode of the database file.
    VLAppHome::makeFilePrivate(m_path);
    QString movedAside;
    if (DBVersion() < 0) {
        // Open, but unreadable (not a database, another key, an I/O error): as good as not open.
        const int code = m_database->lastErrorCode();
        qCWarning(lcDatabaseHelper) << "could not read the version of" << m_path
                                    << m_database->lastErrorMessage();
        m_database->close();
        m_database.reset();
        if (!recoversDamagedFile() || !isDamagedFileError(code))
            return false;
        // Left in place, the file would fail every request of the session and of every later one;
        // moved aside, the browser works again and the old bytes stay for whoever can use them.
        const QString aside = moveDamagedFileAside(m_path);
        if (aside.isEmpty()) {
            qCWarning(lcDatabaseHelper) << "could not move the damaged" << m_path << "aside";
            return false;
        }
        qCWarning(lcDatabaseHelper) << "moved the damaged" << m_path << "to" << aside
                                    << "and made a fresh one";
        m_database = std::make_shared<VLDatabase>(m_path);
        if (!m_database->open()) {
            m_database.reset();
            return false;
        }
        VLAppHome::makeFilePrivate(m_path);
        movedAside = aside;
        if (DBVersion() < 0) {
            m_database->close();
            m_database.reset();
            return false;
        }
    }
    prepareConnection(m_database.get());
    if (!initDB()) {
        // A file without the tables its users expect would fail every query: as good as not open.
        qCWarning(lcDatabaseHelper) << "could not bring the schema of" << m_path << "to version" << m_version
                                    << "; not opened, tried again on the next request";
        m_database->close();
        m_database.reset();
        return false;
    }
    m_opened = true;
    if (!movedAside.isEmpty()) {
        // Told once the fresh file works, on the main thread where the app can show it.
        VLNotificationCenter::defaultCenter().postOnMainThread(VLDatabaseRecoveredNotification, {},
            { { QStringLiteral("file"), QFileInfo(m_path).fileName() }, { QStringLiteral("path"), m_path },
                { QStringLiteral("movedTo"), movedAside } });
    }
    return true;
}

bool VLDatabaseHelper::initDB()
{
    VLDatabase *db = m_database.get();
    const qint64 stored = DBVersion();
    if (stored < 0)
        return false;
    if (stored > m_version) {
        qCWarning(lcDatabaseHelper) << m_path << "is at version" << stored << "above the declared"
                                    << m_version << "(written by a newer release): left as it is";
    } else if (stored < m_version) {
        const UnsyncedWhileEmpty unsynced(db);
        if (!db->beginTransaction()) {
            qCWarning(lcDatabaseHelper)
                << "could not begin the schema transaction of" << m_path << db->lastErrorMessage();
            return false;
        }
        try {
            if (stored == 0)
                createDatabase(db);
            else
                updateDatabaseFromTo(db, static_cast<quint32>(stored), m_version);
            if (!setDBVersion(m_version))
                throw std::runtime_error("the declared version could not be stored");
            if (!db->commit())
                throw std::runtime_error(db->lastErrorMessage().toStdString());
        } catch (const std::exception &e) {
            qCWarning(lcDatabaseHelper, "set dbversion failed:%s", e.what());
            db->closeOpenResultSets();
            if (db->inTransaction())
                db->rollback();
            return false;
        } catch (...) {
            qCWarning(lcDatabaseHelper, "set dbversion failed:unknown exception");
            db->closeOpenResultSets();
            if (db->inTransaction())
                db->rollback();
            return false;
        }
    }
    try {
        setUpDatabase(db);
    } catch (const std::exception &e) {
        // The schema is in place; a failing set-up is reported, not undone.
        qCWarning(lcDatabaseHelper) << "set-up of" << m_path << "failed:" << e.what();
    } catch (...) {
        qCWarning(lcDatabaseHelper) << "set-up of" << m_path << "failed";
    }
    return true;
}

qint64 VLDatabaseHelper::DBVersion()
{
    auto rs = m_database ? m_database->executeQuery(QStringLiteral("PRAGMA user_version;")) : nullptr;
    if (!rs)
        return -1;
    if (rs->next())
        return rs->longLongIntForColumnIndex(0);
    return m_database->hadError() ? -1 : 0;
}

bool VLDatabaseHelper::setDBVersion(quint32 version)
{
    // A pragma takes no bound argument; the version is our own number.
    if (m_database->executeUpdate(QStringLiteral("PRAGMA user_version=%1;").arg(version)))
        return true;
    qCWarning(lcDatabaseHelper, "[ERROR] SQL error code: %d, message: %s", m_database->lastErrorCode(),
        qUtf8Printable(m_database->lastErrorMessage()));
    return false;
}
